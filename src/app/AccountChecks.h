#pragma once
// The web service's account checks as the layers below the web client see
// them (the join handshake, the security manager). The start-up root hands in
// the implementation when a web service is configured; without one there is
// none, and no account check is made.
//
// Everything here runs on the main thread, and every answer is delivered on
// the main thread, from the web services' per-tick update.
#include <functional>
#include <string>

#include "app/CoreTypes.h"

enum class BanFlagsVerdict
{
    // No flag of the settings is set for the account.
    Pass,
    // A current flag is in the lenient list, or a past one in the strict list.
    Refuse,
    // No answer has been handled yet (a request is on its way).
    Pending,
};

struct JoinAccountResult
{
    // The service confirmed the token the client presented.
    bool tokenValid = false;
    // The account's information arrived.
    bool infoReceived = false;
    // The name the service gives the account (the one to use from now on).
    std::string username;
    bool banned = false;
    std::string banReason;
    std::string banExpiration;
    s16 role = 0;
    bool active = false;
    bool termsAccepted = false;
    u32 regUnixTime = 0;
    // The account's gold (premium) flag, support tier (0 to 255) and old-gold flag.
    bool gold = false;
    s16 supportTier = 0;
    bool oldGold = false;
    // The player-info request's status: 0 when the account arrived, else the
    // service's status code (-1 when the service could not be reached).
    s32 status = 1;
    // The account's ban flags were stored (checkBanFlags then decides).
    bool banFlagsReceived = false;
    // The last reply's HTTP status and message.
    s32 httpCode = 0;
    std::string statusMessage;
};

class AccountChecks
{
public:
    using Ticket = u64;
    virtual ~AccountChecks() = default;

    // Checks a joining client's token, then fetches the account's information
    // and its ban flags. `done` runs once on the main thread, unless the
    // ticket was cancelled first (the player left).
    virtual Ticket checkJoiningPlayer(const std::string& name, const std::string& token,
                                      std::function<void(const JoinAccountResult&)> done) = 0;
    virtual void cancel(Ticket ticket) = 0;

    // Fetches the account's ban flags; `stored` runs on the main thread after
    // they were stored (not when the user was forgotten meanwhile).
    virtual void requestBanFlags(const std::string& username, std::function<void()> stored) = 0;
    // The decision on the stored flags; "|"-separated flag lists. An account
    // with nothing stored yet is Pending, and a request is started for it.
    virtual BanFlagsVerdict checkBanFlags(const std::string& username, const std::string& lenientFlags,
                                          const std::string& strictFlags) = 0;
    // Drops the account's flags and any answer still on its way.
    virtual void forgetBanFlags(const std::string& username) = 0;
};

// The account checks while a web service is configured, else null.
AccountChecks* getAccountChecks();
void setAccountChecks(AccountChecks* checks);
