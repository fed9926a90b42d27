// Web links: only http and https addresses reach the opener, after their
// control characters are stripped; a refusal prints a line and the opener
// sees nothing; the question keeps the first address; without a video driver
// the script function prints one line and asks nothing. With a driver the
// question is a yes/no box in the middle of the screen, unless a rules
// script asks itself.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <IGUIElement.h>
#include <IGUIEnvironment.h>

#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "gfx/RenderScriptSupport.h"
#include "menus/MainMenu.h"
#include "menus/MenuSeams.h"
#include "menus/WebLinks.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptTestHost.h"
#include "MenuFrameFixture.h"

namespace {

class WebLinks : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        renderscript::resetRefusals();
        saved = webPageOpener();
        webPageOpener() = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
    }
    void TearDown() override
    {
        webPageOpener() = saved;
        setActiveMainMenu(nullptr);
        ScriptHostTest::TearDown();
    }
    size_t linesHolding(const std::string& part) const
    {
        size_t n = 0;
        for (const auto& line : console->lines)
            n += line.text.find(part) != std::string::npos;
        return n;
    }

    WebPageOpener saved;
    std::vector<std::string> opened;
};

TEST_F(WebLinks, OnlyHttpAndHttpsAddressesReachTheOpener)
{
    const std::string longHost(250, 'a');
    const struct
    {
        std::string address;
        const char* opens; // null: refused
    } rows[] = {
        {"http://example.org/a?b=c", "http://example.org/a?b=c"},
        {"https://example.org", "https://example.org"},
        {"HTTPS://Example.org", "HTTPS://Example.org"},
        {"http://exa\nmple.org", "http://example.org"},      // line feeds go
        {"http://exa\r\x1b[2Jmple.org", "http://exa[2Jmple.org"}, // every control character goes
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org", nullptr},
        {"-http://example.org", nullptr},
        {"--help", nullptr},
        {"http://", nullptr},
        {"http:///etc/passwd", nullptr},
        {"http://a b", nullptr},
        {"example.org", nullptr},
        {"https://" + longHost, nullptr}, // over 255 bytes
        {std::string("http://x\0y", 10), "http://x"},
    };
    for (const auto& row : rows) {
        opened.clear();
        OpenWebPage(row.address.c_str());
        if (row.opens) {
            ASSERT_EQ(opened.size(), 1u) << row.address;
            EXPECT_EQ(opened[0], row.opens);
        } else {
            EXPECT_TRUE(opened.empty()) << row.address;
        }
    }
    EXPECT_EQ(linesHolding("Opening web browser : http://example.org/a?b=c"), 1u);
    // Refusals: the first line at once, repeats held back (rate-bounded).
    EXPECT_EQ(linesHolding("Refused to open a web address"), 1u) << console->joined();
    EXPECT_EQ(linesHolding("passwd"), 0u);
    opened.clear();
    OpenWebPage(nullptr);
    OpenWebPage("");
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebLinks, TheQuestionKeepsTheFirstAddressAndARefusedOneIsNeverPending)
{
    CMainMenu menu;
    menu.ConfirmOpenWebsite("file:///etc/passwd");
    EXPECT_EQ(menu.pendingWebAddress, "");
    menu.ConfirmOpenWebsite("-https://example.org");
    EXPECT_EQ(menu.pendingWebAddress, "");
    menu.ConfirmOpenWebsite("https://exa\nmple.org/\x07page");
    EXPECT_EQ(menu.pendingWebAddress, "https://example.org/page");
    menu.ConfirmOpenWebsite("https://second.example.org");
    EXPECT_EQ(menu.pendingWebAddress, "https://example.org/page");
    // An empty address asks with an empty text and does not count as pending.
    menu.pendingWebAddress.clear();
    menu.ConfirmOpenWebsite("");
    menu.ConfirmOpenWebsite("http://next.example.org");
    EXPECT_EQ(menu.pendingWebAddress, "http://next.example.org");
    EXPECT_TRUE(opened.empty()); // asking opens nothing
}

TEST_F(WebLinks, WithoutAVideoDriverTheScriptFunctionPrintsOneLineAndAsksNothing)
{
    CMainMenu menu;
    setActiveMainMenu(&menu);
    scriptOpenWebsite("https://example.org");
    scriptOpenWebsite("file:///etc/passwd");
    EXPECT_EQ(menu.pendingWebAddress, "");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(linesHolding("OpenWebsite: no web browser without a video driver"), 1u) << console->joined();
    EXPECT_EQ(linesHolding("passwd"), 0u);
}

// The manual button asks for the local manual, which the program builds
// from the working folder: exactly that address passes the http(s) rule, and
// only when the manual button asked for it; a script asking for the same
// address is refused as every file address is.
TEST_F(WebLinks, OnlyTheProgramsOwnManualAddressPassesBesidesHttp)
{
    CApplicationState app;
    app.workingDir = "/games/my orv/";
    const std::string manual = "file:///games/my%20orv/Manual/manual.htm";
    EXPECT_EQ(localManualAddress("/games/my orv/"), manual);
    EXPECT_EQ(localManualAddress("/a\nb/"), "");
    EXPECT_EQ(localManualAddress("/" + std::string(5000, 'a') + "/"), "");

    CMainMenu menu;
    EXPECT_TRUE(menu.OpenManual());
    EXPECT_EQ(menu.pendingWebAddress, manual);
    EXPECT_TRUE(menu.pendingIsLocalManual);
    OpenWebPage(menu.pendingWebAddress.c_str(), menu.pendingIsLocalManual);
    EXPECT_EQ(opened, std::vector<std::string>{manual});

    // The same address without the manual button's word, another file
    // address with it, and a script's question: all refused.
    opened.clear();
    OpenWebPage(manual.c_str(), false);
    OpenWebPage("file:///etc/passwd", true);
    OpenWebPage("file:///games/my%20orv/Manual/other.htm", true);
    EXPECT_TRUE(opened.empty());
    CMainMenu scripted;
    scripted.ConfirmOpenWebsite(manual.c_str());
    EXPECT_EQ(scripted.pendingWebAddress, "");
    EXPECT_FALSE(scripted.pendingIsLocalManual);
}

TEST(WebLinkText, ControlCharactersAndBrokenUtf8AreStripped)
{
    EXPECT_EQ(stripWebAddressControls("http://a\tb\x7f" "c"), "http://abc");
    EXPECT_EQ(stripWebAddressControls("http://\xc2\x85x"), "http://x"); // C1 control (NEL)
    EXPECT_EQ(stripWebAddressControls("http://\xc3\xa9"), "http://\xc3\xa9"); // é stays
    EXPECT_FALSE(isOpenableWebAddress(std::string(300, 'h')));
}

} // namespace

namespace {

class WebLinkBox : public MenuFrame
{
protected:
    irr::gui::IGUIElement* box()
    {
        return graphics->getGUIEnvironment()->getRootGUIElement()->getElementFromId(19500, true);
    }
};

TEST_F(WebLinkBox, TheQuestionIsAYesNoBoxCentredOnTheScreenWithTheCleanedAddress)
{
    CMainMenu menu;
    menu.ConfirmOpenWebsite("https://exa\x1bmple.org");
    irr::gui::IGUIElement* asked = box();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->getText(), core::stringw(L"Open external web browser?"));
    const core::rect<s32> r = asked->getAbsolutePosition();
    EXPECT_EQ(r.UpperLeftCorner.X, 160 / 2 - r.getWidth() / 2);
    EXPECT_EQ(r.UpperLeftCorner.Y, 120 / 2 - r.getHeight() / 2);
    EXPECT_EQ(menu.pendingWebAddress, "https://example.org");
    asked->remove();
}

TEST_F(WebLinkBox, ARulesScriptWithItsOwnQuestionGetsTheAddressAndNoBoxShows)
{
    write("Rules/gamemode.cfg", "scripts = Ask.as\n");
    write("Ask.as", "void OnURLAsk(CRules@ this) { record(5); }\n");
    start();
    auto rules = std::make_unique<CRules>("Rules/gamemode.cfg");
    CWorldState world;
    world.rules = rules.get();
    CMainMenu menu;
    menu.ConfirmOpenWebsite("https://example.org/rules");
    EXPECT_EQ(scripttest::recorded(), std::vector<long long>{5}) << console->joined();
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(menu.pendingWebAddress, "https://example.org/rules");
    menu.ConfirmOpenWebsite("https://example.org/later"); // ignored while pending
    EXPECT_EQ(scripttest::recorded(), std::vector<long long>{5});
    world.rules = nullptr;
}

} // namespace
