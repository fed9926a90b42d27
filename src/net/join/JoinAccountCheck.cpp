// The account check of a joining peer that the local-address shortcut does
// not clear: the account service confirms the token, sends the account's
// information and its ban flags; then the global ban flags, the rules
// scripts' join hooks and the player slots decide, and an admitted peer gets
// the resources and its security level. A peer with no answer in time is
// dropped by the session's join time-out.
#include <enet/enet.h>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/AccountChecks.h"
#include "app/ProcessSettings.h"
#include "app/TextUtils.h"
#include "data/BitStream.h"
#include "net/join/JoinServices.h"
#include "net/join/JoinSteps.h"
#include "net/session/Net.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "script/ScriptHooks.h"
#include "security/SeclevPacket.h"
#include "security/Security.h"

namespace {
constexpr u8 kSpectatorTeam = 200;

// The player-info request's status codes that end the join, and their reasons.
struct StatusReason
{
    s32 status;
    u8 reason;
};
constexpr StatusReason kStatusReasons[] = {
    {-1, DISCONNECT_NOT_AUTHORISED},   {1, DISCONNECT_UNKNOWN},           {10200, DISCONNECT_UNKNOWN},
    {10401, DISCONNECT_WRONG_LOGIN},   {10403, DISCONNECT_UNKNOWN},       {10404, DISCONNECT_NOT_AUTHENTICATED},
    {40302, DISCONNECT_GLOBAL_BAN},
};

void refuse(CNet& net, SecurityData* record, u8 reason, const std::string& text = std::string())
{
    record->state = JOIN_REFUSED;
    net.server_DisconnectPlayer(record->peer, reason, text);
}

int askHook(int slot, const JoinAccountResult& account)
{
    return joinServices().askJoinHook ? joinServices().askJoinHook(slot, account) : -1;
}

bool grants(CSecurity* security, const JoinAccountResult& account, bool gold, const char* feature)
{
    return security && security->checkAccess_FeatureByName(account.username, account.role, false, gold, true, feature);
}

// Whether the server has a place for the user (the player slots, the
// reserved slots, a full join, the rules, the spectator slots).
bool hasSlot(CNet& net, CSecurity* security, const JoinAccountResult& account, bool gold)
{
    s32 humans = 0, playing = 0;
    if (CPlayerManager* players = getPlayerManager())
        for (CPlayer* p : players->players)
            if (p && !p->bot) {
                ++humans;
                if (p->team != kSpectatorTeam)
                    ++playing;
            }
    if (humans < net.sv_maxplayers)
        return true;
    if (playing < net.sv_maxplayers + net.sv_reservedslots && grants(security, account, gold, "join_reserved"))
        return true;
    if (net.sv_enable_joinful && grants(security, account, gold, "join_full"))
        return true;
    if (askHook(ScriptHook::Rules_onProcessFullJoin, account) == 1)
        return true;
    return net.sv_spectatorslots > net.spectatorsPlaced;
}

// The answer of the account service, on the main thread.
void server_RecdAccountCheck(CNet& net, SecurityData* record, const JoinAccountResult& result)
{
    record->accountTicket = 0;
    PeerLink* link = record->peer ? net.linkOf(record->peer) : nullptr;
    if (record->state != JOIN_ACCOUNT_CHECK || !link || link->dropping)
        return;
    if (!result.tokenValid) {
        if (result.statusMessage != "Token found")
            netPrint(fmt::format("Token validation status: {}", clippedForLine(result.statusMessage)));
        // A service that could not be reached, or failed, sends nothing more:
        // the client is told now that the server could not authenticate it.
        if (result.httpCode == 0 || result.httpCode >= 500) {
            netPrint(fmt::format("Server: the account service failed (HTTP {}); join of {} refused", result.httpCode,
                                 CNet::AddressToString(record->peer->address.host)));
            refuse(net, record, DISCONNECT_NOT_AUTHORISED);
            return;
        }
        // Otherwise the join waits (until its time-out, which tells the
        // client it could not be authenticated): the token was not confirmed.
        record->accountTimeoutReason = DISCONNECT_NOT_AUTHENTICATED;
        return;
    }
    if (result.status != 0) {
        netPrint(fmt::format("getPlayerInfo error: {}", clippedForLine(result.statusMessage)));
        netPrint(fmt::sprintf("User %s token not verified (status %i)", sanitizeForConsole(record->name),
                              result.status));
        for (const StatusReason& entry : kStatusReasons)
            if (entry.status == result.status) {
                refuse(net, record, entry.reason);
                return;
            }
        // Any other status: the join waits until its time-out.
        record->accountTimeoutReason = DISCONNECT_NOT_AUTHORISED;
        return;
    }
    if (!isCleanUserName(result.username)) {
        // The service's name would become the player's name, its level and
        // ban key: one the name rules would change (control characters, a
        // line break, too long) is refused, never cleaned into another
        // user's name, and is not echoed.
        net.printBadInput(record->peer,
                          fmt::format("Server: the account service's name for the join of {} ({} bytes) breaks the "
                                      "name rules; the join is refused",
                                      sanitizeForConsole(cutUtf8(record->name, kMaxUserNameBytes)),
                                      result.username.size()));
        refuse(net, record, DISCONNECT_NOT_AUTHORISED);
        return;
    }
    netPrint(fmt::format("player tier: {}", result.supportTier));
    JoinAccountResult account = result;
    if (!useGlobalBans)
        account.banned = false;
    // From here on the name is the service's own for the account.
    record->name = account.username;
    record->tokenVerified = true;
    record->gold = account.gold;
    record->dev = account.role == 1 || account.role == 3 || account.role == 4;
    record->guard = account.role == 2;
    record->tester = account.role == 5;
    // No remote-console rights by address: they come only from a login.
    record->rcon = false;
    // The reader keeps the tier within 0 to 255, so its low 8 bits are the tier.
    record->tier = static_cast<u8>(account.supportTier);
    record->oldGold = account.oldGold;
    record->status = 0;
    record->infoArrived = true;
    record->banFlagsArrived = result.banFlagsReceived;

    CSecurity* security = getSecurity();
    if (AccountChecks* checks = getAccountChecks()) {
        const SecuritySettings& settings = securitySettings();
        // Only a stored answer passes: an answer still on its way refuses too,
        // so that a ban never fails open.
        if (!result.banFlagsReceived ||
            checks->checkBanFlags(account.username, settings.banFlagsPiped, settings.strictFlagsPiped) !=
                BanFlagsVerdict::Pass) {
            refuse(net, record, DISCONNECT_REASON_BANNED, "Global ban");
            return;
        }
    }
    const int pre = askHook(ScriptHook::Rules_onProcessPreJoin, account);
    if (pre == 0) {
        refuse(net, record, DISCONNECT_UNKNOWN);
        return;
    }
    if (pre != 1 && !hasSlot(net, security, account, record->gold)) {
        refuse(net, record, DISCONNECT_SERVER_FULL);
        return;
    }
    if (askHook(ScriptHook::Rules_onProcessJoin, account) == 0) {
        refuse(net, record, DISCONNECT_UNKNOWN);
        return;
    }
    netPrint(fmt::sprintf("* %s connected (admin: %i guard %i gold %i tester %i)", account.username,
                          int(record->dev), int(record->guard), int(record->gold), int(record->tester)));
    record->state = JOIN_CLEARED;
    server_SendGameResources(net, record);
    if (security) {
        const char* role = account.role == 1 || account.role == 4 ? "orvstaff" : account.role == 2 ? "guard" : "";
        security->setPlayerSeclevByName(account.username, role, false, record->gold, true);
        CBitStream packet;
        writeSeclevPacket(packet, net.sv_name, *security);
        net.SendToPeer(packet, record->peer);
    }
}
} // namespace

void server_StartAccountCheck(CNet& net, SecurityData* record)
{
    record->state = JOIN_ACCOUNT_CHECK;
    AccountChecks* checks = getAccountChecks();
    if (!checks) {
        // No account service is configured: the account cannot be checked,
        // as when the service cannot be reached.
        netPrint(fmt::format("Server: no account service to check {}; the join is refused",
                             CNet::AddressToString(record->peer->address.host)));
        refuse(net, record, DISCONNECT_NOT_AUTHORISED);
        return;
    }
    ++record->pending;
    CNet* session = &net;
    record->accountTicket =
        checks->checkJoiningPlayer(record->name, record->token, [session, record](const JoinAccountResult& result) {
            // Main thread; the ticket is cancelled when the record finishes,
            // so the record is still there.
            if (record->pending > 0)
                --record->pending;
            server_RecdAccountCheck(*session, record, result);
        });
}
