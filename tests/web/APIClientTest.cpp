/*
 * Tests the web API client on two levels. The text and JSON readers are called directly with
 * hand-written input, while the client itself talks through an HTTPHandler to a ScriptedWebService
 * whose rules decide the replies. A typical client test sets the rules, starts a request, waits
 * for its id and takes the typed record out of the client's table; where there is a callback or no
 * id to wait on, it polls with eventually. Lines printed by handler and client go to collectLine
 * and are read back with takeLines.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "WebTestSupport.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/JsonReply.h"

using namespace orvtest;
using namespace webtest;

namespace {

// Five seconds bound both the connection and the whole request, so a reply that never comes fails
// a test soon instead of holding up the run.
HTTPLimits testLimits()
{
    HTTPLimits limits;
    limits.totalTimeoutSeconds = 5;
    limits.connectTimeoutSeconds = 5;
    return limits;
}

// Members are destroyed in reverse order: the client first, then the handler it was built on, then
// the service and its directory. Keep this order when adding members, or the client would outlive
// its transport.
struct ClientCase : ::testing::Test
{
    TempDir dir;
    ScriptedWebService service{dir.path()};
    HTTPHandler handler{"", 10, testLimits()};
    std::unique_ptr<APIClient> client;
    ClientCase()
    {
        // Takes away lines left by earlier tests, so that a later anyLineContains judges this test
        // alone.
        takeLines();
        handler.output = collectLine;
        client = std::make_unique<APIClient>(handler, service.baseUrl(), "", 3850);
        client->output = collectLine;
    }
    // Runs a request without a callback and takes its record.
    template <typename Record>
    Record wait(s32 id)
    {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
        // failed wait takeResponse still returns a record; for an unknown id it is the 404 record
        // checked in FailedConnectionAndUnknownIds.
        EXPECT_TRUE(client->waitForRequest(id));
        return client->takeResponse<Record>(id);
    }
};

// For text that the test needs to be valid JSON: a parse failure is reported with the text, and
// the test goes on with whatever value was left.
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(parseJsonReply(text, value)) << text;
    return value;
}

} // namespace

TEST(APIClientText, PercentEncodingCutsAndAddresses)
{
    EXPECT_EQ(percentEncode("Abc-1.2_~"), "Abc-1.2_~");
    EXPECT_EQ(percentEncode("a/b?c%d"), "a%2Fb%3Fc%25d");
    // Dots are normally left as they are, but a segment that is nothing except ".." would mean the
    // parent directory in a path, so here they are encoded. Inside a longer name, as in the next
    // check, they have no such meaning and stay.
    EXPECT_EQ(percentEncode(".."), "%2E%2E");
    EXPECT_EQ(percentEncode("a..b"), "a..b");
    EXPECT_EQ(percentEncode("x y#"), "x%20y%23");
    EXPECT_EQ(percentEncode("\xC3\xA9"), "%C3%A9");
    // "é" is two bytes: a cut in its middle keeps neither.
    EXPECT_EQ(cutUtf8("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cutUtf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
    // The first character takes four bytes, so a cut at 2 falls inside it and nothing remains; the
    // z behind it does not move up.
    EXPECT_EQ(cutUtf8("\xF0\x9F\x98\x80z", 2), "");
    struct Address
    {
        const char* text;
        bool quad;
    };
    // The form is strict: besides a part above 255, a leading zero, a blank, a sign, a trailing
    // slash and a missing or extra part are refused too.
    const Address addresses[] = {{"203.0.113.7", true},  {"0.0.0.0", true},     {"255.255.255.255", true},
                                 {"256.1.1.1", false},   {"1.2.3", false},      {"1.2.3.4.5", false},
                                 {"01.2.3.4", false},    {" 1.2.3.4", false},   {"1.2.3.4/", false},
                                 {"../../x", false},     {"", false},           {"1.2.3.-4", false}};
    for (const Address& a : addresses)
        EXPECT_EQ(isDottedQuad(a.text), a.quad) << a.text;
}

TEST(APIClientJson, DepthLimitAndWrongTypesNeverThrow)
{
    Json::Value value;
    // Nesting this deep must come back as a plain false with a null value, not as an exception or
    // an exhausted stack. Exactly kMaxJsonDepth levels are still accepted, so the limit is
    // inclusive.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string error;
    EXPECT_FALSE(parseJsonReply(deep, value, &error));
    EXPECT_TRUE(value.isNull());
    EXPECT_TRUE(parseJsonReply(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), value));
    EXPECT_FALSE(parseJsonReply("{\"a\": 1} trailing", value));
    EXPECT_FALSE(parseJsonReply("", value));

    // Wrong types read as defaults.
    APIPlayerInfoResponse record;
    readPlayerInfoReply(parsed(R"({"playerInfo": {"username": "ann", "role": "admin", "rating": [1],
                                   "regUnixTime": {"x": 1}, "banned": "yes", "banReason": 5}})"),
                        record);
    EXPECT_EQ(record.username, "ann");
    EXPECT_EQ(record.role, 0);
    EXPECT_EQ(record.rating, 0.0);
    EXPECT_EQ(record.regUnixTime, 0u);
    // This flag is read loosely: the text "yes" sets it, while the number and text fields of a
    // wrong type fall back to 0 or an empty string. The gold flag below is stricter and ignores
    // text.
    EXPECT_TRUE(record.banned);
    EXPECT_EQ(record.banReason, "");
    // A username that is no text: nothing is read.
    APIPlayerInfoResponse untouched;
    readPlayerInfoReply(parsed(R"({"playerInfo": {"username": 7, "active": true}})"), untouched);
    EXPECT_FALSE(untouched.active);

    APIServerList list;
    readServerListReply(parsed(R"({"serverList": [1, "x", {"name": ["a"], "port": "80", "maxPlayers": 70000,
                                    "playerList": [1, "bob", null]}]})"),
                        list);
    // Of the three entries only the object becomes a server; the number and the string are skipped
    // without spoiling the rest of the list. The same goes for its playerList, where only "bob" is
    // text.
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.servers[0].name, "");
    EXPECT_EQ(list.servers[0].port, 0);
    // The value is cut to its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(list.servers[0].maxPlayers, 4464);
    ASSERT_EQ(list.servers[0].playerList.size(), 1u);
    EXPECT_EQ(list.servers[0].playerList[0], "bob");
}

// A reply parsed in one piece holds at most kMaxJsonValues values (a tree
// of a few megabytes of "0," would be hundreds of megabytes); a server list
// is read apart from the rest of its reply, one server at a time, so a list
// of 1.39 million entries keeps the bound and counts the rest.
TEST(APIClientJson, AReplyBeyondTheValueBoundIsRefusedAndAServerListIsReadOneEntryAtATime)
{
    // The array and its numbers: exactly the bound, then one more.
    std::string atBound = "[0";
    // Counting starts at 2 because the array itself and its first 0 are already two values. With a
    // bound of 100000 the loop adds 99998 numbers, which makes 99999 elements plus the array,
    // hence the expected size of kMaxJsonValues - 1.
    for (size_t i = 2; i < kMaxJsonValues; ++i)
        atBound += ",0";
    Json::Value value;
    std::string error;
    EXPECT_TRUE(parseJsonReply(atBound + "]", value, &error)) << error;
    EXPECT_EQ(value.size(), kMaxJsonValues - 1);
    EXPECT_FALSE(parseJsonReply(atBound + ",0]", value, &error));
    EXPECT_TRUE(value.isNull());
    EXPECT_NE(error.find("more than 100000 values"), std::string::npos) << error;
    // Also when the extra value comes last in an object.
    EXPECT_FALSE(parseJsonReply("{\"a\": " + atBound + "], \"b\": {}}", value));

    const size_t entries = 1390000;
    std::string reply = "{\"statusCode\": 200, \"serverList\": [{\"name\": \"first\", \"port\": 7}";
    // Each further entry adds the three bytes ",{}", about 4.2 million in all, so the text is
    // allocated once.
    reply.reserve(entries * 3 + 64);
    for (size_t i = 1; i < entries; ++i)
        reply += ",{}";
    reply += "], \"tail\": 1}";
    JsonSpan list;
    ASSERT_TRUE(parseJsonReplyApartFrom(reply, "serverList", value, list, &error)) << error;
    EXPECT_EQ(jsonInteger(jsonMember(value, "statusCode")), 200);
    EXPECT_EQ(jsonInteger(jsonMember(value, "tail")), 1);
    // An empty array stands in for the list in the parsed value. The entries stay behind in the
    // reply text, which is why readServerListReply is given that text as well.
    EXPECT_TRUE(jsonMember(value, "serverList").isArray());
    EXPECT_EQ(jsonMember(value, "serverList").size(), 0u);
    APIServerList servers;
    readServerListReply(value, reply, servers);
    ASSERT_EQ(servers.servers.size(), kMaxListedServers);
    EXPECT_EQ(servers.servers[0].name, "first");
    EXPECT_EQ(servers.servers[0].port, 7);
    // Entries past kMaxListedServers are not stored but still counted, so kept and counted
    // together give the full 1390000.
    EXPECT_EQ(servers.beyondBound, entries - kMaxListedServers);
    // Read in one piece, the same reply is refused.
    EXPECT_FALSE(parseJsonReply(reply, value));
}

// Where the list lies and what its elements are: the last member of the
// name (as the parser keeps it), its name escaped or not, strings holding
// brackets and quotes, comments and a trailing comma; nothing for a text
// that is no object, a last member that is no array, or bad JSON.
TEST(APIClientJson, TheListMemberAndItsElementsAreFoundAsTheParserReadsThem)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> elements; // empty: no list found
    };
    const Case cases[] = {
        {R"({"serverList": [1, "a]\"", {"x": [2]}, []]})", {"1", R"("a]\"")", R"({"x": [2]})", "[]"}},
        {R"({"serverList": [1], "other": 2, "serverList": [3, 4]})", {"3", "4"}},
        {R"({"server\u004cist": [5]})", {"5"}},
        {"{ /* note */ \"serverList\" : [ 6 , // the last\n 7 , ] }", {"6", "7"}},
        {R"({"serverList": [8], "serverList": {}})", {}},
        {R"({"serverList": [9]} trailing)", {}},
        {R"({"serverList": [9)", {}},
        {R"([{"serverList": [1]}])", {}},
        {R"({"serverlist": [1]})", {}},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const JsonSpan list = findJsonArrayMember(text, "serverList");
        std::vector<std::string> seen;
        forEachJsonElement(text, list, [&](std::string_view element) { seen.emplace_back(element); });
        EXPECT_EQ(seen, c.elements) << text;
        // A list that was not found is an empty span, and walking it calls back zero times, so
        // callers need no check of their own before the loop.
        EXPECT_EQ(list.empty(), c.elements.empty()) << text;
    }
}

TEST(APIClientJson, PlayerInfoAndBanFlagsReaders)
{
    APIPlayerInfoResponse info;
    readPlayerInfoReply(parsed(R"({"playerInfoPrivate": {"username": "Bo", "banned": true, "banReason": "grief",
        "banExpiration": "never", "role": 70000, "regUnixTime": 12, "termsAccepted": true}})"),
                        info);
    EXPECT_EQ(info.username, "Bo");
    EXPECT_EQ(info.banReason, "grief");
    EXPECT_EQ(info.banExpiration, "never");
    // Cut to 16 bits like maxPlayers above: 70000 becomes 4464.
    EXPECT_EQ(info.role, 4464);
    EXPECT_EQ(info.regUnixTime, 12u);
    EXPECT_TRUE(info.termsAccepted);
    // The record may lie under either member; when a reply has both, playerInfo wins.
    APIPlayerInfoResponse both;
    readPlayerInfoReply(parsed(R"({"playerInfo": {"username": "one"}, "playerInfoPrivate": {"username": "two"}})"),
                        both);
    EXPECT_EQ(both.username, "one");

    APIBanFlagsResponse flags;
    // Flags are accepted as an array or as an object, of which the values count and not the keys:
    // {"a": "x"} gives "x". Repeats fall together in the set, and the 3 is dropped because it is
    // no text.
    readBanFlagsReply(parsed(R"({"current": ["griefer", "griefer", "abuser", 3], "all": {"a": "x"}})"), flags);
    EXPECT_EQ(flags.current, (std::set<std::string>{"abuser", "griefer"}));
    EXPECT_EQ(flags.all, (std::set<std::string>{"x"}));
}

// The account's gold flag, support tier and old-gold flag, and replies that
// lie about them: only true (or a number other than 0) sets a flag, and only
// a whole number of 0 to 255 is a tier.
TEST(APIClientJson, GoldSupportTierAndOldGoldOfAnAccount)
{
    struct Case
    {
        const char* fields;
        bool gold;
        s16 tier;
        bool oldGold;
    };
    // A tier out of range becomes 0 and is not cut to its low bits as role is: 70000 would
    // otherwise give 4464, and 256 or 18446744073709551615 could wrap into something that looks
    // valid. 4.0 passes as a whole number and 2.5 does not. The huge 1e300 leaves gold unset
    // although it is not 0.
    const Case cases[] = {
        {R"("gold": true, "supportTier": 3, "old_gold": true)", true, 3, true},
        {R"("gold": 1, "supportTier": 4.0, "old_gold": 0)", true, 4, false},
        {R"("supportTier": 255)", false, 255, false},
        {"", false, 0, false},
        {R"("gold": "yes", "supportTier": "3", "old_gold": "true")", false, 0, false},
        {R"("gold": "false", "supportTier": 2.5, "old_gold": [true])", false, 0, false},
        {R"("gold": {"a": 1}, "supportTier": 256, "old_gold": null)", false, 0, false},
        {R"("supportTier": 70000)", false, 0, false},
        {R"("supportTier": -1)", false, 0, false},
        {R"("supportTier": 18446744073709551615)", false, 0, false},
        {R"("supportTier": 1e300, "gold": 1e300)", false, 0, false},
        {R"("supportTier": [2], "gold": false, "old_gold": false)", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The comma is added only when there are fields, since one directly before the closing
        // brace would make the body invalid.
        std::string body = std::string(R"({"playerInfo": {"username": "ann")") + (*c.fields ? ", " : "") + c.fields + "}}";
        APIPlayerInfoResponse record;
        readPlayerInfoReply(parsed(body), record);
        EXPECT_EQ(record.username, "ann");
        EXPECT_EQ(record.gold, c.gold);
        EXPECT_EQ(record.supportTier, c.tier);
        EXPECT_EQ(record.oldGold, c.oldGold);
        // The compact record is built from the full one, so a field that its constructor forgets
        // to copy is caught here.
        const APIPlayerInfo compact(record);
        EXPECT_EQ(compact.gold, c.gold);
        EXPECT_EQ(compact.supportTier, c.tier);
        EXPECT_EQ(compact.oldGold, c.oldGold);
    }
}

TEST_F(ClientCase, StatusParseOfReplies)
{
    struct Case
    {
        const char* rule;
        int httpCode;
        int subCode;
        const char* message;
        bool success;
    };
    // Without a usable sub code, a failing status gets 10000 plus the code: 503 gives 10503, and
    // the 7 sent with 404 is replaced by 10404, while 10913 is kept. A statusCode in the body
    // overrides the HTTP status in httpCode, but success still follows the HTTP status, so 200
    // with 403 inside is a success with code 403. A body that is no object gives sub code 1.
    const Case cases[] = {
        {R"({"status": 200, "body": "{}"})", 200, 0, "no status message received", true},
        {R"({"status": 503, "body": "{}"})", 503, 10503, "The Qel API server reports being down for maintenance",
         false},
        {R"({"status": 503, "body": "{\"statusMessage\": \"later\"}"})", 503, 10503, "later", false},
        {R"({"status": 404, "body": "{\"statusSubCode\": 7}"})", 404, 10404, "no status message received", false},
        {R"({"status": 409, "body": "{\"statusSubCode\": 10913}"})", 409, 10913, "no status message received",
         false},
        {R"({"status": 200, "body": "{\"statusCode\": 403}"})", 403, 10403, "no status message received", true},
        {R"({"status": 200, "body": "[1, 2]"})", 200, 1, "response object not found or missing", true},
        {R"({"status": 200, "body": "{\"statusCode\": \"x\", \"statusMessage\": 5}"})", 200, 0,
         "no status message received", true},
        {R"({"status": 200, "deep": 100000})", 200, 0, "no status message received", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The rule names no path, so it answers whatever the client asks for, and it replaces the
        // rule of the case before.
        service.setRules(std::string("[") + c.rule + "]");
        const auto record = wait<APIPlayerInfoResponse>(client->getPlayerInfo("ann", 5, nullptr));
        EXPECT_EQ(record.httpCode, c.httpCode);
        EXPECT_EQ(record.statusSubCode, c.subCode);
        EXPECT_EQ(record.statusMessage, c.message);
        EXPECT_EQ(record.success, c.success);
        EXPECT_EQ(record.userData, 5u);
    }
    // The line can come only from the last case, since the bodies written out in the others are
    // all readable JSON.
    EXPECT_TRUE(anyLineContains(takeLines(), "APIClient: a reply that is no readable JSON was refused"));
    // Taking a record also removes it from the client's table, so nothing may be left after the
    // loop.
    EXPECT_EQ(client->tableSize(), 0u);
}

TEST_F(ClientCase, FailedConnectionAndUnknownIds)
{
    HTTPHandler other("", 10, testLimits());
    other.output = collectLine;
    // A port nothing listens on: the service's own port once it is gone is
    // not reliable, so ask the discard port of the loopback address.
    APIClient dead(other, "http://127.0.0.1:9", "", 3850);
    dead.output = collectLine;
    const s32 id = dead.getPlayerInfo("ann", 0, nullptr);
    ASSERT_TRUE(dead.waitForRequest(id));
    const auto record = dead.takeResponse<APIPlayerInfoResponse>(id);
    // Without any HTTP reply the code stays 0 and the sub code is -1; the reason for the failure
    // is in curlCode. This differs from an unknown id below, which gets a made-up 404 and sub code
    // 1.
    EXPECT_EQ(record.httpCode, 0);
    EXPECT_NE(record.curlCode, 0);
    EXPECT_EQ(record.statusSubCode, -1);
    EXPECT_EQ(record.statusMessage, "no status message received");

    EXPECT_FALSE(client->waitForRequest(12345));
    // Taking a record that does not exist still returns one, marked by requestId -1, so a caller
    // can read its fields without a check beforehand.
    const auto missing = client->takeResponse<APIBoolResponse>(12345);
    EXPECT_EQ(missing.requestId, -1);
    EXPECT_EQ(missing.httpCode, 404);
    EXPECT_EQ(missing.statusSubCode, 1);
    EXPECT_EQ(missing.statusMessage, "response object not found or missing");
}

TEST_F(ClientCase, NamesAndTokensStayOnePathSegment)
{
    service.setRules(R"([{"path": "*", "body": "{}"}])");
    const char* const names[] = {"a/b", "..", "x?y=1", "100%", "é ö"};
    for (const char* name : names) {
        wait<APIBoolResponse>(client->getPlayerTokenStatus(name, "t/../k?%", 0, nullptr));
        wait<APIBanFlagsResponse>(client->getPlayerBanFlags(name, 0, nullptr));
    }
    // Each request was waited for before the next began, so the order is fixed: name i has its
    // token request at 2 * i and its ban flags at 2 * i + 1. For example, "100%" is name 3, with
    // its ban flags at 7.
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0].path, "/v1/player/a%2Fb/token/t%2F..%2Fk%3F%25");
    EXPECT_EQ(seen[1].path, "/v1/player/a%2Fb/banflags");
    EXPECT_EQ(seen[3].path, "/v1/player/%2E%2E/banflags");
    EXPECT_EQ(seen[4].path, "/v1/player/x%3Fy%3D1/token/t%2F..%2Fk%3F%25");
    EXPECT_EQ(seen[7].path, "/v1/player/100%25/banflags");
    EXPECT_EQ(seen[9].path, "/v1/player/%C3%A9%20%C3%B6/banflags");
}

TEST_F(ClientCase, PlayerEndpointsFillTheirRecords)
{
    service.setRules(R"([
        {"path": "/v1/player/ann/token/good", "body": "{\"playerTokenStatus\": \"yes\"}"},
        {"path": "/v1/player/ann/token/bad", "body": "{\"playerTokenStatus\": 0}"},
        {"path": "/v1/player/ann/token/new", "body": "{\"playerToken\": \"T0K\"}"},
        {"path": "/v1/player/ann/info", "body": "{\"playerInfo\": {\"username\": \"Ann\", \"role\": 2}}"},
        {"path": "/v1/player/ann/banflags", "body": "{\"playerBanFlags\": {\"current\": [\"griefer\"], \"all\": [\"griefer\", \"old\"]}}"},
        {"path": "/v1/player/ann/terms/status", "body": "{\"statusCode\": 403}"}
    ])");
    // The status need not be a JSON boolean: the text "yes" reads as true and the number 0 as
    // false.
    EXPECT_TRUE(wait<APIBoolResponse>(client->getPlayerTokenStatus("ann", "good", 0, nullptr)).result);
    EXPECT_FALSE(wait<APIBoolResponse>(client->getPlayerTokenStatus("ann", "bad", 0, nullptr)).result);
    EXPECT_EQ(wait<APITokenResponse>(client->getNewPlayerToken("ann", "", nullptr)).token, "T0K");
    const auto info = wait<APIPlayerInfoResponse>(client->getPlayerInfo("ann", 0, nullptr));
    // The service's own spelling of the name is the one kept.
    EXPECT_EQ(info.username, "Ann");
    EXPECT_EQ(info.role, 2);
    // Here current and all lie inside playerBanFlags, while the reader test above had them at the
    // top level; both shapes must give the same sets.
    const auto flags = wait<APIBanFlagsResponse>(client->getPlayerBanFlags("ann", 0, nullptr));
    EXPECT_EQ(flags.current, (std::set<std::string>{"griefer"}));
    EXPECT_EQ(flags.all, (std::set<std::string>{"griefer", "old"}));
    // The rule sets no HTTP status, so the false result comes from the statusCode 403 inside the
    // body alone.
    EXPECT_FALSE(
        wait<APIBoolResponse>(client->putPlayerTermsStatus("ann", "pw", "", true, "3850", nullptr)).result);
    const auto terms = service.requestsTo("/v1/player/ann/terms/status");
    ASSERT_EQ(terms.size(), 1u);
    // Compared byte for byte: keys in sorted order, no blanks, and one newline at the end.
    EXPECT_EQ(terms[0].body, "{\"termsStatus\":{\"acceptance\":true,\"termsHash\":\"\",\"termsVersion\":\"3850\"}}\n");
    // No credentials over plain http, and none in any line.
    for (const WebRequest& request : service.requests())
        EXPECT_FALSE(request.authorization) << request.path;
    EXPECT_FALSE(anyLineContains(takeLines(), "pw"));
}

TEST_F(ClientCase, CallbacksReceiveTheRecordOnce)
{
    service.setRules(R"([{"path": "*", "body": "{\"playerTokenStatus\": true}"}])");
    // The callback may run on a thread other than the test's, so what it writes is atomic.
    std::atomic<int> calls{0};
    std::atomic<u64> seenUserData{0};
    client->getPlayerTokenStatus("ann", "t", 77, [&](const APIBoolResponse* record) {
        // Stored before calls is raised: once the test sees calls at 1, the user data is certain
        // to be there as well.
        seenUserData = record->userData;
        if (record->result)
            ++calls;
    });
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(seenUserData.load(), 77u);
    // The table entry may go a little after the callback has raised calls, so this is polled and
    // not checked at once. With a callback nobody calls takeResponse, so the client has to drop
    // the record itself.
    ASSERT_TRUE(eventually([&] { return client->tableSize() == 0; }));
    EXPECT_EQ(handler.listedRequests(), 0u);
}

// The fixture's order: the client goes while its transport lives on, with
// replies still on their way; they reach nothing of the client.
TEST_F(ClientCase, AClientGoneBeforeItsTransportLeavesItsRepliesUnread)
{
    // The padded body and the drip keep both replies under way until the client is destroyed; if
    // they finished earlier, the test would prove nothing. The check of listedRequests just before
    // the reset confirms that they are still open.
    service.setRules(R"([{"path": "*", "body": "{\"playerTokenStatus\": true, \"pad\": 1}", "drip": 0.04}])");
    // Address and port are part of the status report's path, so both are set before putStatus.
    client->serverPort = 50302;
    client->setServerAddress("203.0.113.8");
    // The callback refers to this local, while the handler lives on in the fixture after the test
    // body has returned. Waiting for the handler's list to empty before the end therefore also
    // keeps the reference valid.
    std::atomic<int> calls{0};
    client->getPlayerTokenStatus("ann", "t", 1, [&](const APIBoolResponse*) { ++calls; });
    client->putStatus(APIServerRecord());
    // Both requests must have reached the service before the client goes, or the reset would only
    // test requests that never started.
    ASSERT_TRUE(eventually([&] { return service.requests().size() >= 2; }));
    EXPECT_GE(handler.listedRequests(), 2u);
    client.reset();
    // The replies come and the transport's records go.
    EXPECT_TRUE(eventually([&] { return handler.listedRequests() == 0; }));
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(ClientCase, StatusBodyAndReauthorisation)
{
    client->serverPort = 50301;
    client->setServerAddress("203.0.113.7");
    APIServerRecord record;
    record.name = "n";
    record.playerList = {"b", "a", "a"};
    // The list of names becomes an object keyed by name, so "b", "a", "a" leaves two members.
    const std::string body = client->statusBody(record);
    const Json::Value value = parsed(body);
    const Json::Value& status = value["serverStatus"];
    const char* const keys[] = {"DNCycle", "DNState", "IPv4Address", "IPv6Address", "build", "currentPlayers",
                                "description", "gameMode", "gameState", "mapH", "mapName", "mapW", "maxPlayers",
                                "maxSpectatorPlayers", "modsVerified", "name", "password", "playerList", "port",
                                "preferAF", "reservedPlayers", "spectatorPlayers", "usingMods"};
    // The size check together with the loop pins the exact set of keys: a key added to the body
    // fails here until it is added to the table too.
    EXPECT_EQ(status.size(), std::size(keys));
    for (const char* key : keys)
        EXPECT_TRUE(status.isMember(key)) << key;
    // The body leaves the address null even though it was set above; it travels in the request
    // path, as the puts below show.
    EXPECT_TRUE(status["IPv4Address"].isNull());
    EXPECT_EQ(status["playerList"].size(), 2u);
    EXPECT_EQ(status["playerList"]["a"]["placeholder"].asString(), "placeholder value");
    EXPECT_EQ(status["port"].asInt(), 50301);
    EXPECT_EQ(status["build"].asInt(), 3850);
    // The record holds no text with these pairs in it, so finding one would mean that the writer
    // puts blanks between tokens.
    EXPECT_EQ(body.find(": "), std::string::npos);
    EXPECT_EQ(body.find(", "), std::string::npos);
    EXPECT_EQ(body.find('\n'), body.size() - 1);
    EXPECT_EQ(body.back(), '\n');

    service.setRules(R"([{"path": "*", "status": 403, "body": "{}"}])");
    client->putStatus(record);
    // putStatus gives the test no id to wait for, so the end of the report is seen by polling the
    // count in flight together with the flag that the 403 sets.
    ASSERT_TRUE(eventually([&] { return client->statusInFlight() == 0 && client->isReauthorizePending(); }));
    // The line is printed after the state is set: wait for the line itself.
    std::vector<std::string> seen;
    // takeLines hands its lines over only once, so they are gathered in seen across the polls;
    // otherwise a line taken in one round would be missing in the next.
    EXPECT_TRUE(eventually([&] {
        for (std::string& line : takeLines())
            seen.push_back(std::move(line));
        return anyLineContains(seen, "APIClient putStatus() ERROR: IP not authorized: Retrying authorization");
    }));
    service.setRules(R"([{"path": "*", "body": "{}"}])");
    client->putStatus(record);
    ASSERT_TRUE(eventually([&] { return client->statusInFlight() == 0; }));
    client->putStatus(record);
    ASSERT_TRUE(eventually([&] { return client->statusInFlight() == 0; }));
    // One, then two (the retry over the other address family, which the
    // IPv4-only loopback service never sees), then one again.
    EXPECT_EQ(client->statusReportsStarted(), 4u);
    const auto puts = service.requestsTo("/v1/game/qel/orv/server/203.0.113.7/50301/status");
    ASSERT_GE(puts.size(), 3u);
    // The same record gives the same bytes, whether it is a first report or the one sent after the
    // refusal.
    EXPECT_EQ(puts[0].body, puts[1].body);
    EXPECT_EQ(puts[1].contentType, "application/json");
    EXPECT_FALSE(client->isReauthorizePending());
    EXPECT_EQ(handler.listedRequests(), 0u);
}

TEST_F(ClientCase, ServerListQueryIsEncodedAndTheMinimapNeedsAnAddress)
{
    EXPECT_EQ(client->serverListQuery("", true), "?limit=-1&start=0");
    // The value holds & and = on purpose. If the filter's own & were left bare, the first & of the
    // query would come before "&limit" and the rest of the filter would be read as further
    // parameters.
    const std::string query = client->serverListQuery("{\"field\":\"name\",\"op\":\"eq\",\"value\":\"a&b=c\"}", false);
    EXPECT_EQ(query.find('&'), query.find("&limit"));
    EXPECT_EQ(query.find('{'), std::string::npos);
    // The filter passed in does not mention build, so finding it here shows that the client added
    // a condition of its own. The call above, with true, adds none.
    EXPECT_NE(query.find("%22build%22"), std::string::npos);

    const u8 png[] = {1, 2, 3};
    // Both the address and the port go into the path, and as long as either is missing the upload
    // is refused with -1 and nothing is started.
    EXPECT_EQ(client->putMinimap(png, sizeof(png)), -1);
    client->setServerAddress("203.0.113.7");
    EXPECT_EQ(client->putMinimap(png, sizeof(png)), -1); // no port yet
    client->serverPort = 7;
    service.setRules(R"([{"path": "*", "body": "{\"serverList\": [{\"name\": \"s\", \"port\": 9}]}"}])");
    EXPECT_GT(client->putMinimap(png, sizeof(png)), 0);
    const auto list = wait<APIServerList>(client->getServers("", 0, false, nullptr));
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.servers[0].port, 9);
    // The id of the upload is not kept, so its arrival is polled for.
    ASSERT_TRUE(eventually([&] { return service.requestsTo("/v1/game/qel/orv/server/203.0.113.7/7/minimap").size() == 1; }));
    // None of the bytes is 0, so an ordinary string literal can hold the whole expected body.
    EXPECT_EQ(service.requestsTo("/v1/game/qel/orv/server/203.0.113.7/7/minimap")[0].body, std::string("\1\2\3"));
}

TEST(APIClientAddress, WhoAmIRepliesMustBeDottedQuads)
{
    TempDir dir;
    ScriptedWebService service(dir.path());
    HTTPHandler handler("", 10, testLimits());
    handler.output = collectLine;
    takeLines();
    struct Case
    {
        const char* reply;
        const char* address;
    };
    const Case cases[] = {{R"({"IPv4Address": "198.51.100.4"})", "198.51.100.4"},
                          {R"({"IPv4Address": "../../admin"})", ""},
                          {R"({"IPv4Address": 17})", ""},
                          {R"({"other": 1})", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Built as a JSON value because the reply is itself JSON inside a string, and the writer
        // takes care of escaping its quotes.
        Json::Value rules(Json::arrayValue);
        rules[0]["path"] = "/whoami";
        rules[0]["body"] = c.reply;
        service.setRules(writeCompactJson(rules));
        // The service keeps its requests from case to case, so each round compares with the count
        // before its own client.
        const size_t before = service.requestsTo("/whoami").size();
        APIClient client(handler, service.baseUrl(), service.baseUrl() + "/whoami", 3850);
        client.output = collectLine;
        // This marks the end of the lookup whatever its outcome: it becomes non-empty for refused
        // replies too, while getServerAddress takes nothing but a dotted quad.
        ASSERT_TRUE(eventually([&] { return !client.getPublicIPv4().empty(); }));
        EXPECT_EQ(client.getServerAddress(), c.address);
        EXPECT_EQ(service.requestsTo("/whoami").size(), before + 1);
    }
    EXPECT_TRUE(anyLineContains(takeLines(), "is no dotted quad"));
}

namespace {
// Time in milliseconds that moves only when a test moves it, so waits of several minutes pass
// without any sleeping.
std::atomic<s64> g_fakeMs{0};
s64 fakeClock() { return g_fakeMs.load(); }
} // namespace

// A failed lookup of the public address is tried again, each wait twice the
// last up to five minutes, and never given up; an address ends the retries.
TEST(APIClientAddress, AFailedLookupIsRetriedWithGrowingWaitsUntilAnAddressComes)
{
    TempDir dir;
    ScriptedWebService service(dir.path());
    service.setRules(R"([{"path": "/whoami", "status": 500, "body": "{}"}])");
    HTTPHandler handler("", 10, testLimits());
    handler.output = collectLine;
    takeLines();
    g_fakeMs = 1000000;
    APIClient client(handler, service.baseUrl(), service.baseUrl() + "/whoami", 3850);
    client.output = collectLine;
    client.clockMs = fakeClock;
    s64 expected = APIClient::kAddressRetryFirstMs;
    // Twelve rounds give enough doublings for the wait to reach kAddressRetryMostMs, which the
    // check after the loop confirms. Each round begins with one more failure, caused by the lookup
    // that the round before started.
    for (s32 failures = 1; failures <= 12; ++failures) {
        SCOPED_TRACE(failures);
        ASSERT_TRUE(eventually([&] { return client.addressLookupFailures() == failures; }));
        // The retry is driven by these calls: one plans the next lookup after a failure, and a
        // later one starts it once the clock has reached the due time. Nothing is sent between
        // calls.
        client.updateAddressDetection();
        const s64 due = client.addressLookupDueMs();
        EXPECT_EQ(due - g_fakeMs.load(), expected);
        // Not a moment early ...
        const size_t asked = service.requestsTo("/whoami").size();
        // One millisecond short of the due time the call must change nothing; at exactly the due
        // time it starts the lookup.
        g_fakeMs = due - 1;
        client.updateAddressDetection();
        EXPECT_EQ(client.addressLookupDueMs(), due);
        // ... and then once (a second lookup would show in the next round's count).
        g_fakeMs = due;
        client.updateAddressDetection();
        // -1 means that no retry is planned, which is so while a lookup is under way and again
        // once an address is known.
        EXPECT_EQ(client.addressLookupDueMs(), -1);
        ASSERT_TRUE(eventually([&] { return service.requestsTo("/whoami").size() == asked + 1; }));
        expected = std::min(expected * 2, APIClient::kAddressRetryMostMs);
    }
    EXPECT_EQ(expected, APIClient::kAddressRetryMostMs);
    EXPECT_FALSE(client.hasServerAddress());
    // The service answers at last: the address is taken and no lookup follows.
    service.setRules(R"([{"path": "/whoami", "body": "{\"IPv4Address\": \"198.51.100.4\"}"}])");
    // The lookup started in the last round may still have failed, and then the next one is five
    // minutes away. Moving the clock by 1000 ms per poll gets there in 300 polls, with an update
    // in each to start the lookup when it is due.
    ASSERT_TRUE(eventually([&] {
        client.updateAddressDetection();
        g_fakeMs += 1000;
        return client.hasServerAddress();
    }));
    EXPECT_EQ(client.getServerAddress(), "198.51.100.4");
    EXPECT_EQ(client.addressLookupFailures(), 0);
    const size_t asked = service.requestsTo("/whoami").size();
    // Ten times the longest wait, far past any retry that could still be planned.
    g_fakeMs += 10 * APIClient::kAddressRetryMostMs;
    client.updateAddressDetection();
    EXPECT_EQ(client.addressLookupDueMs(), -1);
    EXPECT_EQ(service.requestsTo("/whoami").size(), asked);
    const auto lines = takeLines();
    // At least twelve lookups failed, yet the warning must appear only once, so a long outage does
    // not fill the log.
    int warnings = 0;
    for (const std::string& line : lines)
        warnings += line.find("Failed to detect ipv4 address") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(anyLineContains(lines, "trying again in 300 s"));
}

namespace {
// The client asks for the ticket at each request and does not keep it: the provider is set once in
// the test, and changing this string is enough to switch the endpoints on.
std::string g_ticket;
std::string testTicket() { return g_ticket; }
} // namespace

TEST_F(ClientCase, SteamAccountEndpoints)
{
    client->steamTicket = testTicket;
    // Without a ticket (Steam mode off, no manager): nothing is sent.
    g_ticket.clear();
    EXPECT_EQ(client->steamCreatePlayer("ann", "", ""), -1);
    EXPECT_EQ(client->steamCheckSteamID(), -1);
    EXPECT_EQ(client->getSteamNewToken(), -1);
    EXPECT_EQ(client->tableSize(), 0u);
    EXPECT_TRUE(service.requests().empty());

    g_ticket = "0A1B";
    // The ticket is the last segment of each path. The "*" rule answers the requests that the two
    // named paths do not cover.
    service.setRules(R"([
        {"path": "/v1/qel/orv/steamchecksteamid/0A1B", "status": 404, "body": "{}"},
        {"path": "/v1/qel/orv/steamnewtoken/0A1B", "body": "{\"playerToken\": \"tok\"}"},
        {"path": "*", "body": "{}"}
    ])");
    EXPECT_TRUE(wait<APIBoolResponse>(client->steamCreatePlayer("ann", "", "")).result);
    // For this endpoint a 404 gets sub code 11001 and not the 10404 that the general rule gives,
    // so a caller can tell this answer from other failures.
    EXPECT_EQ(wait<APIPlayerInfoResponse>(client->steamCheckSteamID()).statusSubCode, 11001);
    EXPECT_EQ(wait<APITokenResponse>(client->getSteamNewToken()).token, "tok");
    EXPECT_TRUE(wait<APIBoolResponse>(client->putSteamPlayerTerms("", true, "3850")).result);
    const auto created = service.requestsTo("/v1/qel/orv/steamcreateplayer/0A1B");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].method, "POST");
    EXPECT_EQ(created[0].body, "{\"player\":{\"email\":\"\",\"password\":\"\",\"username\":\"ann\"}}\n");
    const auto terms = service.requestsTo("/v1/qel/orv/steamplayerterms/0A1B");
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].method, "PUT");

    // The new rules replace the old ones, so the same call now finds a player and its sub code is
    // 0. The name comes from playerInfoPrivate, which this endpoint reads as getPlayerInfo's
    // reader does.
    service.setRules(R"([{"path": "*", "body": "{\"playerInfoPrivate\": {\"username\": \"Ann\"}}"}])");
    const auto linked = wait<APIPlayerInfoResponse>(client->steamCheckSteamID());
    EXPECT_EQ(linked.username, "Ann");
    EXPECT_EQ(linked.statusSubCode, 0);
}
