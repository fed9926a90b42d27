/*
 * Turns the handler's asynchronous transfers into blocking calls. Requests go through fetch(),
 * which registers a Wait, starts the transfer and sleeps until the callback, close() or a time
 * limit ends the sleep. performRequest() adds JSON parsing, while getServerList() reads the raw
 * body element by element and getPlayerAvatarURL() makes two requests in turn. The closing flag
 * and the registered Wait are shared with close(), which may run on another thread; the rest
 * relies on the caller holding legacyAPIClientMutex().
 */
#include "web/LegacyAPIClient.h"

#include <chrono>
#include <condition_variable>
#include <memory>

#include "web/APIClient.h"
#include "web/CurlLibrary.h"
#include "web/HTTPHandler.h"
#include "web/HttpDownload.h"
#include "web/JsonReply.h"

std::mutex& legacyAPIClientMutex()
{
    static std::mutex mutex;
    return mutex;
}

LegacyAPIClient::LegacyAPIClient(HTTPHandler& httpIn, s32 gameIdIn, const std::string& apiBaseIn, bool steamAgent)
    : gameId(gameIdIn), userAgent(steamAgent ? "APIClient(0.1)-Steam" : "APIClient(0.1)"), http(httpIn),
      apiBase(apiBaseIn)
{
    // Paths are appended with their own leading '/', so a base ending in "api//" is cut to "api".
    while (!apiBase.empty() && apiBase.back() == '/')
        apiBase.pop_back();
}

// Shared by fetch() and its callback, so a callback that arrives after fetch() has timed out still
// finds live memory.
struct LegacyAPIClient::Wait
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void LegacyAPIClient::close()
{
    // Set before the wait is looked up: a request registered too late to be found then sees the
    // flag and gives up before it starts.
    closing = true;
    std::shared_ptr<Wait> wait;
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        wait = waiting;
    }
    if (wait) {
        // Holding the mutex while notifying closes the gap between fetch() testing the flag and
        // falling asleep; without it the wake-up could be lost.
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->ended.notify_all();
    }
}

LegacyAPIClient::Outcome LegacyAPIClient::fetch(const std::string& urlIn, std::string& body,
                                                const std::string& user, const std::string& password)
{
    body.clear();
    const std::string url = urlIn.compare(0, 4, "http") == 0 ? urlIn : apiBase + urlIn;
    auto wait = std::make_shared<Wait>();
    {
        // Known to close() before the flag is read: either close() finds
        // this wait, or this request sees the flag.
        std::lock_guard<std::mutex> lock(waitMutex);
        waiting = wait;
    }
    // Unregisters the wait on each way out of fetch(), including the early returns.
    struct Forget
    {
        LegacyAPIClient& client;
        ~Forget()
        {
            std::lock_guard<std::mutex> lock(client.waitMutex);
            client.waiting.reset();
        }
    } forget{*this};
    if (closing)
        return Outcome{CURLE_ABORTED_BY_CALLBACK, 0};
    const s32 id = http.get(url, userAgent, "", true,
                            [wait](const std::string&, s32) {
                                std::lock_guard<std::mutex> lock(wait->mutex);
                                wait->done = true;
                                wait->ended.notify_all();
                            },
                            user, password, 4);
    {
        // Bounded: every transfer ends within the handler's time-outs.
        std::unique_lock<std::mutex> lock(wait->mutex);
        // The five extra seconds leave room for the handler's own time-outs to report first:
        // limits of 30 and 10 seconds give a wait of at most 45.
        const long bound = http.limits.totalTimeoutSeconds + http.limits.connectTimeoutSeconds + 5;
        wait->ended.wait_for(lock, std::chrono::seconds(bound), [&] { return wait->done || closing; });
        // Tested before the handler is used again, because after close() the transport may be
        // about to go.
        if (closing)
            return Outcome{CURLE_ABORTED_BY_CALLBACK, 0};
        if (!wait->done) {
            body.clear();
            return Outcome{CURLE_OPERATION_TIMEDOUT, 0};
        }
    }
    Outcome outcome;
    outcome.curlCode = http.getResultCode(id);
    // A status can arrive before the transfer breaks off; it is dropped, so a caller testing for
    // 200 does not take half an answer for a whole one.
    outcome.httpCode = outcome.curlCode != 0 ? 0 : http.getHttpCode(id);
    body = http.getResponse(id);
    if (outcome.curlCode != 0)
        body.clear();
    return outcome;
}

LegacyAPIClient::Outcome LegacyAPIClient::performRequest(const std::string& urlOrPath, Json::Value& reply,
                                                         const std::string& user, const std::string& password)
{
    std::string body;
    const Outcome outcome = fetch(urlOrPath, body, user, password);
    // Without this a failed transfer would leave the caller's old reply in place.
    reply = Json::Value();
    if (outcome.curlCode == 0)
        parseJsonReply(body, reply);
    return outcome;
}

int LegacyAPIClient::getServerList(std::string& error, std::vector<APIServer>& servers, const std::string& suffix,
                                   bool shortPath, size_t* beyond)
{
    if (beyond)
        *beyond = 0;
    const std::string path = shortPath ? "/servers" + suffix
                                       : "/servers/gid/" + std::to_string(gameId) + "/connectable/1/current/1/build/" +
                                             std::to_string(buildNumber) + suffix;
    std::string body;
    const Outcome outcome = fetch(path, body, "", "");
    if (outcome.curlCode != 0) {
        error = std::string("cURL Error in getServerList(): ") +
                curlLibrary().easy_strerror(static_cast<CURLcode>(outcome.curlCode));
        return -1;
    }
    if (outcome.httpCode != 200) {
        error = "Unexpected HTTP Status in getServerList() (expected 200): " + std::to_string(outcome.httpCode);
        return 1;
    }
    // The list is read one server at a time: a long answer never becomes
    // one tree.
    Json::Value reply;
    JsonSpan span;
    // The result is not tested: a text that fails to parse leaves the reply null, so the member
    // lookup below ends in 10200.
    parseJsonReplyApartFrom(body, "serverList", reply, span);
    const Json::Value& list = jsonMember(reply, "serverList");
    if (list.isNull()) {
        error = "Server responded 200 but did not contain expected response for determineOutboundAFPreferenc";
        return 10200;
    }
    error.clear();
    const size_t more = forEachListedServer(reply, body, span, [&servers](const Json::Value& element) {
        // The members the status record shares; the old list names the
        // name, the port and the address differently.
        APIServerRecord record = readServerRecord(element);
        record.name = jsonText(jsonMember(element, "serverName"));
        record.port = static_cast<u16>(jsonInteger(jsonMember(element, "serverPort")));
        record.IPv4Address = jsonText(jsonMember(element, "serverIPv4Address"));
        record.mapName.clear();
        servers.emplace_back(record);
    });
    if (beyond)
        *beyond = more;
    return 0;
}

bool LegacyAPIClient::getPlayerAvatarURL(const std::string& userName, std::vector<u8>& image)
{
    image.clear();
    Json::Value reply;
    const Outcome first = performRequest(apiBase + "/v1/player/" + percentEncode(userName) + "/avatar", reply, "", "");
    // Also covers a failed transfer, whose status is 0.
    if (first.httpCode != 200)
        return true;
    std::string address = jsonText(jsonMember(reply, "medium"));
    // Swaps the first occurrence of the site host only, and only when both hosts are set.
    if (!siteHost.empty() && !avatarHost.empty()) {
        const size_t at = address.find(siteHost);
        if (at != std::string::npos)
            address.replace(at, siteHost.size(), avatarHost);
    }
    // The address comes from a reply: only a service address is fetched.
    const std::string url = address.compare(0, 4, "http") == 0 ? address : apiBase + address;
    if (!isAllowedServiceUrl(url))
        return true;
    std::string body;
    const Outcome second = fetch(url, body, "", "");
    image.assign(body.begin(), body.end());
    return second.httpCode != 200;
}
