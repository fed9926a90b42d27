/*
 * Drives HTTPHandler against a scripted local service and checks what a caller gets back. A test
 * sets the service's rules, starts a request, waits with eventually until the callback has noted
 * the reply, and then asks the handler about the request by its id. The handler's output goes to
 * collectLine, and takeLines fetches it for the checks on log text. Short limits keep the hanging
 * and oversized replies from holding up the run.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <string>

#include "WebTestSupport.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/HTTPHandler.h"

using namespace orvtest;
using namespace webtest;

namespace {

// Notes the one reply of a request, so that the test can wait for it while the callback may come
// from another thread.
struct Completion
{
    std::mutex mutex;
    std::string text;
    int id = 0;
    std::atomic<bool> done{false};
    HTTPCompletionCallback callback()
    {
        // The lambda keeps a pointer to this object, which therefore has to outlive the request's
        // callback.
        return [this](const std::string& reply, s32 requestId) {
            std::lock_guard<std::mutex> lock(mutex);
            text = reply;
            id = requestId;
            // Set last: once a test sees done, text and id are already written and can be read
            // without the lock.
            done = true;
        };
    }
};

// Three seconds end the hanging cases soon, and 64 * 1024 = 65536 bytes lies below the 100000 byte
// replies used to break the cap.
HTTPLimits shortLimits()
{
    HTTPLimits limits;
    limits.totalTimeoutSeconds = 3;
    limits.connectTimeoutSeconds = 3;
    limits.maxReplyBytes = 64 * 1024;
    return limits;
}

struct HandlerCase : ::testing::Test
{
    // The order of these members matters. The service is built from the folder's path, and as
    // members are destroyed in reverse, the handler ends its requests before the service and the
    // folder go.
    TempDir dir;
    ScriptedWebService service{dir.path()};
    HTTPHandler handler{"", 10, shortLimits()};
    HandlerCase()
    {
        // Drops lines left by an earlier test, so that the log checks see only this one's.
        takeLines();
        handler.output = collectLine;
    }
};

} // namespace

TEST_F(HandlerCase, KeptRequestIsListedUntilCollectedAndIdsRise)
{
    service.setRules(R"([{"path": "/a", "body": "first"}, {"path": "/b", "status": 204}])");
    Completion first, second;
    const s32 a = handler.get(service.baseUrl() + "/a", "agent", "", true, first.callback(), "", "", 0);
    const s32 b = handler.get(service.baseUrl() + "/b", "agent", "", false, second.callback(), "", "", 0);
    EXPECT_EQ(a + 1, b);
    ASSERT_TRUE(eventually([&] { return first.done && second.done; }));
    EXPECT_EQ(first.text, "first");
    EXPECT_EQ(first.id, a);
    EXPECT_TRUE(handler.isSuccess(a));
    EXPECT_EQ(handler.getHttpCode(a), 200);
    // The request not kept is gone at once.
    EXPECT_EQ(handler.getHttpCode(b), -1);
    EXPECT_FALSE(handler.isSuccess(b));
    // Collecting hands out the text once and takes the request off the list. The second call
    // therefore gets an error sentence in place of a reply, and the list ends up empty.
    EXPECT_EQ(handler.getResponse(a), "first");
    EXPECT_EQ(handler.getResponse(a),
              "An error occured in getResponse(): the request couldnt be found in the request list");
    EXPECT_EQ(handler.listedRequests(), 0u);
}

TEST_F(HandlerCase, UnfinishedKeptRequestStaysListed)
{
    service.setRules(R"([{"path": "/slow", "hang": true}])");
    const s32 id = handler.get(service.baseUrl() + "/slow", "agent", "", true, nullptr, "", "", 0);
    // Asking too early also yields a sentence, but the request stays listed and can be collected
    // later. A caller cannot tell such a sentence from a body by type, only by asking isSuccess or
    // the code first.
    EXPECT_EQ(handler.getResponse(id), "An error occured in getResponse(): there wasnt a response yet");
    EXPECT_EQ(handler.listedRequests(), 1u);
    EXPECT_FALSE(handler.isSuccess(id));
}

// Hostile replies: each transfer ends with an error and an empty text, within
// the handler's bounds; the process goes on.
TEST_F(HandlerCase, HostileRepliesEndInBoundedFailures)
{
    struct Case
    {
        const char* name;
        const char* rule;
        int expectedCode;
        // Nothing of the body is handed on (a slow drip hands on what arrived).
        bool emptyText = true;
    };
    // A length announced too large is refused before the body is read, while without one the write
    // is refused once the cap is passed, hence two different codes. The drip body has 8 bytes, so
    // at one a second it cannot finish within the 3 second limit. The redirect fails on its
    // scheme, not on the connection.
    const Case cases[] = {
        // 100 KB against a 64 KB cap (announced by its length).
        {"over the cap", R"({"path": "/x", "body": "0123456789", "repeat": 10000})", CURLE_FILESIZE_EXCEEDED},
        // The same without a length: the cap holds while the body streams in.
        {"over the cap, no length", R"({"path": "/x", "body": "0123456789", "repeat": 10000, "nolength": true})",
         CURLE_WRITE_ERROR},
        {"one byte a second", R"({"path": "/x", "body": "{\"a\": 1}", "drip": 1})", CURLE_OPERATION_TIMEDOUT,
         false},
        {"never answers", R"({"path": "/x", "hang": true})", CURLE_OPERATION_TIMEDOUT},
        {"redirect to http", R"({"path": "/x", "status": 302, "location": "http://127.0.0.1:9/plain"})",
         CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setRules(std::string("[") + c.rule + "]");
        Completion done;
        const s32 id = handler.get(service.baseUrl() + "/x", "agent", "", true, done.callback(), "", "", 0);
        ASSERT_TRUE(eventually([&] { return done.done.load(); }));
        EXPECT_EQ(handler.getResultCode(id), c.expectedCode);
        EXPECT_FALSE(handler.isSuccess(id));
        if (c.emptyText)
            EXPECT_EQ(done.text, "");
        // Takes the finished request off the list before the next case.
        handler.getResponse(id);
    }
}

TEST_F(HandlerCase, CredentialsTravelOnlyOverHttps)
{
    service.setRules(R"([{"path": "/me", "body": "{}"}])");
    Completion done;
    // The request itself still goes out and is answered; only the user and password are held back,
    // with a line in the log.
    handler.get(service.baseUrl() + "/me", "agent", "", false, done.callback(), "user", "secret-password", 0);
    ASSERT_TRUE(eventually([&] { return done.done.load(); }));
    const auto seen = service.requestsTo("/me");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].authorization);
    // Fetched once and kept, because both checks below must look at the same lines.
    const auto lines = takeLines();
    EXPECT_TRUE(anyLineContains(lines, "credentials are sent only over https"));
    EXPECT_FALSE(anyLineContains(lines, "secret-password"));
    EXPECT_TRUE(mayCarryCredentials("https://api.example/v1"));
    // Loopback is no exception here, although isAllowedServiceUrl accepts plain http to it.
    EXPECT_FALSE(mayCarryCredentials("http://127.0.0.1:80/v1"));
}

TEST_F(HandlerCase, PostAndPutCarryTheirBodiesAndHeader)
{
    service.setRules(R"([{"path": "/p", "body": "{}"}])");
    Completion post, put;
    handler.post(service.baseUrl() + "/p", "{}", "agent", "Content-Type: application/json", false, post.callback(),
                 "", "", 0);
    // Waiting for the POST before starting the PUT fixes the order in which the service sees them,
    // which seen[0] and seen[1] rely on.
    ASSERT_TRUE(eventually([&] { return post.done.load(); }));
    // The explicit length keeps the zero byte in the string. A body sent as a C string would
    // arrive as "a" alone.
    handler.put(service.baseUrl() + "/p", std::string("a\0b", 3), "agent", "Content-Type: application/json", false,
                put.callback(), "", "", 0);
    ASSERT_TRUE(eventually([&] { return put.done.load(); }));
    const auto seen = service.requestsTo("/p");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "{}");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].body, std::string("a\0b", 3));
}

TEST(HTTPHandler, DestructionDropsUncollectedRequestsWithoutCallbacks)
{
    TempDir dir;
    ScriptedWebService service(dir.path());
    service.setRules(R"([{"path": "/k", "body": "kept"}, {"path": "/h", "hang": true}])");
    std::atomic<int> calls{0};
    takeLines();
    {
        // The inner block destroys the handler while the service still runs and the counter still
        // exists, so a late callback would be counted.
        HTTPHandler handler("", 10, shortLimits());
        handler.output = collectLine;
        Completion first;
        const s32 id = handler.get(service.baseUrl() + "/k", "agent", "", true, first.callback(), "", "", 0);
        ASSERT_TRUE(eventually([&] { return first.done.load(); }));
        (void)id;
        handler.get(service.baseUrl() + "/h", "agent", "", true, [&](const std::string&, s32) { ++calls; }, "", "",
                    0);
        handler.get(service.baseUrl() + "/h", "agent", "", true, [&](const std::string&, s32) { ++calls; }, "", "",
                    0);
        EXPECT_EQ(getHTTPHandler(), &handler);
    }
    EXPECT_EQ(getHTTPHandler(), nullptr);
    // The two hanging requests were dropped without a call. The 3 in the log line below is these
    // two plus the finished one that was not collected.
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(anyLineContains(takeLines(), "HTTPHandler destruction: the number of outstanding requests is: 3"));
}

TEST(HTTPHandler, TransfersBeyondTheLimitEndAtOnce)
{
    TempDir dir;
    ScriptedWebService service(dir.path());
    service.setRules(R"([{"path": "/h", "hang": true}])");
    HTTPLimits limits = shortLimits();
    limits.maxRunning = 2;
    HTTPHandler handler("", 10, limits);
    handler.output = collectLine;
    takeLines();
    std::atomic<int> ended{0};
    std::vector<s32> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(handler.get(service.baseUrl() + "/h", "agent", "", true,
                                  [&](const std::string&, s32) { ++ended; }, "", "", 0));
    // The third is dropped while the first two still wait for the service.
    ASSERT_TRUE(eventually([&] { return ended.load() >= 1; }));
    // The dropped request still gets an id, a callback and a result of its own. The 0 of the first
    // request means only that it has no error yet, as it is still running.
    EXPECT_EQ(handler.getResultCode(ids[2]), CURLE_AGAIN);
    EXPECT_EQ(handler.getResultCode(ids[0]), 0);
    EXPECT_TRUE(anyLineContains(takeLines(), "too many transfers at once"));
}
