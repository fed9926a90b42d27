#pragma once
// The login result: what the account-info request of the login window
// brings back from the web worker thread. Every field is guarded by the
// login-result lock; the main thread's per-tick check hands a ready result
// to the main menu.
#include <mutex>
#include <string>

#include "app/CoreTypes.h"
#include "web/APIRecords.h"

class APIClient;

struct LoginResult
{
    s32 responseStatus = 0;
    u8 resultReady = 0;
    // Set while an account-info request is in flight.
    u8 requestPending = 0;
    std::string responseMessage;
    APIPlayerInfo account;
    // libcurl's result code of the transfer.
    s32 transferStatus = 0;
    // Account information has arrived.
    u8 accountInfoReceived = 0;
    std::string loginName;
    std::string password;
    // The request in flight and the client that took it.
    s32 requestId = -1;
    const APIClient* requestClient = nullptr;
};

LoginResult& loginResult();
std::mutex& loginResultLock();

// Starts the account-info request unless one is in flight (takes the lock).
// A request that cannot be sent ends at once as a failed result.
void startLoginRequest(const std::string& name, const std::string& password);
// The request's completion (web worker thread): stores the answer.
void OnAccountInfoReceived(const APIPlayerInfoResponse* response);
// The network tick's check (main thread): a ready result goes to the main
// menu while the login window exists or a game runs; a request whose client
// has gone ends as a failed result.
void loginResultTick();
// The failure message of a result that is no success (caption and text);
// false for status 0.
bool loginFailureText(s32 status, s32 transferStatus, const std::string& message, std::wstring& caption,
                      std::wstring& text);
