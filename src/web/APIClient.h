#pragma once
// The client of the game's web service: the request table that ties an HTTP
// request id to a typed result record, the status parse every reply goes
// through, the detection of the server's public IPv4 address, and the player,
// server status, server list and minimap endpoints.
//
// Endpoints never block and never throw: they return the request id (or -1
// when they send nothing) and the result arrives in the callback, on the
// HTTP worker thread, or is taken by id after waitForRequest.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/APIRecords.h"

class HTTPHandler;

struct APIRequestEntry;
using APIParser = bool (*)(const Json::Value& reply, APIRequestEntry& entry);

struct APIRequestEntry
{
    s32 id = -1;
    APIParser parser = nullptr;
    // The member of the reply that may be a long list: the reply is parsed
    // apart from it and the parser reads it from the body (null: none).
    const char* longList = nullptr;
    // The reply's body is the payload itself (a package, an image), JSON
    // only when the service answers with a status instead.
    bool binaryReply = false;
    std::unique_ptr<APIResponse> record;
    std::atomic<bool> done{false};
    u64 userData = 0;
    std::function<void(const APIResponse*)> callback;
};

template <typename Record>
using APICallback = std::function<void(const Record*)>;

// Percent-encodes every byte outside A-Z a-z 0-9 "-" "." "_" "~", and the
// dots of a text that is nothing but dots ("." and ".." stay one segment).
std::string percentEncode(const std::string& text);
// The first bytes of a UTF-8 text, at most maxBytes, never cutting a code point.
std::string cutUtf8(const std::string& text, size_t maxBytes);
// True for a dotted-quad IPv4 address ("203.0.113.7"): four decimal numbers
// of 0 to 255, no signs, no spaces, no leading zeros.
bool isDottedQuad(const std::string& text);

class APIClient
{
public:
    // whoAmIUrl empty: no address detection.
    APIClient(HTTPHandler& http, const std::string& baseAddress, const std::string& whoAmIUrl, u16 buildNumber,
              bool steamAgent = false);
    ~APIClient();
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    // --- Player endpoints -----------------------------------------------------
    s32 getPlayerInfo(const std::string& name, u64 userData, APICallback<APIPlayerInfoResponse> callback);
    s32 getPlayerMyInfo(const std::string& name, const std::string& password, u64 userData,
                        APICallback<APIPlayerInfoResponse> callback);
    s32 getPlayerBanFlags(const std::string& name, u64 userData, APICallback<APIBanFlagsResponse> callback);
    s32 getNewPlayerToken(const std::string& name, const std::string& password,
                          APICallback<APITokenResponse> callback);
    s32 getPlayerTokenStatus(const std::string& name, const std::string& token, u64 userData,
                             APICallback<APIBoolResponse> callback);
    s32 putPlayerTermsStatus(const std::string& name, const std::string& password, const std::string& termsHash,
                             bool acceptance, const std::string& termsVersion, APICallback<APIBoolResponse> callback);

    // --- Steam account endpoints: the player is named by the Steam auth
    // ticket. Each returns -1 and sends nothing outside Steam mode, without a
    // Steam manager or without a ticket.
    s32 steamCreatePlayer(const std::string& userName, const std::string& email, const std::string& password,
                          APICallback<APIBoolResponse> callback = nullptr);
    s32 steamLinkPlayer(const std::string& userName, const std::string& password,
                        APICallback<APIBoolResponse> callback = nullptr);
    s32 steamSetEmail(const std::string& email, APICallback<APIBoolResponse> callback = nullptr);
    s32 steamSetPassword(const std::string& password, APICallback<APIBoolResponse> callback = nullptr);
    s32 steamCheckSteamID(APICallback<APIPlayerInfoResponse> callback = nullptr);
    s32 getSteamNewToken(APICallback<APITokenResponse> callback = nullptr);
    s32 putSteamPlayerTerms(const std::string& termsHash, bool acceptance, const std::string& termsVersion,
                            APICallback<APIBoolResponse> callback = nullptr);
    // The ticket text the Steam endpoints use ("" outside Steam mode); by
    // default the Steam manager's.
    std::string (*steamTicket)() = nullptr;

    // --- Mod endpoints: the developer's and the mod's URL names go into the
    // path as given.
    s32 getModInfo(const std::string& developer, const std::string& nameURL, APICallback<APIModInfo> callback = nullptr);
    s32 verifyModHash(const std::string& developer, const std::string& nameURL, const std::string& devHash,
                      const std::string& localHash, APICallback<APIBoolResponse> callback = nullptr);
    // The package is the reply's body; "If-None-Match" carries the tag in quotes.
    s32 getModPackage(const std::string& developer, const std::string& nameURL, const std::string& entityTag,
                      APICallback<APITokenResponse> callback = nullptr);

    // --- Server status, server list, minimap ----------------------------------
    s32 putStatus(const APIServerRecord& record);
    s32 getServers(const std::string& extraFilters, u64 userData, bool withoutDefaultFilters,
                   APICallback<APIServerList> callback);
    // -1 without sending while the server's address or port is unknown.
    s32 putMinimap(const u8* bytes, size_t length);
    s32 getServerMinimap(const std::string& address, u16 port, u64 userData,
                         APICallback<APITokenResponse> callback);

    // The status JSON body for a record (the compact writer's text).
    std::string statusBody(const APIServerRecord& record);
    // The server list's query for the given filters.
    std::string serverListQuery(const std::string& extraFilters, bool withoutDefaultFilters) const;

    // --- Results -----------------------------------------------------------------
    // Waits (1 ms steps) until the entry is done; false when no entry has the
    // id or the entry is not done within the transfer's bound.
    bool waitForRequest(s32 id);
    // Moves the record out of the entry and removes it; the defaults when
    // there is none (or it is of another type).
    template <typename Record>
    Record takeResponse(s32 id)
    {
        std::unique_ptr<APIResponse> taken = takeEntryRecord(id);
        if (auto* typed = dynamic_cast<Record*>(taken.get()))
            return *typed;
        return Record();
    }

    // Fills a header from a reply; public for the tests.
    void parseStatus(APIResponse& response, const Json::Value& value, s32 id);

    // Asks the who-am-I service for this machine's public IPv4 address. A
    // lookup that fails (no answer, an error, or no usable address) is tried
    // again later: first after kAddressRetryFirstMs, then twice as long each
    // time up to kAddressRetryMostMs, for as long as the client lives.
    void detectIPv4Address();
    // Main thread, once a tick: starts the lookup again when its retry is due.
    void updateAddressDetection();
    static constexpr s64 kAddressRetryFirstMs = 1000;
    static constexpr s64 kAddressRetryMostMs = 5 * 60 * 1000;
    // Failed lookups since the last one that found an address.
    s32 addressLookupFailures();
    // When the next lookup is due on clockMs (-1: none is waiting, or the
    // wait after a failure is not set yet: the next update sets it).
    s64 addressLookupDueMs();
    // The clock of the retries, in milliseconds (a monotonic clock; tests
    // hand in their own).
    s64 (*clockMs)() = nullptr;
    void syncOutboundInterface();

    // State shared with the worker thread.
    std::string getServerAddress();
    void setServerAddress(const std::string& address);
    std::string getPublicIPv4();
    // The address the server is known by is set (neither empty nor "null"):
    // without one no status is reported.
    bool hasServerAddress();
    bool isReauthorizePending();
    size_t tableSize();
    // Status reports sent and not yet answered.
    int statusInFlight() const { return statusPending.load(); }
    // Minimap uploads sent and not yet ended.
    int minimapInFlight() const { return minimapPending.load(); }
    // Status reports started, the retries over the other family included.
    u64 statusReportsStarted() const { return statusStarted.load(); }

    u16 serverPort = 0;
    u16 buildNumber = 0;
    std::string userAgent;
    std::string jsonContentHeader = "Content-Type: application/json";
    // Where the client's lines go (any thread); the console's print queue by default.
    void (*output)(const char* text);

private:
    template <typename Record>
    s32 startRequest(const std::string& method, const std::string& url, const std::string& body,
                     const std::string& header, const std::string& user, const std::string& password, u64 userData,
                     APIParser parser, APICallback<Record> callback);
    std::unique_ptr<APIResponse> takeEntryRecord(s32 id);
    void onRequestComplete(const std::string& text, s32 id);
    void onIPv4Detected(const std::string& text, s32 id);
    void onStatusComplete(const std::string& text, s32 id);
    void say(const std::string& text) const;
    s32 sendStatus(const std::string& url, const std::string& body, s32 family);
    std::string currentSteamTicket() const;

    // A completion reaches the client only through its gate: the destructor
    // closes it, waiting for a completion that is running, so one that comes
    // after the client is gone only releases the transport's record (the
    // transport may outlive the client, or go first).
    struct CompletionGate
    {
        std::mutex mutex;
        bool open = true;
    };
    using CompletionMethod = void (APIClient::*)(const std::string& text, s32 id);
    std::function<void(const std::string&, s32)> gated(CompletionMethod method);
    void onMinimapComplete(const std::string& text, s32 id);
    std::shared_ptr<CompletionGate> gate = std::make_shared<CompletionGate>();

    HTTPHandler& http;
    std::string baseAddress;
    std::string whoAmIUrl;
    std::mutex tableMutex;
    std::mutex resultMutex;
    std::mutex stateMutex;
    std::vector<std::unique_ptr<APIRequestEntry>> table;
    std::string publicIPv4;
    std::string publicIPv6;
    std::string serverAddress;
    bool reauthorizePending = false;
    s32 ipv4Failures = 0;
    s64 ipv4RetryWaitMs = 0;
    s64 ipv4RetryDueMs = -1;
    std::atomic<int> statusPending{0};
    std::atomic<u64> statusStarted{0};
    std::atomic<int> minimapPending{0};
};

// The client while it exists, else null.
APIClient* getAPIClient();
