/*
 * Builds HTTP requests to a game web API, hands them to the HTTP transport and turns the JSON
 * replies into typed records. Player, mod, Steam and server-list calls go through startRequest,
 * which files an entry in the table; when the transport reports completion, onRequestComplete
 * fills the entry's record and either passes it to the callback or keeps it for waitForRequest and
 * takeEntryRecord. Status, minimap and address-lookup transfers bypass the table and have their
 * own completions. Completions enter through a gate that the destructor closes. tableMutex guards
 * the table, resultMutex the filling of records, and stateMutex the addresses and retry state.
 */
#include "web/APIClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/ApplicationState.h"
#include "console/PrintQueue.h"
#include "web/CurlLibrary.h"
#include "web/SteamManager.h"
#include "web/HTTPHandler.h"
#include "web/JsonReply.h"

namespace {

// Not owned. The constructor points it at the newest client, and the destructor clears it only if
// it still points at the client being destroyed.
APIClient* g_apiClient = nullptr;

const char* const kMaintenance = "The Qel API server reports being down for maintenance";
// Doubles as a marker: parseStatus compares against this text to tell whether a 503 reply brought
// its own message.
const char* const kNoStatusMessage = "no status message received";

// Hands the callback a copy of the record in its concrete type, so the pointer is good only until
// the callback returns and anything needed later must be copied out. Record must be the type
// startRequest created for this entry, because the cast is unchecked. The result decides the
// entry's fate in onRequestComplete: true erases it, while false (no callback) keeps it for
// takeEntryRecord.
template <typename Record>
bool deliver(APIRequestEntry& entry)
{
    if (!entry.callback)
        return false;
    const Record copy = static_cast<const Record&>(*entry.record);
    entry.callback(&copy);
    return true;
}

bool parsePlayerInfoReply(const Json::Value& reply, APIRequestEntry& entry)
{
    readPlayerInfoReply(reply, static_cast<APIPlayerInfoResponse&>(*entry.record));
    return deliver<APIPlayerInfoResponse>(entry);
}

bool parseBanFlagsReply(const Json::Value& reply, APIRequestEntry& entry)
{
    readBanFlagsReply(reply, static_cast<APIBanFlagsResponse&>(*entry.record));
    return deliver<APIBanFlagsResponse>(entry);
}

// A missing or non-string token leaves record.token as it was created, and the record is still
// delivered, so callers have to look at the token and the status themselves.
bool parseTokenReply(const Json::Value& reply, APIRequestEntry& entry)
{
    auto& record = static_cast<APITokenResponse&>(*entry.record);
    const Json::Value& token = jsonMember(reply, "playerToken");
    if (token.isString())
        record.token = token.asString();
    return deliver<APITokenResponse>(entry);
}

bool parseTokenStatusReply(const Json::Value& reply, APIRequestEntry& entry)
{
    auto& record = static_cast<APIBoolResponse&>(*entry.record);
    record.result = jsonTruth(jsonMember(reply, "playerTokenStatus"));
    return deliver<APIBoolResponse>(entry);
}

// Ignores the reply's content: acceptance counts as stored when the status is 200 and the transfer
// had no curl error. httpCode may itself stem from a statusCode member in the body, see
// parseStatus.
bool parseTermsReply(const Json::Value&, APIRequestEntry& entry)
{
    auto& record = static_cast<APIBoolResponse&>(*entry.record);
    record.result = record.httpCode == 200 && record.curlCode == 0;
    return deliver<APIBoolResponse>(entry);
}

bool parseServerListReply(const Json::Value& reply, APIRequestEntry& entry)
{
    // The reader gets the raw body besides the parsed value because onRequestComplete parses this
    // reply apart from its long "serverList" member. The body is already in the record, as it is
    // stored before the parser runs.
    readServerListReply(reply, entry.record->body, static_cast<APIServerList&>(*entry.record));
    return deliver<APIServerList>(entry);
}

// Stricter than parseTermsReply: the transport must report success and the sub code must be 0 as
// well. A 403, for example, was given sub code 10403 by parseStatus and so yields false.
bool parseAccountChangeReply(const Json::Value&, APIRequestEntry& entry)
{
    auto& record = static_cast<APIBoolResponse&>(*entry.record);
    record.result = record.success && record.curlCode == 0 && record.statusSubCode == 0;
    return deliver<APIBoolResponse>(entry);
}

// Accepts the player data either at the top level or wrapped in "playerInfoPrivate". A username of
// string type is the proof that an account was found; without one the sub code is made non-zero,
// so that a 200 reply lacking a player does not pass for a match.
bool parseSteamIDCheckReply(const Json::Value& reply, APIRequestEntry& entry)
{
    auto& record = static_cast<APIPlayerInfoResponse&>(*entry.record);
    const Json::Value* root = &reply;
    if (reply.isObject() && reply.isMember("playerInfoPrivate"))
        root = &reply["playerInfoPrivate"];
    if (!root->isNull() && jsonMember(*root, "username").isString()) {
        parsePlayerInfo(*root, record);
    } else if (record.httpCode == 404) {
        // Replaces the general 10404 that parseStatus set for the same 404, so callers can tell an
        // unlinked Steam user from other missing resources.
        record.statusSubCode = 11001; // no web account linked to the Steam user
    } else if (record.statusSubCode == 0) {
        record.statusSubCode = 1;
    }
    return deliver<APIPlayerInfoResponse>(entry);
}

// For replies whose raw body is the result. startRequest also compares against this function's
// address to mark the entry as binary, so another parser for binary data would need the same
// treatment there.
bool deliverOnly(const Json::Value&, APIRequestEntry& entry) { return deliver<APITokenResponse>(entry); }

} // namespace

APIClient* getAPIClient() { return g_apiClient; }

// Encodes text as one URL path segment or query value: letters, digits and "-._~" stay, and each
// other byte becomes "%" and two hex digits. A space (0x20) gives "%20" and "/" gives "%2F", so a
// name containing a slash cannot add a path level. Multi-byte UTF-8 characters are encoded byte by
// byte.
std::string percentEncode(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for values above 0x7F; a
    // negative char would index before the hex table.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // A segment of dots alone would be taken as "this" or "parent" folder
    // and leave its place in the path: its dots go out encoded too.
    if (!out.empty() && out.find_first_not_of('.') == std::string::npos) {
        std::string dots;
        for (size_t i = 0; i < out.size(); ++i)
            dots += "%2E";
        return dots;
    }
    return out;
}

// Shortens text to at most maxBytes without splitting a UTF-8 character. For "aé" (61 C3 A9) and
// maxBytes 2, text[2] is the continuation byte A9, so end steps back to 1, where C3 starts the
// character, and "a" is returned.
std::string cutUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte to be dropped. It exists, because text is longer than maxBytes
    // here.
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut code point.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool isDottedQuad(const std::string& text)
{
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        int value = 0;
        // Stops after three digits, which keeps value small for any input. A fourth digit is left
        // in place and then fails the test for a dot or for the end of the text.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            value = value * 10 + (text[i++] - '0');
        const size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        ++parts;
        if (parts == 4)
            return i == text.size();
        if (i >= text.size() || text[i] != '.')
            return false;
        ++i;
    }
}

APIClient::APIClient(HTTPHandler& httpIn, const std::string& baseAddressIn, const std::string& whoAmIUrlIn,
                     u16 buildNumberIn, bool steamAgent)
    : buildNumber(buildNumberIn), userAgent(steamAgent ? "APIClient(v2)-Steam" : "APIClient(v2)"),
      output(queueConsolePrint), http(httpIn), baseAddress(baseAddressIn), whoAmIUrl(whoAmIUrlIn)
{
    // No trailing "/" on the base: every path begins with one.
    while (!baseAddress.empty() && baseAddress.back() == '/')
        baseAddress.pop_back();
    // Set before detection starts, as is clockMs below, so that the client is complete by the time
    // a completion can run on another thread.
    g_apiClient = this;
    // A steady clock keeps the retry times unaffected by changes to the system time. It is a
    // replaceable member, and values compared with addressLookupDueMs must come from the same
    // clock.
    clockMs = [] {
        return static_cast<s64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
    };
    if (!whoAmIUrl.empty())
        detectIPv4Address();
}

APIClient::~APIClient()
{
    {
        // A completion running now ends before the table goes; later ones
        // find the gate closed.
        std::lock_guard<std::mutex> closing(gate->mutex);
        gate->open = false;
    }
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        table.clear();
    }
    if (g_apiClient == this)
        g_apiClient = nullptr;
}

// Wraps a completion method so that the transport may call it even after the client is gone. The
// closure shares ownership of the gate and touches this only while the gate is open. The gate's
// mutex is held for the whole method, so completions of one client run one at a time, and a
// callback run from one must not destroy the client, since the destructor takes the same mutex.
std::function<void(const std::string&, s32)> APIClient::gated(CompletionMethod method)
{
    std::shared_ptr<CompletionGate> shared = gate;
    // Kept apart from this because the closed branch must reach the transport without reading a
    // member of a destroyed client.
    HTTPHandler* transport = &http;
    return [shared, transport, method, this](const std::string& text, s32 id) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->open)
            (this->*method)(text, id);
        else
            transport->getResponse(id); // the transport calling us is alive: its record goes
    };
}

// Balances the increment in putMinimap; the outcome of the upload is not examined.
void APIClient::onMinimapComplete(const std::string&, s32) { --minimapPending; }

void APIClient::say(const std::string& text) const
{
    if (output)
        output(text.c_str());
}

// Files an entry and starts the transfer, returning the transport's id, which is also the key for
// waitForRequest and takeEntryRecord. The parser must cast to the same Record type as the one
// given here. Any method other than "GET" or "PUT" is sent as a POST.
template <typename Record>
s32 APIClient::startRequest(const std::string& method, const std::string& url, const std::string& body,
                            const std::string& header, const std::string& user, const std::string& password,
                            u64 userData, APIParser parser, APICallback<Record> callback)
{
    auto entry = std::make_unique<APIRequestEntry>();
    entry->parser = parser;
    // These two hints are derived from the parser and tell onRequestComplete how to treat the text
    // before that parser runs: which long member to leave out of the parse, and whether unreadable
    // JSON is expected and needs no message.
    entry->longList = parser == parseServerListReply ? "serverList" : nullptr;
    entry->binaryReply = parser == deliverOnly;
    entry->record = std::make_unique<Record>();
    entry->userData = userData;
    // An empty callback leaves entry->callback empty too, which is how deliver knows to keep the
    // record for collection by id.
    if (callback)
        entry->callback = [callback](const APIResponse* record) {
            callback(static_cast<const Record*>(record));
        };
    auto completion = gated(&APIClient::onRequestComplete);
    // The entry is in the table before the completion can look for it.
    std::lock_guard<std::mutex> lock(tableMutex);
    s32 id;
    if (method == "GET")
        id = http.get(url, userAgent, header, true, completion, user, password, 0);
    else if (method == "PUT")
        id = http.put(url, body, userAgent, header, true, completion, user, password, 0);
    else
        id = http.post(url, body, userAgent, header, true, completion, user, password, 0);
    entry->id = id;
    entry->record->requestId = id;
    table.push_back(std::move(entry));
    return id;
}

// Runs in steps so that tableMutex is not held while parsing or during the user's callback: read
// the parse hints, parse the text, find the entry again, fill and deliver it, then erase it.
// Because the table is free during delivery, a callback may start further requests.
void APIClient::onRequestComplete(const std::string& text, s32 id)
{
    const char* longList = nullptr;
    bool binaryReply = false;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (auto& candidate : table)
            if (candidate->id == id) {
                longList = candidate->longList;
                binaryReply = candidate->binaryReply;
                break;
            }
    }
    Json::Value value;
    std::string error;
    JsonSpan list;
    const bool read =
        longList ? parseJsonReplyApartFrom(text, longList, value, list, &error) : parseJsonReply(text, value, &error);
    // Empty texts and binary replies are exempt from the message. A refused reply still goes on to
    // delivery below, so the caller gets the transport's status codes.
    if (!read && !text.empty() && !binaryReply)
        say("APIClient: a reply that is no readable JSON was refused (request " + std::to_string(id) + ")");
    else if (!value.isNull() && !value.isObject())
        say("APIClient: a reply that is no JSON object was refused (request " + std::to_string(id) + ")");
    APIRequestEntry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (auto& candidate : table)
            if (candidate->id == id) {
                // The raw pointer stays valid after the lock is released: the table holds
                // unique_ptrs, so adding requests moves the pointers and not the entries, and
                // takeEntryRecord leaves entries alone that are not done.
                entry = candidate.get();
                break;
            }
    }
    if (!entry) {
        // Nobody is waiting for this id, but the transport's record must still be fetched to be
        // released.
        http.getResponse(id);
        return;
    }
    bool delivered = false;
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        entry->record->body = text;
        // Must come before getResponse, which gives up the transport's record from which
        // parseStatus reads the curl result, the success flag and the HTTP code.
        parseStatus(*entry->record, value, id);
        http.getResponse(id);
        entry->record->userData = entry->userData;
        if (entry->parser)
            delivered = entry->parser(value, *entry);
        if (entry->parser && !delivered) {
            // Set last, so that whoever sees done finds the record complete. The entry then stays
            // in the table until takeEntryRecord removes it.
            entry->done = true;
            return;
        }
    }
    std::lock_guard<std::mutex> lock(tableMutex);
    // Searches again by address, since the table may have grown or shrunk while the callback ran
    // without the lock.
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it->get() == entry) {
            table.erase(it);
            break;
        }
}

// Merges the transport's result with the status members of the reply. A numeric statusCode in the
// JSON overrides the transport's HTTP code; a value that is neither null nor an object supplies
// nothing but that transport code. The sub code ends as 0 for success, -1 for a curl error, or a
// fixed number for certain HTTP codes. It must run while the transport still holds the record for
// id.
void APIClient::parseStatus(APIResponse& response, const Json::Value& value, s32 id)
{
    response.requestId = id;
    response.curlCode = http.getResultCode(id);
    response.success = http.isSuccess(id);
    if (!value.isNull() && !value.isObject()) {
        response.httpCode = http.getHttpCode(id);
        return;
    }
    const Json::Value& statusCode = jsonMember(value, "statusCode");
    response.httpCode = statusCode.isNumeric() ? static_cast<s32>(jsonInteger(statusCode)) : http.getHttpCode(id);
    const Json::Value& statusMessage = jsonMember(value, "statusMessage");
    response.statusMessage = statusMessage.isString() ? statusMessage.asString() : std::string(kNoStatusMessage);
    const Json::Value& subCode = jsonMember(value, "statusSubCode");
    // A sub code from the reply is only provisional, because the switch below can replace it. A
    // reply with statusCode 401 and statusSubCode 7 ends with 10401, while one with statusCode 500
    // keeps 7 unless curl failed.
    if (subCode.isNumeric()) {
        response.statusSubCode = static_cast<s32>(jsonInteger(subCode));
    } else if (response.success) {
        // No return here: a transfer can succeed and still carry an error such as 404, which the
        // switch must see.
        response.statusSubCode = 0;
    } else if (response.httpCode == 200) {
        response.statusSubCode = 0;
        if (response.curlCode != 0)
            response.statusSubCode = -1;
        return;
    }
    switch (response.httpCode) {
    case 304:
        response.statusSubCode = 10304;
        return;
    case 400:
        response.statusSubCode = 1;
        return;
    case 401:
        response.statusSubCode = 10401;
        return;
    case 403:
        response.statusSubCode = 10403;
        return;
    case 404:
        response.statusSubCode = 10404;
        return;
    case 503:
        response.statusSubCode = 10503;
        // Only a missing message is filled in; a text sent by the service is kept.
        if (response.statusMessage == kNoStatusMessage)
            response.statusMessage = kMaintenance;
        return;
    default:
        break;
    }
    if (response.curlCode != 0)
        response.statusSubCode = -1;
}

// Polls once a millisecond until the reply has been filed. For requests started without a
// callback, as those are the ones that get marked done; a delivered entry is erased instead. False
// means an unknown id or a passed deadline, and after a deadline the entry remains in the table.
bool APIClient::waitForRequest(s32 id)
{
    APIRequestEntry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (auto& candidate : table)
            if (candidate->id == id)
                entry = candidate.get();
    }
    if (!entry)
        return false;
    // Every transfer ends within its total time-out; the wait is bounded a
    // little beyond it, so that no caller waits on the service for ever.
    const long boundSeconds = http.limits.totalTimeoutSeconds + http.limits.connectTimeoutSeconds + 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (!entry->done) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Moves the finished record to the caller and drops its entry, so a second call with the same id
// returns null. Null also stands for an unknown id and for a request still running; waitForRequest
// tells when the record is ready. The caller casts it to the type belonging to the request.
std::unique_ptr<APIResponse> APIClient::takeEntryRecord(s32 id)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (auto it = table.begin(); it != table.end(); ++it)
        if ((*it)->id == id) {
            // A record still being written is not taken.
            if (!(*it)->done)
                return nullptr;
            std::unique_ptr<APIResponse> record = std::move((*it)->record);
            table.erase(it);
            return record;
        }
    return nullptr;
}

size_t APIClient::tableSize()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    return table.size();
}

// --- Player endpoints ------------------------------------------------------------

s32 APIClient::getPlayerInfo(const std::string& name, u64 userData, APICallback<APIPlayerInfoResponse> callback)
{
    return startRequest<APIPlayerInfoResponse>("GET", baseAddress + "/v1/player/" + percentEncode(name) + "/info",
                                               "", "", "", "", userData, parsePlayerInfoReply, std::move(callback));
}

// Name and password also go to the transport as the request's credentials; there the name is
// passed unencoded, whereas in the path it is percent-encoded.
s32 APIClient::getPlayerMyInfo(const std::string& name, const std::string& password, u64 userData,
                               APICallback<APIPlayerInfoResponse> callback)
{
    return startRequest<APIPlayerInfoResponse>("GET",
                                               baseAddress + "/v1/player/" + percentEncode(name) + "/myinfo", "",
                                               "", name, password, userData, parsePlayerInfoReply,
                                               std::move(callback));
}

s32 APIClient::getPlayerBanFlags(const std::string& name, u64 userData, APICallback<APIBanFlagsResponse> callback)
{
    return startRequest<APIBanFlagsResponse>("GET", baseAddress + "/v1/player/" + percentEncode(name) + "/banflags",
                                             "", "", "", "", userData, parseBanFlagsReply, std::move(callback));
}

s32 APIClient::getNewPlayerToken(const std::string& name, const std::string& password,
                                 APICallback<APITokenResponse> callback)
{
    return startRequest<APITokenResponse>("GET", baseAddress + "/v1/player/" + percentEncode(name) + "/token/new",
                                          "", "", name, password, 0, parseTokenReply, std::move(callback));
}

s32 APIClient::getPlayerTokenStatus(const std::string& name, const std::string& token, u64 userData,
                                    APICallback<APIBoolResponse> callback)
{
    return startRequest<APIBoolResponse>(
        "GET", baseAddress + "/v1/player/" + percentEncode(name) + "/token/" + percentEncode(token), "", "", "", "",
        userData, parseTokenStatusReply, std::move(callback));
}

s32 APIClient::putPlayerTermsStatus(const std::string& name, const std::string& password,
                                    const std::string& termsHash, bool acceptance, const std::string& termsVersion,
                                    APICallback<APIBoolResponse> callback)
{
    Json::Value body;
    body["termsStatus"]["acceptance"] = acceptance;
    body["termsStatus"]["termsHash"] = termsHash;
    body["termsStatus"]["termsVersion"] = termsVersion;
    return startRequest<APIBoolResponse>("PUT",
                                         baseAddress + "/v1/player/" + percentEncode(name) + "/terms/status",
                                         writeCompactJson(body), jsonContentHeader, name, password, 0,
                                         parseTermsReply, std::move(callback));
}

// --- Mod endpoints ---------------------------------------------------------------------

namespace {
bool parseModInfoReply(const Json::Value& reply, APIRequestEntry& entry)
{
    readModInfoReply(reply, static_cast<APIModInfo&>(*entry.record));
    return deliver<APIModInfo>(entry);
}

bool parseValidHashReply(const Json::Value& reply, APIRequestEntry& entry)
{
    static_cast<APIBoolResponse&>(*entry.record).result = jsonTruth(jsonMember(reply, "validHash"));
    return deliver<APIBoolResponse>(entry);
}
} // namespace

s32 APIClient::getModInfo(const std::string& developer, const std::string& nameURL,
                          APICallback<APIModInfo> callback)
{
    return startRequest<APIModInfo>("GET", baseAddress + "/v1/game/qel/orv/mod/" + developer + "/" + nameURL + "/info",
                                    "", "", "", "", 0, parseModInfoReply, std::move(callback));
}

s32 APIClient::verifyModHash(const std::string& developer, const std::string& nameURL, const std::string& devHash,
                             const std::string& localHash, APICallback<APIBoolResponse> callback)
{
    Json::Value body;
    body["devHash"] = devHash;
    body["localHash"] = localHash;
    return startRequest<APIBoolResponse>("POST",
                                         baseAddress + "/v1/game/qel/orv/mod/" + developer + "/" + nameURL +
                                             "/verifyhash",
                                         writeCompactJson(body), jsonContentHeader, "", "", 0, parseValidHashReply,
                                         std::move(callback));
}

// Fetches the whole mod unless it still matches entityTag. An unchanged package is answered with
// 304, which parseStatus turns into sub code 10304; otherwise the data is in the record's body.
// The quotes around the tag are added here, so entityTag comes without them.
s32 APIClient::getModPackage(const std::string& developer, const std::string& nameURL, const std::string& entityTag,
                             APICallback<APITokenResponse> callback)
{
    return startRequest<APITokenResponse>("GET",
                                          baseAddress + "/v1/game/qel/orv/mod/" + developer + "/" + nameURL + "/full",
                                          "", "If-None-Match: \"" + entityTag + "\"", "", "", 0, deliverOnly,
                                          std::move(callback));
}

// --- Steam account endpoints ---------------------------------------------------------

std::string APIClient::currentSteamTicket() const
{
    if (steamTicket)
        return steamTicket();
    if (!steamMode)
        return std::string();
    const CSteamManager* manager = getSteamManager();
    return manager ? manager->authTicketHex : std::string();
}

s32 APIClient::steamCreatePlayer(const std::string& userName, const std::string& email,
                                 const std::string& password, APICallback<APIBoolResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    Json::Value body;
    body["player"]["username"] = userName;
    body["player"]["email"] = email;
    body["player"]["password"] = password;
    return startRequest<APIBoolResponse>("POST", baseAddress + "/v1/qel/orv/steamcreateplayer/" + percentEncode(ticket),
                                         writeCompactJson(body), jsonContentHeader, "", "", 0,
                                         parseAccountChangeReply, std::move(callback));
}

// The password travels as the request's credentials together with userName; only the name is in
// the body.
s32 APIClient::steamLinkPlayer(const std::string& userName, const std::string& password,
                               APICallback<APIBoolResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    Json::Value body;
    body["player"]["username"] = userName;
    return startRequest<APIBoolResponse>("POST", baseAddress + "/v1/qel/orv/steamlinkplayer/" + percentEncode(ticket),
                                         writeCompactJson(body), jsonContentHeader, userName, password, 0,
                                         parseAccountChangeReply, std::move(callback));
}

s32 APIClient::steamSetEmail(const std::string& email, APICallback<APIBoolResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    Json::Value body;
    body["player"]["email"] = email;
    return startRequest<APIBoolResponse>("POST", baseAddress + "/v1/qel/orv/steamsetemail/" + percentEncode(ticket),
                                         writeCompactJson(body), jsonContentHeader, "", "", 0,
                                         parseAccountChangeReply, std::move(callback));
}

s32 APIClient::steamSetPassword(const std::string& password, APICallback<APIBoolResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    Json::Value body;
    body["player"]["password"] = password;
    return startRequest<APIBoolResponse>("POST",
                                         baseAddress + "/v1/qel/orv/steamsetpassword/" + percentEncode(ticket),
                                         writeCompactJson(body), jsonContentHeader, "", "", 0,
                                         parseAccountChangeReply, std::move(callback));
}

s32 APIClient::steamCheckSteamID(APICallback<APIPlayerInfoResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    return startRequest<APIPlayerInfoResponse>("GET",
                                               baseAddress + "/v1/qel/orv/steamchecksteamid/" + percentEncode(ticket),
                                               "", "", "", "", 0, parseSteamIDCheckReply, std::move(callback));
}

s32 APIClient::getSteamNewToken(APICallback<APITokenResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    return startRequest<APITokenResponse>("GET", baseAddress + "/v1/qel/orv/steamnewtoken/" + percentEncode(ticket),
                                          "", "", "", "", 0, parseTokenReply, std::move(callback));
}

// Same body as putPlayerTermsStatus, but the ticket in the path identifies the player in place of
// credentials, and the stricter parseAccountChangeReply judges the result, so a non-zero sub code
// counts as failure.
s32 APIClient::putSteamPlayerTerms(const std::string& termsHash, bool acceptance, const std::string& termsVersion,
                                   APICallback<APIBoolResponse> callback)
{
    const std::string ticket = currentSteamTicket();
    if (ticket.empty())
        return -1;
    Json::Value body;
    body["termsStatus"]["acceptance"] = acceptance;
    body["termsStatus"]["termsHash"] = termsHash;
    body["termsStatus"]["termsVersion"] = termsVersion;
    return startRequest<APIBoolResponse>("PUT",
                                         baseAddress + "/v1/qel/orv/steamplayerterms/" + percentEncode(ticket),
                                         writeCompactJson(body), jsonContentHeader, "", "", 0,
                                         parseAccountChangeReply, std::move(callback));
}

// --- Server status, list and minimap -------------------------------------------------

std::string APIClient::statusBody(const APIServerRecord& record)
{
    std::string ipv4, ipv6;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        ipv4 = publicIPv4;
        ipv6 = publicIPv6;
    }
    Json::Value status(Json::objectValue);
    status["DNCycle"] = record.DNCycle;
    status["DNState"] = record.DNState;
    // The text "null" marks an address whose lookup failed. It and the empty string are both sent
    // as a JSON null, not as a string.
    status["IPv4Address"] = ipv4.empty() || ipv4 == "null" ? Json::Value() : Json::Value(ipv4);
    status["IPv6Address"] = ipv6.empty() || ipv6 == "null" ? Json::Value() : Json::Value(ipv6);
    status["build"] = buildNumber;
    status["currentPlayers"] = record.currentPlayers;
    status["description"] = record.description;
    status["gameMode"] = record.gameMode;
    status["gameState"] = record.gameState;
    status["mapH"] = record.mapH;
    status["mapName"] = record.mapName;
    status["mapW"] = record.mapW;
    status["maxPlayers"] = record.maxPlayers;
    status["maxSpectatorPlayers"] = record.maxSpectatorPlayers;
    status["modsVerified"] = record.modsVerified;
    status["name"] = record.name;
    status["password"] = record.password;
    // Created as an object so that an empty server sends {} and not null. Players are keys, so two
    // entries with the same name become one.
    Json::Value players(Json::objectValue);
    for (const std::string& player : record.playerList)
        players[player]["placeholder"] = "placeholder value";
    status["playerList"] = players;
    status["port"] = serverPort;
    status["preferAF"] = 0;
    status["reservedPlayers"] = record.reservedPlayers;
    status["spectatorPlayers"] = record.spectatorPlayers;
    status["usingMods"] = record.usingMods;
    Json::Value body(Json::objectValue);
    body["serverStatus"] = status;
    return writeCompactJson(body);
}

// Both counters go up before the transfer starts; otherwise a quick completion could lower
// statusPending first. The request is not in the table, so waitForRequest does not know its id and
// onStatusComplete handles the reply.
s32 APIClient::sendStatus(const std::string& url, const std::string& body, s32 family)
{
    ++statusPending;
    ++statusStarted;
    return http.put(url, body, userAgent, jsonContentHeader, true,
                    gated(&APIClient::onStatusComplete), "", "", family);
}

// Sends the status once, and a second time over the other address family when reauthorization is
// pending, so that the service hears from this server over both. With preferredFamily 6 the second
// transfer uses 4, with any other value 6. The returned id is that of the first transfer.
s32 APIClient::putStatus(const APIServerRecord& record)
{
    const std::string url = baseAddress + "/v1/game/qel/orv/server/" + percentEncode(getServerAddress()) + "/" +
                            std::to_string(serverPort) + "/status";
    const std::string body = statusBody(record);
    const s32 id = sendStatus(url, body, 0);
    bool again = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Read and cleared under one lock, so each request for reauthorization causes one extra
        // transfer, and a 403 arriving afterwards sets the flag anew for the next update.
        again = reauthorizePending;
        reauthorizePending = false;
    }
    if (again)
        sendStatus(url, body, http.preferredFamily == 6 ? 4 : 6);
    return id;
}

// Handles both transfers of putStatus. Curl errors are checked first, because without a completed
// transfer the HTTP code says little. A 200 stays silent, and a 403 sets reauthorizePending, so
// the retry happens with the next putStatus and not here.
void APIClient::onStatusComplete(const std::string& text, s32 id)
{
    Json::Value value;
    parseJsonReply(text, value);
    APIResponse response;
    parseStatus(response, value, id);
    http.getResponse(id);
    --statusPending;
    if (response.curlCode != 0) {
        say(std::string("QelAPICLIENT: a curl error occured with putStatus(): ") +
            curlLibrary().easy_strerror(static_cast<CURLcode>(response.curlCode)));
    } else if (response.httpCode == 200) {
        return;
    } else if (response.httpCode == 403) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            reauthorizePending = true;
        }
        say("APIClient putStatus() ERROR: IP not authorized: Retrying authorization");
    } else {
        say("QelAPICLIENT: a http error occured with putStatus():" + std::to_string(response.httpCode));
    }
}

// Builds the query string for getServers. extraFilters is a comma-separated run of JSON filter
// objects without the outer brackets, which are added here; it is placed before the defaults. The
// defaults ask for connectable, current servers of this client's build, with the build number sent
// as a string. Without defaults and extras the filters parameter is left out altogether.
std::string APIClient::serverListQuery(const std::string& extraFilters, bool withoutDefaultFilters) const
{
    const std::string defaults = "{\"field\":\"connectable\",\"op\":\"eq\",\"value\":true},"
                                 "{\"field\":\"current\",\"op\":\"eq\",\"value\":true},"
                                 "{\"field\":\"build\",\"op\":\"eq\",\"value\":\"" +
                                 std::to_string(buildNumber) + "\"}";
    std::string filters;
    if (withoutDefaultFilters) {
        if (extraFilters.empty())
            return "?limit=-1&start=0";
        filters = "[" + extraFilters + "]";
    } else {
        filters = "[" + (extraFilters.empty() ? defaults : extraFilters + "," + defaults) + "]";
    }
    // The filters are JSON: they travel percent-encoded.
    return "?filters=" + percentEncode(filters) + "&limit=-1&start=0";
}

s32 APIClient::getServers(const std::string& extraFilters, u64 userData, bool withoutDefaultFilters,
                          APICallback<APIServerList> callback)
{
    return startRequest<APIServerList>("GET",
                                       baseAddress + "/v1/game/qel/orv/servers" +
                                           serverListQuery(extraFilters, withoutDefaultFilters),
                                       "", "", "", "", userData, parseServerListReply, std::move(callback));
}

// Returns -1 without sending while the server has no address or port, since both are part of the
// path. The bytes are copied by length, so zeros in the data do not cut it short.
s32 APIClient::putMinimap(const u8* bytes, size_t length)
{
    const std::string address = getServerAddress();
    if (address.empty() || serverPort == 0)
        return -1;
    const std::string url = baseAddress + "/v1/game/qel/orv/server/" + percentEncode(address) + "/" +
                            std::to_string(serverPort) + "/minimap";
    ++minimapPending;
    return http.put(url, std::string(reinterpret_cast<const char*>(bytes), length), userAgent, jsonContentHeader,
                    false, gated(&APIClient::onMinimapComplete), "", "", 0);
}

s32 APIClient::getServerMinimap(const std::string& address, u16 port, u64 userData,
                                APICallback<APITokenResponse> callback)
{
    return startRequest<APITokenResponse>("GET",
                                          baseAddress + "/v1/game/qel/orv/server/" + percentEncode(address) + "/" +
                                              std::to_string(port) + "/minimap",
                                          "", "", "", "", userData, deliverOnly, std::move(callback));
}

// --- Address detection -----------------------------------------------------------------

void APIClient::detectIPv4Address()
{
    if (whoAmIUrl.empty())
        return;
    http.get(whoAmIUrl, userAgent, "", true, gated(&APIClient::onIPv4Detected),
             "", "", 0);
}

// Ends a lookup in one of two ways. Without a usable address it counts the failure and leaves a
// wait time for updateAddressDetection; with one it resets the retry state and publishes the
// address. A 200 reply whose address is missing or malformed counts as a failure too.
void APIClient::onIPv4Detected(const std::string& text, s32 id)
{
    Json::Value value;
    parseJsonReply(text, value);
    APIResponse response;
    parseStatus(response, value, id);
    http.getResponse(id);
    const bool answered = response.httpCode == 200 && response.curlCode == 0;
    std::string address = answered ? jsonText(jsonMember(value, "IPv4Address"), "null") : std::string("null");
    if (answered && address != "null" && !isDottedQuad(address)) {
        say("API Client Warning: the detected ipv4 address is no dotted quad and is not used");
        address = "null";
    }
    if (address == "null") {
        // No address: the lookup is tried again later, each wait twice the last.
        s32 failures = 0;
        s64 waitMs = kAddressRetryFirstMs;
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            failures = ++ipv4Failures;
            // The first failure keeps the first wait, the second doubles it and the third makes it
            // four times as long. Stopping at the upper limit also keeps waitMs from overflowing
            // after many failures.
            for (s32 i = 1; i < failures && waitMs < kAddressRetryMostMs; ++i)
                waitMs *= 2;
            waitMs = std::min(waitMs, kAddressRetryMostMs);
            // The main thread's next update sets the time on its clock.
            ipv4RetryWaitMs = waitMs;
            ipv4RetryDueMs = -1;
            // An address found earlier survives a failed lookup; only a never-filled one becomes
            // "null".
            if (publicIPv4.empty())
                publicIPv4 = "null";
        }
        if (!answered)
            say("API Client Warning: HTTP code: " + std::to_string(response.httpCode) +
                " cURL code: " + std::to_string(response.curlCode) + " (" +
                curlLibrary().easy_strerror(static_cast<CURLcode>(response.curlCode)) + ")" +
                " error occured while detecting ipv4 address, trying again in " + std::to_string(waitMs / 1000) +
                " s");
        // Tests for equality so that the hint appears once in a run of failures; a success sets
        // the count back to 0.
        if (failures == 10)
            say("API Client Warning: Failed to detect ipv4 address.  Check your internet connection?");
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    ipv4Failures = 0;
    ipv4RetryWaitMs = 0;
    ipv4RetryDueMs = -1;
    publicIPv4 = address;
    // The IPv4 address becomes the server's address unless IPv6 is preferred and an address is
    // already known, which is then kept.
    if ((serverAddress.empty() || serverAddress == "null" || http.preferredFamily != 6) && !publicIPv4.empty() &&
        publicIPv4 != "null")
        serverAddress = publicIPv4;
    // With both public addresses known, the next putStatus sends over both families.
    if (!publicIPv4.empty() && publicIPv4 != "null" && !publicIPv6.empty() && publicIPv6 != "null")
        reauthorizePending = true;
}

// Has to be called regularly, as failed lookups are retried only from here. The first call after a
// failure turns the wait into a due time: with the clock at 100000 and a wait of 8000, the lookup
// starts at the first call from 108000 on. A negative due time means that nothing is scheduled.
void APIClient::updateAddressDetection()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (ipv4RetryWaitMs > 0) {
            ipv4RetryDueMs = clockMs() + ipv4RetryWaitMs;
            ipv4RetryWaitMs = 0;
        }
        if (ipv4RetryDueMs < 0 || clockMs() < ipv4RetryDueMs)
            return;
        // Cleared before the lookup starts, so later calls do not start another while the reply is
        // outstanding. The lock ends with this block, which keeps the transport from being called
        // under stateMutex.
        ipv4RetryDueMs = -1;
    }
    detectIPv4Address();
}

s32 APIClient::addressLookupFailures()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return ipv4Failures;
}

// Returns -1 when no retry is scheduled, and also between a failure and the next
// updateAddressDetection call, when only the wait is known.
s64 APIClient::addressLookupDueMs()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return ipv4RetryDueMs;
}

// selectInterface runs first because the interface values are read right after it. An IPv6
// interface counts only when IPv6 is preferred; otherwise a set IPv4 interface is used. If neither
// applies, the current server address stays.
void APIClient::syncOutboundInterface()
{
    http.selectInterface();
    // The handler's interface, when one is set, names this server.
    if (!http.ipv6Interface.empty() && http.preferredFamily == 6)
        setServerAddress(http.ipv6Interface);
    else if (!http.ipv4Interface.empty())
        setServerAddress(http.ipv4Interface);
}

std::string APIClient::getServerAddress()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return serverAddress;
}

void APIClient::setServerAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    serverAddress = address;
}

// Checks for "null" as well as empty, since that text stands for an unknown address throughout
// this class.
bool APIClient::hasServerAddress()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return !serverAddress.empty() && serverAddress != "null";
}

std::string APIClient::getPublicIPv4()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return publicIPv4;
}

bool APIClient::isReauthorizePending()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return reauthorizePending;
}
