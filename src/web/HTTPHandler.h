#pragma once
// The asynchronous HTTP transport of the web API client: every request is a
// libcurl transfer inside one multi handle that a single worker thread
// drives. A caller starts a GET, PUT or POST and gets an id back at once;
// when the transfer ends the worker calls the completion callback with the
// reply text and the id. A request kept for collection stays listed, done,
// until getResponse releases it.
//
// Every transfer is bounded: the reply body is capped, and a connect
// time-out, a total time-out and a low-speed rule end a silent or dripping
// peer. Redirects are followed only to https; credentials go only to https
// addresses (or to this machine's loopback service).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CoreTypes.h"

using HTTPCompletionCallback = std::function<void(const std::string& text, s32 id)>;

// 30 seconds for a whole transfer. Test-only: ORV_WEB_TIMEOUT_SECONDS (1 to
// 3600), read once, gives the end-to-end tests that wait out a service that
// never answers a shorter one.
long defaultWebTimeoutSeconds();

struct HTTPLimits
{
    // Largest reply body taken; a longer one ends the transfer with an error.
    long long maxReplyBytes = 4 * 1024 * 1024;
    long connectTimeoutSeconds = 10;
    // Whole transfer, from start to the last byte.
    long totalTimeoutSeconds = defaultWebTimeoutSeconds();
    // Bytes per second below which a transfer is abandoned after lowSpeedTime.
    long lowSpeedLimit = 4000;
    long maxRedirects = 3;
    // Transfers running at once; a request beyond them ends at once with an
    // error (CURLE_AGAIN) instead of piling up.
    size_t maxRunning = 64;
};

struct HTTPRequest;

class HTTPHandler
{
public:
    HTTPHandler(const std::string& caFile, s32 lowSpeedTime, const HTTPLimits& limits = HTTPLimits());
    ~HTTPHandler();
    HTTPHandler(const HTTPHandler&) = delete;
    HTTPHandler& operator=(const HTTPHandler&) = delete;

    s32 get(const std::string& url, const std::string& userAgent, const std::string& header, bool keepForCollection,
            HTTPCompletionCallback callback, const std::string& user, const std::string& password, s32 family);
    s32 put(const std::string& url, const std::string& body, const std::string& userAgent, const std::string& header,
            bool keepForCollection, HTTPCompletionCallback callback, const std::string& user,
            const std::string& password, s32 family);
    s32 post(const std::string& url, const std::string& body, const std::string& userAgent, const std::string& header,
             bool keepForCollection, HTTPCompletionCallback callback, const std::string& user,
             const std::string& password, s32 family);

    // The text of a finished kept request, which is then released.
    std::string getResponse(s32 id);
    bool isSuccess(s32 id);
    // The HTTP status of a listed request, -1 when none has the id.
    s32 getHttpCode(s32 id);
    // libcurl's result code of a finished kept request, 0 when none has the id.
    s32 getResultCode(s32 id);
    void selectInterface();

    // Requests listed now (running, or finished and kept uncollected).
    size_t listedRequests();

    std::string ipv4Interface;
    std::string ipv6Interface;
    u16 preferredFamily = 0;
    std::string caFile;
    s32 lowSpeedTime = 10;
    HTTPLimits limits;

    // Where the handler's lines go (any thread); the console's print queue by default.
    void (*output)(const char* text);

    static size_t writeCallback(char* data, size_t size, size_t count, void* request);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* request);

private:
    s32 start(const std::string& method, const std::string& url, const std::string& body,
              const std::string& userAgent, const std::string& header, bool keepForCollection,
              HTTPCompletionCallback callback, const std::string& user, const std::string& password, s32 family);
    s32 nextId();
    void run();
    void handleDone(void* easy, int result);
    void say(const std::string& text) const;

    void* multi = nullptr;
    std::mutex multiMutex;
    std::mutex listMutex;
    std::vector<std::unique_ptr<HTTPRequest>> requestList;
    std::string activeInterface;
    s32 idCounter = 0;
    bool idWrapped = false;
    std::atomic<bool> running{false};
    std::thread worker;
};

// True when credentials may travel to this address: https, or http to this
// machine's loopback interface.
bool mayCarryCredentials(const std::string& url);

// The handler while it exists, else null.
HTTPHandler* getHTTPHandler();
