// The session's script globals that read other objects: the chat channel
// comes from the chat console, and the command sender outside a command is
// null with a warning and the asking script's trace.
#include <gtest/gtest.h>

#include <memory>

#include "console/ChatConsole.h"
#include "script/ScriptTestHost.h"

namespace {

using scripttest::recorded;
using scripttest::ScriptHostTest;

class NetScriptBindingsTest : public ScriptHostTest
{
};

TEST_F(NetScriptBindingsTest, TheChatChannelIsTheChatConsolesAndZeroWithoutOne)
{
    write("Channel.as", "void probe() { record(getChatChannel()); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("Channel.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr);

    ASSERT_EQ(getChatConsole(), nullptr);
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    {
        CChatConsole chat;
        chat.chatChannel = 2;
        EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
        chat.chatChannel = 1;
        EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    }
    // Gone with its console.
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    EXPECT_EQ(recorded(), (std::vector<long long>{0, 2, 1, 0}));
}

TEST_F(NetScriptBindingsTest, TheCommandSenderOutsideACommandIsNullWithAWarningAndTheTrace)
{
    write("Sender.as", "void probe() { record(getNet().getActiveCommandPlayer() is null ? 1 : 0); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("Sender.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr);
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
    EXPECT_TRUE(console->has("getCommandSender returns null; make sure you are calling in a command handler"))
        << console->joined();
    EXPECT_TRUE(console->has("PRINTING SCRIPT EXECUTION TRACE")) << console->joined();
    bool frame = false;
    for (const auto& line : console->lines)
        frame = frame || (line.text.rfind("#1: ", 0) == 0 && line.text.find("Sender.as") != std::string::npos &&
                          line.text.find("probe") != std::string::npos);
    EXPECT_TRUE(frame) << console->joined();
}

} // namespace
