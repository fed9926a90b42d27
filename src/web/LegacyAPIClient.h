#pragma once
// The older, blocking client of the web service: the server list in its old
// format and a player's avatar image. Each request waits on its calling
// thread (never the main thread) until the transfer has ended, within the
// HTTP handler's time-outs; the transfers themselves run on the handler,
// the program's one place for web requests. Callers serialise their use
// under legacyAPIClientMutex().
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/APIRecords.h"

class HTTPHandler;

class LegacyAPIClient
{
public:
    LegacyAPIClient(HTTPHandler& http, s32 gameId, const std::string& apiBase, bool steamAgent = false);

    struct Outcome
    {
        s32 curlCode = 0;
        s32 httpCode = 0;
    };
    // Fetches the URL (the API base in front of a path) and parses the reply
    // as JSON; a failed transfer gives a null reply and HTTP status 0.
    Outcome performRequest(const std::string& urlOrPath, Json::Value& reply, const std::string& user,
                           const std::string& password);
    // Appends the listed servers, kMaxListedServers at most (those beyond
    // are counted in *beyond when given); 0 success, -1 transfer failure, 1
    // an HTTP status other than 200, 10200 a reply without "serverList".
    int getServerList(std::string& error, std::vector<APIServer>& servers, const std::string& suffix,
                      bool shortPath, size_t* beyond = nullptr);
    // The avatar image of a player; true when it failed.
    bool getPlayerAvatarURL(const std::string& userName, std::vector<u8>& image);
    // Any thread, before the client and its transport go: the request a
    // caller waits for ends at once and no further request is started (each
    // fails as a transfer that was aborted), so that a caller leaves the
    // client without reaching the transport again.
    void close();
    bool closed() const { return closing.load(); }

    s32 gameId = 1;
    u16 buildNumber = 0;
    std::string userAgent;
    // The product web site's host, replaced in avatar addresses by the
    // avatar host (settings; empty: no replacement).
    std::string siteHost;
    std::string avatarHost;

private:
    // Body, curl code and HTTP status of one transfer.
    Outcome fetch(const std::string& url, std::string& body, const std::string& user, const std::string& password);

    HTTPHandler& http;
    std::string apiBase;

    // The wait of the request in progress (one at a time: callers hold
    // legacyAPIClientMutex()), for close() to end.
    struct Wait;
    std::atomic<bool> closing{false};
    std::mutex waitMutex;
    std::shared_ptr<Wait> waiting;
};

// The mutex every user of the legacy client holds for a whole call.
std::mutex& legacyAPIClientMutex();
