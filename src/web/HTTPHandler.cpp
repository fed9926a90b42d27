/*
 * Runs HTTP requests in the background on one worker thread around a libcurl multi handle. get,
 * put and post all go through start, which prepares an easy handle on the caller's thread, lists
 * the request under listMutex and wakes the worker. run adds new requests to the multi handle,
 * drives the transfers and passes each finished one to handleDone, which calls the callback. A
 * request kept for collection stays listed until getResponse removes it, so its status must be
 * asked for before that.
 */
#include "web/HTTPHandler.h"
#include "app/EnvironmentSeconds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "console/PrintQueue.h"
#include "web/CurlLibrary.h"
#include "web/HttpDownload.h"

// One request from start to removal. libcurl holds its address as callback data, so it lives on
// the heap behind a unique_ptr and must not be copied or moved to another object while its
// transfer can run.
struct HTTPRequest
{
    CURL* easy = nullptr;
    s32 id = 0;
    HTTPCompletionCallback callback;
    // When true, the entry outlives its completion and waits for getResponse; otherwise handleDone
    // removes it.
    bool keepForCollection = false;
    std::string body;
    // How much of the body readCallback has already handed out; never beyond the body's size.
    size_t readOffset = 0;
    std::string response;
    // Largest reply accepted, in bytes; 0 means no limit.
    long long maxBytes = 0;
    bool overCap = false;
    // Handed to the multi handle by the worker.
    bool added = false;
    // Never handed to the multi handle (too many transfers, or no handle).
    bool dropped = false;
    // Set under listMutex when the result is in place. Before that getResponse refuses to hand out
    // the response.
    bool done = false;
    s32 resultCode = 0;
    s32 httpCode = 0;
    // libcurl does not copy this list, so it must stay allocated until the transfer has ended.
    curl_slist* headers = nullptr;
};

namespace {

HTTPHandler* g_httpHandler = nullptr;

// Clears each pointer after freeing it, so a second call, or a call after handleDone has freed the
// headers, does nothing twice.
void releaseRequest(HTTPRequest& request)
{
    if (request.easy)
        curlLibrary().easy_cleanup(request.easy);
    request.easy = nullptr;
    if (request.headers)
        curlLibrary().slist_free_all(request.headers);
    request.headers = nullptr;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// True for regular files only; an empty path, a directory or a failing stat gives false.
bool fileExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// The environment is read at the first call and the value kept, so a later change of the variable
// has no effect in the running process.
long defaultWebTimeoutSeconds()
{
    static const long seconds = secondsFromEnvironment("ORV_WEB_TIMEOUT_SECONDS", 30, 3600);
    return seconds;
}

// Decides by the scheme alone, in any letter case. start uses it to keep a user name and password
// off unencrypted requests.
bool mayCarryCredentials(const std::string& url) { return startsWithNoCase(url, "https://"); }

HTTPHandler* getHTTPHandler() { return g_httpHandler; }

HTTPHandler::HTTPHandler(const std::string& caFileIn, s32 lowSpeedTimeIn, const HTTPLimits& limitsIn)
    : caFile(caFileIn), lowSpeedTime(lowSpeedTimeIn), limits(limitsIn), output(queueConsolePrint)
{
    // The global set-up has to come before any other libcurl call, and the multi handle has to
    // exist before the worker that drives it.
    curlLibrary().global_init(CURL_GLOBAL_DEFAULT);
    g_httpHandler = this;
    multi = curlLibrary().multi_init();
    // Must be set before the thread starts, as run would otherwise find it false and end at once.
    running = true;
    worker = std::thread([this] { run(); });
}

HTTPHandler::~HTTPHandler()
{
    // The order matters: the flag is cleared first, then the wake-up ends a poll in progress, then
    // join waits. After the join no other thread uses the multi handle, so the rest can take it
    // apart. Requests still listed are released without a call to their callbacks.
    running = false;
    if (multi)
        curlLibrary().multi_wakeup(static_cast<CURLM*>(multi));
    if (worker.joinable())
        worker.join();
    std::lock_guard<std::mutex> lock(listMutex);
    say("HTTPHandler destruction: the number of outstanding requests is: " + std::to_string(requestList.size()));
    for (auto& request : requestList) {
        // Only transfers still inside the multi handle are taken out; finished ones have left it
        // already and dropped ones never entered. This must happen before their easy handles are
        // freed.
        if (request->added && !request->done && !request->dropped)
            curlLibrary().multi_remove_handle(static_cast<CURLM*>(multi), request->easy);
        releaseRequest(*request);
    }
    requestList.clear();
    curlLibrary().multi_cleanup(static_cast<CURLM*>(multi));
    multi = nullptr;
    // A handler created later may have registered itself meanwhile, and its pointer must survive.
    if (g_httpHandler == this)
        g_httpHandler = nullptr;
}

// Some callers hold listMutex here, and the mutex is not recursive. An output function must
// therefore not call a method of this class that locks it.
void HTTPHandler::say(const std::string& text) const
{
    if (output)
        output(text.c_str());
}

// Gathers the reply piece by piece on the worker thread. The size is tested before appending: with
// a limit of 10 and 8 bytes stored, a piece of 2 is taken and a piece of 3 is refused. Any return
// value other than the number of bytes offered makes libcurl abort the transfer.
size_t HTTPHandler::writeCallback(char* data, size_t size, size_t count, void* requestPointer)
{
    auto* request = static_cast<HTTPRequest*>(requestPointer);
    const size_t bytes = size * count;
    if (request->maxBytes > 0 && static_cast<long long>(request->response.size() + bytes) > request->maxBytes) {
        request->overCap = true;
        return 0; // ends the transfer with a write error
    }
    request->response.append(data, bytes);
    return bytes;
}

// Hands out the PUT body in pieces that fit libcurl's buffer. A body of 5 bytes with a buffer of 4
// gives 4, then 1, then 0, and the 0 tells libcurl that the upload has ended.
size_t HTTPHandler::readCallback(char* buffer, size_t size, size_t count, void* requestPointer)
{
    auto* request = static_cast<HTTPRequest*>(requestPointer);
    const size_t left = request->body.size() - request->readOffset;
    const size_t bytes = std::min(size * count, left);
    std::memcpy(buffer, request->body.data() + request->readOffset, bytes);
    request->readOffset += bytes;
    return bytes;
}

// Gives the id for a new request. After 2147483647 the count goes on from 0, which avoids a signed
// overflow and keeps ids from turning negative.
s32 HTTPHandler::nextId()
{
    // listMutex held by the caller.
    if (idCounter == 2147483647) {
        idCounter = 0;
        idWrapped = true;
        say("HTTPHandler: id overflow (this is ok) - checking id of oldest request in list(a low number here would "
            "not be good): " +
            (requestList.empty() ? std::string("none") : std::to_string(requestList.front()->id)));
    } else {
        ++idCounter;
    }
    // Until the first wrap ids only rise and cannot meet an older one. Afterwards a kept request
    // may still hold a low id.
    if (idWrapped) {
        bool clash = true;
        while (clash) {
            clash = false;
            for (const auto& request : requestList)
                if (request->id == idCounter) {
                    // The list has no order by id after a wrap, so each step starts a full new
                    // scan. With 5 and 6 in the list, a counter at 5 moves to 6, then to 7, and
                    // the next scan finds no clash.
                    idCounter = idCounter == 2147483647 ? 0 : idCounter + 1;
                    clash = true;
                    break;
                }
        }
    }
    return idCounter;
}

s32 HTTPHandler::get(const std::string& url, const std::string& userAgent, const std::string& header,
                     bool keepForCollection, HTTPCompletionCallback callback, const std::string& user,
                     const std::string& password, s32 family)
{
    return start("GET", url, std::string(), userAgent, header, keepForCollection, std::move(callback), user,
                 password, family);
}

s32 HTTPHandler::put(const std::string& url, const std::string& body, const std::string& userAgent,
                     const std::string& header, bool keepForCollection, HTTPCompletionCallback callback,
                     const std::string& user, const std::string& password, s32 family)
{
    return start("PUT", url, body, userAgent, header, keepForCollection, std::move(callback), user, password,
                 family);
}

s32 HTTPHandler::post(const std::string& url, const std::string& body, const std::string& userAgent,
                      const std::string& header, bool keepForCollection, HTTPCompletionCallback callback,
                      const std::string& user, const std::string& password, s32 family)
{
    return start("POST", url, body, userAgent, header, keepForCollection, std::move(callback), user, password,
                 family);
}

// Sets up the transfer completely before listing it, so the worker never sees a half-prepared
// request. The returned id is valid at once, even if the transfer fails later.
s32 HTTPHandler::start(const std::string& method, const std::string& url, const std::string& body,
                       const std::string& userAgent, const std::string& header, bool keepForCollection,
                       HTTPCompletionCallback callback, const std::string& user, const std::string& password,
                       s32 family)
{
    auto request = std::make_unique<HTTPRequest>();
    CURL* easy = curlLibrary().easy_init();
    request->easy = easy;
    request->callback = std::move(callback);
    request->keepForCollection = keepForCollection;
    // The body belongs to the request because PUT reads it during the transfer, long after the
    // caller's string may be gone.
    request->body = method == "GET" ? std::string() : body;
    request->maxBytes = limits.maxReplyBytes;

    std::string interfaceName;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        // Copied under the lock, since selectInterface may change the name from another thread.
        interfaceName = activeInterface;
    }
    // Without an easy handle the request is still listed. The worker then finishes it with
    // CURLE_FAILED_INIT, so the caller's callback comes the same way as for other failures.
    if (easy) {
        // The common options.
        if (!caFile.empty()) {
            curlLibrary().easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            // A configured file that is not there is left out, so libcurl keeps its own default
            // certificates instead of failing on the path.
            if (fileExists(caFile))
                curlLibrary().easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        }
        if (!interfaceName.empty())
            curlLibrary().easy_setopt(easy, CURLOPT_INTERFACE, interfaceName.c_str());
        // Any preference other than 6 means IPv4. A family passed by the caller replaces this
        // further down, as the last value set for an option counts.
        curlLibrary().easy_setopt(easy, CURLOPT_IPRESOLVE,
                         preferredFamily == 6 ? static_cast<long>(CURL_IPRESOLVE_V6)
                                              : static_cast<long>(CURL_IPRESOLVE_V4));
        // A transfer slower than this many bytes per second for lowSpeedTime seconds is aborted,
        // which ends a stalled reply before the total time limit does.
        curlLibrary().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimit);
        curlLibrary().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedTime));
        curlLibrary().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
        curlLibrary().easy_setopt(easy, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
        // Keeps libcurl from using signals for its timeouts, which is not suitable in a process
        // with several threads.
        curlLibrary().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curlLibrary().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curlLibrary().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects only to https, and a few of them.
        followRedirectsOnlyToHttps(easy, limits.maxRedirects);
        // Refuses a reply whose announced length is too large before its body is read.
        // writeCallback covers replies that announce no length.
        if (limits.maxReplyBytes > 0)
            curlLibrary().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxReplyBytes));

        if (family != 0) {
            if (family == 4)
                curlLibrary().easy_setopt(easy, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
            else if (family == 6)
                curlLibrary().easy_setopt(easy, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V6));
            // libcurl could otherwise reuse an open connection of the other family. With 4
            // preferred and 6 asked for, the request opens a new connection and closes it
            // afterwards, so that later requests do not pick it up either.
            if (family != preferredFamily) {
                curlLibrary().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
                curlLibrary().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
            }
        }
        curlLibrary().easy_setopt(easy, CURLOPT_URL, url.c_str());
        curlLibrary().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HTTPHandler::writeCallback);
        // The address stays the same when the unique_ptr moves into requestList below, as only the
        // pointer moves.
        curlLibrary().easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
        if (method == "PUT") {
            curlLibrary().easy_setopt(easy, CURLOPT_READFUNCTION, &HTTPHandler::readCallback);
            curlLibrary().easy_setopt(easy, CURLOPT_READDATA, request.get());
            curlLibrary().easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
            curlLibrary().easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            if (!header.empty())
                request->headers = curlLibrary().slist_append(nullptr, header.c_str());
        } else if (method == "POST") {
            curlLibrary().easy_setopt(easy, CURLOPT_POST, 1L);
            // The size has to be set before COPYPOSTFIELDS. libcurl then copies exactly that many
            // bytes, so a body with zero bytes in it is sent whole; without it the copy would end
            // at the first one.
            curlLibrary().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
            curlLibrary().easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request->body.c_str());
            if (!header.empty())
                request->headers = curlLibrary().slist_append(request->headers, header.c_str());
            request->headers = curlLibrary().slist_append(request->headers,
                                                 ("Content-Length: " + std::to_string(request->body.size())).c_str());
            request->headers = curlLibrary().slist_append(request->headers, "Expect: 100-continue");
        } else if (!header.empty()) {
            request->headers = curlLibrary().slist_append(nullptr, header.c_str());
        }
        if (request->headers)
            curlLibrary().easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
        // Both parts are needed; a user name with an empty password sends no credentials.
        if (!user.empty() && !password.empty()) {
            if (mayCarryCredentials(url)) {
                const std::string userPassword = user + ":" + password;
                // libcurl copies string options, so this local string may go out of scope straight
                // after the call.
                curlLibrary().easy_setopt(easy, CURLOPT_USERPWD, userPassword.c_str());
                curlLibrary().easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            } else {
                say("HTTPHandler: credentials are sent only over https; this request goes without them");
            }
        }
        curlLibrary().easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    }

    s32 id;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        // The id is chosen and the request listed under one lock, so two threads starting requests
        // together cannot get the same id.
        id = nextId();
        request->id = id;
        requestList.push_back(std::move(request));
    }
    // The worker hands the transfer to the multi handle on its next pass.
    if (multi)
        curlLibrary().multi_wakeup(static_cast<CURLM*>(multi));
    // Uses the local copy, because request has been moved from and the worker may already have
    // finished and removed the entry.
    return id;
}

// The worker's loop. Each pass takes in new requests, lets libcurl move data, collects what has
// ended and then sleeps until there is work. Callbacks run on this thread, so a slow one holds up
// all transfers.
void HTTPHandler::run()
{
    CURLM* handle = static_cast<CURLM*>(multi);
    while (running) {
        // New transfers: only this thread touches the multi handle.
        std::vector<std::pair<CURL*, int>> finished;
        {
            std::lock_guard<std::mutex> lock(listMutex);
            size_t runningNow = 0;
            // Counts the transfers in progress anew on each pass, so there is no separate counter
            // to keep in step with the list.
            for (const auto& request : requestList)
                if (request->added && !request->done)
                    ++runningNow;
            for (auto& request : requestList) {
                if (request->added || request->done)
                    continue;
                // Set even when the request is dropped just below, so that no later pass picks it
                // up again.
                request->added = true;
                // With a limit of 4 and 3 running, the first new request is added and the second
                // is dropped in the same pass. Dropped requests are not queued; they end with
                // CURLE_AGAIN.
                if (runningNow >= limits.maxRunning) {
                    request->dropped = true;
                    finished.emplace_back(request->easy, static_cast<int>(CURLE_AGAIN));
                } else if (!request->easy || curlLibrary().multi_add_handle(handle, request->easy) != CURLM_OK) {
                    request->dropped = true;
                    finished.emplace_back(request->easy, static_cast<int>(CURLE_FAILED_INIT));
                } else {
                    ++runningNow;
                }
            }
        }
        int stillRunning = 0;
        curlLibrary().multi_perform(handle, &stillRunning);
        int left = 0;
        while (CURLMsg* message = curlLibrary().multi_info_read(handle, &left)) {
            if (message->msg == CURLMSG_DONE) {
                curlLibrary().multi_remove_handle(handle, message->easy_handle);
                finished.emplace_back(message->easy_handle, static_cast<int>(message->data.result));
            } else {
                say("HTTPHandler: unknown curl error occured " + std::to_string(static_cast<int>(message->msg)) +
                    std::to_string(static_cast<int>(message->data.result)));
            }
        }
        // Done after the list lock is released, since handleDone takes the same mutex.
        for (const auto& [easy, result] : finished)
            handleDone(easy, result);
        if (!running)
            break;
        // Sleeps for at most 50 ms, less when a socket is ready or start or the destructor calls
        // multi_wakeup. With the fallback table the call still waits, so the loop does not spin.
        curlLibrary().multi_poll(handle, nullptr, 0, 50, nullptr);
    }
}

// Completes one request: records its outcome under the lock, then calls the callback after the
// lock is released, so the callback may itself start a request or collect this one.
void HTTPHandler::handleDone(void* easyPointer, int result)
{
    CURL* easy = static_cast<CURL*>(easyPointer);
    HTTPCompletionCallback callback;
    std::string text;
    s32 id = 0;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        auto found = std::find_if(requestList.begin(), requestList.end(),
                                  [easy](const auto& request) { return request->easy == easy; });
        if (found == requestList.end()) {
            say("HTTPHandler error: a request completed with no corresponding requestList entry");
            return;
        }
        HTTPRequest& request = **found;
        // Stays 0 when no HTTP answer arrived, for example after a failed connection.
        long httpCode = 0;
        if (easy)
            curlLibrary().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpCode);
        request.httpCode = static_cast<s32>(httpCode);
        if (request.dropped && result == CURLE_AGAIN)
            say("HTTPHandler: too many transfers at once: a request was dropped");
        if (request.overCap) {
            // The part received before the limit is thrown away, so the callback and getResponse
            // see an empty text and not a cut-off reply.
            say("HTTPHandler: a reply over " + std::to_string(request.maxBytes) + " bytes was refused");
            request.response.clear();
        }
        if (request.keepForCollection)
            request.resultCode = result;
        if (request.headers)
            curlLibrary().slist_free_all(request.headers);
        request.headers = nullptr;
        if (request.resultCode != 0)
            say("HTTPHandler: Warning: CURL reports an error (code " + std::to_string(request.resultCode) +
                "): " + curlLibrary().easy_strerror(static_cast<CURLcode>(request.resultCode)));
        if (request.callback) {
            callback = request.callback;
            // Copied and not moved, because a kept request must still have its response for
            // getResponse. The callback is copied as well, since the entry may be erased before
            // the call.
            text = request.response;
            id = request.id;
        }
        // Comes before the callback, so that a callback of a kept request can already call
        // getResponse with the id.
        request.done = true;
        if (!request.keepForCollection) {
            releaseRequest(request);
            requestList.erase(found);
        }
    }
    if (callback)
        callback(text, id);
}

// Hands out a response once: the entry is removed with it, and a second call with the same id gets
// the error text. Errors come back as ordinary text, so a caller should ask isSuccess first.
std::string HTTPHandler::getResponse(s32 id)
{
    std::lock_guard<std::mutex> lock(listMutex);
    auto found =
        std::find_if(requestList.begin(), requestList.end(), [id](const auto& request) { return request->id == id; });
    if (found == requestList.end()) {
        const std::string text = "An error occured in getResponse(): the request couldnt be found in the request list";
        say(text);
        return text;
    }
    if (!(*found)->done) {
        const std::string text = "An error occured in getResponse(): there wasnt a response yet";
        say(text);
        return text;
    }
    // The text is moved out before the erase, which destroys the request.
    std::string text = std::move((*found)->response);
    releaseRequest(**found);
    requestList.erase(found);
    return text;
}

// Needs a finished transfer, a status from 200 to 299 and no libcurl error. False therefore also
// covers a request still running and an id not in the list.
bool HTTPHandler::isSuccess(s32 id)
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (const auto& request : requestList)
        if (request->id == id)
            return request->done && request->httpCode >= 200 && request->httpCode < 300 &&
                   request->resultCode == 0;
    return false;
}

// Gives -1 for an id not in the list, and 0 while no status has been recorded.
s32 HTTPHandler::getHttpCode(s32 id)
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (const auto& request : requestList)
        if (request->id == id)
            return request->httpCode;
    return -1;
}

s32 HTTPHandler::getResultCode(s32 id)
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (const auto& request : requestList)
        if (request->id == id)
            return request->resultCode;
    // An unknown id gives 0 just like a transfer without error, so this value alone does not prove
    // success.
    return 0;
}

// Chooses the network interface for requests started from now on; those already started keep
// theirs. When both names are set, the IPv6 one wins only if IPv6 is the preferred family.
void HTTPHandler::selectInterface()
{
    std::lock_guard<std::mutex> lock(listMutex);
    activeInterface.clear();
    if (!ipv4Interface.empty())
        activeInterface = ipv4Interface;
    if (!ipv6Interface.empty() && preferredFamily == 6)
        activeInterface = ipv6Interface;
}

// Counts finished requests that wait for collection as well as waiting and running ones.
size_t HTTPHandler::listedRequests()
{
    std::lock_guard<std::mutex> lock(listMutex);
    return requestList.size();
}
