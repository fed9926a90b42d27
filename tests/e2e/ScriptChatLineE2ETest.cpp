// A line a rules script adds to the chat reaches the server's chat console
// and its log; a message box a script opens on the server shows nothing and
// costs nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/ChatLog.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

const char* const kChatScript = R"as(
int ticks = 0;
void onInit(CRules@ this)
{
	client_AddToChat("rules line in the default colour");
	client_AddToChat("rules line in red", SColor(255, 255, 0, 0));
}
void onTick(CRules@ this)
{
	if (++ticks > 40)
		return;
	MessageBox("caption", "a box on the server", false);
	MessageBox("a popup on the server", true);
	if (ticks == 40)
		print("script boxes done");
}
)as";

TEST(ScriptChatLineE2E, ALineARulesScriptAddsToTheChatReachesTheServersChatLog)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "ChatLine.as", kChatScript));
    OrvProcess server(dir.path(), {"port", std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("script boxes done")) << server.output();
    EXPECT_TRUE(chatLogHas(dir, "rules line in the default colour")) << chatLog(dir) << server.output();
    EXPECT_TRUE(chatLogHas(dir, "rules line in red")) << chatLog(dir);
    EXPECT_EQ(server.output().find("Script error"), std::string::npos) << server.output();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();
}

} // namespace
