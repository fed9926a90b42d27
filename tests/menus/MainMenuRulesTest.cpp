// The main menu's rules that need no device: typed join addresses, head
// choices, login failure texts, the login request's pending flag, layout
// files that are refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <climits>
#include <memory>
#include <string>

#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "menus/HeadPicker.h"
#include "menus/JoinAddress.h"
#include "menus/LoginResult.h"
#include "menus/MainMenuGui.h"
#include "support/ScriptedWebService.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"

namespace {

// Takes the address in network byte order, as it goes straight into s_addr. inet_ntoa returns a
// shared static buffer, so the text is copied into a string before another call can overwrite it.
std::string dotted(u32 address)
{
    in_addr in{};
    in.s_addr = address;
    return inet_ntoa(in);
}

// The port is read like a leading number: blanks before it are skipped and the rest is ignored, so
// "h:80:90" gives 80. Without digits it is 0, and a number too large for s32 stops at the nearest
// limit instead of wrapping.
TEST(JoinAddressText, HostAndPortAreSplitAtTheFirstColon)
{
    const struct
    {
        const char* text;
        const char* host;
        s32 port;
    } cases[] = {
        {"10.0.0.5:50301", "10.0.0.5", 50301}, {"10.0.0.5: 50301", "10.0.0.5", 50301},
        {"10.0.0.5:50301abc", "10.0.0.5", 50301}, {"h:80:90", "h", 80},
        {"10.0.0.5:", "10.0.0.5", 0}, {"a:b:c", "a", 0},
        {"x:99999999999", "x", INT_MAX}, {"x:-99999999999", "x", INT_MIN},
    };
    for (const auto& c : cases) {
        std::string host;
        // No case expects -7, so a port that was never written shows up as a failure.
        s32 port = -7;
        SplitHostPort(c.text, host, port);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// Ports 1 to 65535 are accepted, and an address without a colon gets 50301. A colon with no number
// after it reads as 0 and is refused, not defaulted. The port is judged before the host is looked
// up, so "host:70000" complains about the port. Names under .invalid are reserved never to
// resolve.
TEST(JoinAddressText, PortsOutsideTheirRangeAndUnknownHostsAreRefused)
{
    const struct
    {
        const char* text;
        bool ok;
        const char* address;
        u16 port;
        const char* error;
    } cases[] = {
        {"10.0.0.5:50301", true, "10.0.0.5", 50301, ""},
        {"127.0.0.1: 65535", true, "127.0.0.1", 65535, ""},
        {"127.0.0.1:80:90", true, "127.0.0.1", 80, ""},
        {"127.0.0.1", true, "127.0.0.1", 50301, ""},
        // 70000 would keep its low 16 bits (4464) and join another port.
        {"127.0.0.1:70000", false, "", 0, "port"},
        {"host:70000", false, "", 0, "port"},
        {"127.0.0.1:0", false, "", 0, "port"},
        {"127.0.0.1:-1", false, "", 0, "port"},
        {"127.0.0.1:", false, "", 0, "port"},
        {"a:b:c", false, "", 0, "port"},
        {":50301", false, "", 0, "no host"},
        {"no-such-host.invalid:50301", false, "", 0, "host is not known"},
    };
    for (const auto& c : cases) {
        const JoinTarget target = ParseJoinAddress(c.text);
        EXPECT_EQ(target.ok, c.ok) << c.text;
        // Address and port are compared only on success; a refusal is checked by a piece of its
        // message, which leaves the full wording free to change.
        if (c.ok) {
            EXPECT_EQ(dotted(target.address), c.address) << c.text;
            EXPECT_EQ(target.port, c.port) << c.text;
        } else {
            EXPECT_NE(target.error.find(c.error), std::string::npos) << c.text << ": " << target.error;
        }
    }
}

// A pack holds 256 heads and the choice is held within the list: choice 9 of 4 packs becomes 3,
// and 3 * 256 = 768. A negative choice or an empty list gives head 0.
TEST(HeadChoices, PacksPastTheListAreClampedAndThePickerFollowsItsPack)
{
    EXPECT_EQ(headOfPackChoice(0, 4), 0u);
    EXPECT_EQ(headOfPackChoice(2, 4), 512u);
    EXPECT_EQ(headOfPackChoice(9, 4), 768u);
    EXPECT_EQ(headOfPackChoice(-3, 4), 0u);
    EXPECT_EQ(headOfPackChoice(3, 0), 0u);

    // The heads offered start 30 into the pack. Head 255 would be entry 225, past the 10 items, so
    // the selection falls back to 0.
    const HeadPickerLayout defaults = headPickerLayout(255, 10);
    EXPECT_EQ(defaults.pack, 0);
    EXPECT_EQ(defaults.firstHead, 30);
    EXPECT_EQ(defaults.selected, 0);
    EXPECT_EQ(defaults.rowsPerPage, 5);
    // 1050 / 256 is 4 and 4 * 256 + 30 = 1054: the first head follows the head's own pack although
    // the pack shown falls back to 0. Head 1050 lies before 1054, so entry 0 is selected.
    const HeadPickerLayout past = headPickerLayout(1050, 10);
    EXPECT_EQ(past.pack, 0);
    EXPECT_EQ(past.firstHead, 1054);
    EXPECT_EQ(past.selected, 0);
    // Pack 1 starts its choices at 256 + 30 = 286, so head 287 is entry 1.
    const HeadPickerLayout second = headPickerLayout(256 + 31, 40);
    EXPECT_EQ(second.pack, 1);
    EXPECT_EQ(second.selected, 1);
    EXPECT_EQ(headPickerLayout(256 + 31, 0).items, 0);
    // The page size stays at 3 even with nothing to show, so it cannot become zero.
    EXPECT_EQ(headPickerLayout(256 + 31, 0).rowsPerPage, 3);
}

TEST(LoginFailureTexts, EachStatusHasItsCaptionAndBody)
{
    std::wstring caption, text;
    // Status 0 is no failure: the function returns false and leaves the caption as it was.
    EXPECT_FALSE(loginFailureText(0, 0, "", caption, text));
    EXPECT_TRUE(caption.empty());

    ASSERT_TRUE(loginFailureText(10401, 0, "nope", caption, text));
    EXPECT_EQ(caption, L"Login Failed");
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind(L"Please check your username and password and try again", 0), 0u);
    EXPECT_NE(text.find(L"if the problem persists. Please include the details above.\n"), std::wstring::npos);

    ASSERT_TRUE(loginFailureText(40301, 0, "", caption, text));
    EXPECT_EQ(caption, L"You have not activated your account yet");
    EXPECT_EQ(text.find(L"Please go to"), std::wstring::npos);

    // During maintenance the service's own message is the whole body. It arrives as UTF-8: the
    // bytes C3 A9 become the single character U+00E9.
    ASSERT_TRUE(loginFailureText(10503, 0, "Back soon \xC3\xA9", caption, text));
    EXPECT_EQ(caption, L"Authentication Server Maintenance");
    EXPECT_EQ(text, L"Back soon \u00e9");

    // The second argument is curl's result; 77 means that the certificate file could not be read.
    // The text then names that file instead of listing the raw status.
    ASSERT_TRUE(loginFailureText(-1, 77, "", caption, text));
    EXPECT_NE(text.find(L"cacert.pem"), std::wstring::npos);
    EXPECT_EQ(text.find(L"- curl status: "), std::wstring::npos);

    // A status without a text of its own gets the general one, with number and message added for a
    // report.
    ASSERT_TRUE(loginFailureText(1234, 7, "bad gateway", caption, text));
    EXPECT_EQ(text.rfind(L"An authentication error occurred.\n", 0), 0u);
    EXPECT_NE(text.find(L"- response status: 1234\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"- response message: bad gateway\n"), std::wstring::npos);
}

// The login result is shared by the whole process, so it is reset before and after each test to
// keep one test's answer out of the next.
class LoginRequest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        std::lock_guard<std::mutex> lock(loginResultLock());
        loginResult() = LoginResult();
    }
};

TEST_F(LoginRequest, ARequestThatCannotBeSentEndsAsAFailureInsteadOfStayingPending)
{
    // The absence of a client is what makes sending impossible; with one left over, the request
    // would stay pending.
    ASSERT_EQ(getAPIClient(), nullptr);
    startLoginRequest("tester", "secret");
    std::lock_guard<std::mutex> lock(loginResultLock());
    // The failure is already there when the call returns, with no tick needed.
    EXPECT_EQ(loginResult().resultReady, 1);
    EXPECT_EQ(loginResult().responseStatus, -1);
    EXPECT_EQ(loginResult().loginName, "tester");
}

TEST_F(LoginRequest, TheServicesMessageIsStoredBoundedAndWithoutControlCharacters)
{
    APIPlayerInfoResponse response;
    // The sub code becomes the stored status, and 10503 is the value loginFailureText turns into
    // the maintenance caption.
    response.statusSubCode = 10503;
    response.statusMessage = "down\x1b[2J" + std::string(100000, 'x');
    response.username = "Tester";
    OnAccountInfoReceived(&response);
    std::lock_guard<std::mutex> lock(loginResultLock());
    EXPECT_EQ(loginResult().resultReady, 1);
    EXPECT_EQ(loginResult().responseStatus, 10503);
    EXPECT_LE(loginResult().responseMessage.size(), 1024u);
    // The escape byte is dropped, not replaced, so the text around it closes up to "down[2J".
    EXPECT_EQ(loginResult().responseMessage.rfind("down[2J", 0), 0u);
    EXPECT_EQ(loginResult().account.username, "Tester");
}

TEST_F(LoginRequest, ARequestWhoseClientGoesWithoutAnAnswerEndsAsAFailure)
{
    ScratchDir folder;
    orvtest::ScriptedWebService service(folder.path.string());
    service.setRules(R"([{"path": "/v1/player/*", "hang": true}])");
    auto handler = std::make_unique<HTTPHandler>("", 10);
    auto client = std::make_unique<APIClient>(*handler, service.baseUrl(), "", 3850);
    startLoginRequest("tester", "secret");
    startLoginRequest("tester", "other"); // one request at a time
    {
        // The inner block frees the mutex before the tick. A std::mutex is not recursive, so
        // holding it across a call that locks it would hang the test.
        std::lock_guard<std::mutex> lock(loginResultLock());
        EXPECT_EQ(loginResult().requestPending, 1);
        EXPECT_EQ(loginResult().resultReady, 0);
        EXPECT_EQ(loginResult().password, "secret");
    }
    // While the client lives, a tick must not take a slow answer for a failure.
    loginResultTick();
    {
        std::lock_guard<std::mutex> lock(loginResultLock());
        EXPECT_EQ(loginResult().resultReady, 0);
    }
    // The web services stop: the transfer ends without its completion.
    handler.reset();
    client.reset();
    // This tick notices that the client has gone and ends the request with status -1.
    loginResultTick();
    // The lock lasts until the test body returns, and TearDown runs after that, so reset() can
    // take it again.
    std::lock_guard<std::mutex> lock(loginResultLock());
    EXPECT_EQ(loginResult().resultReady, 1);
    EXPECT_EQ(loginResult().responseStatus, -1);
}

TEST(LayoutFiles, OnlyPlainSmallLayoutsAreRead)
{
    ScratchDir dir;
    const std::string plain = "<?xml version=\"1.0\"?><irr_gui><element type=\"window\"></element></irr_gui>";
    // Forty nested tabs, all closed again below, so the file is well formed and is refused for its
    // depth alone.
    std::string deep = "<irr_gui>";
    for (int i = 0; i < 40; ++i)
        deep += "<element type=\"tab\">";
    for (int i = 0; i < 40; ++i)
        deep += "</element>";
    deep += "</irr_gui>";
    const struct
    {
        const char* name;
        // A string, not a char pointer, because one case holds a NUL byte: its length of 20 is 9 +
        // 1 + 10, and without it the text would end at the NUL. The huge case passes the limit by
        // the 19 bytes of its tags.
        std::string content;
        bool ok;
    } cases[] = {
        {"GUI/plain.xml", plain, true},
        {"GUI/texture.xml", "<irr_gui><texture name=\"Image\" value=\"evil.png\"/></irr_gui>", false},
        {"GUI/image.xml", "<irr_gui><element type=\"image\"></element></irr_gui>", false},
        {"GUI/skin.xml", "<irr_gui><attributes><enum name=\"Skin\" value=\"windowsClassic\"/></attributes></irr_gui>",
         false},
        {"GUI/deep.xml", deep, false},
        {"GUI/nul.xml", std::string("<irr_gui>\0</irr_gui>", 20), false},
        {"GUI/huge.xml", "<irr_gui>" + std::string(menugui::kMaxLayoutBytes, ' ') + "</irr_gui>", false},
    };
    for (const auto& c : cases)
        filetest::writeFile(dir.file(c.name), c.content);
    // Declared after the scratch folder and so destroyed before it, which ends the stay in the
    // folder before the folder itself goes.
    filetest::ScopedChdir cwd(dir.path);
    CFileMatcher::InitFiles();
    ConsoleCapture console;
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(menugui::readLayoutFile(c.name, text), c.ok) << c.name;
    }
    std::string text;
    EXPECT_FALSE(menugui::readLayoutFile("GUI/missing.xml", text));
    // Six listed layouts and the missing one are refused; at least five lines are required, so not
    // every refusal has to print one.
    EXPECT_GE(console.lines.size(), 5u);
}

} // namespace
