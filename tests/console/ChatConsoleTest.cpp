// The chat console's rules over its services: opening refused while the
// rules forbid chat or cc_hide_chat is on, the rules' enter and exit hooks on
// a change only, a submitted line sent on a connected client (the vote
// placeholders on standard output) and the chat closed after it, and the
// completion of player names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ChatConsole.h"

namespace {

class ChatConsoleRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = chatConsoleServices();
        ChatConsoleServices& s = chatConsoleServices();
        s = ChatConsoleServices{};
        s.rulesForbidChat = [this](bool) { return forbid; };
        s.runChatHook = [this](bool open) { hooks.push_back(open ? "enter" : "exit"); };
        s.connectedClient = [this] { return connected; };
        s.localPlayer = [] { return 2; };
        s.sendChat = [this](const core::stringw& line, u8 channel) {
            sent.push_back(std::wstring(line.c_str()));
            channels.push_back(channel);
        };
        s.characterNames = [this] { return names; };
    }
    void TearDown() override { chatConsoleServices() = saved; }

    ChatConsoleServices saved;
    CChatConsole chat;
    bool forbid = false;
    bool connected = true;
    std::vector<std::string> hooks;
    std::vector<std::wstring> sent;
    std::vector<int> channels;
    std::vector<std::string> names;
};

} // namespace

TEST_F(ChatConsoleRules, OpeningRunsTheHooksOnAChangeAndIsRefusedWhileForbidden)
{
    EXPECT_EQ(chat.promptLabel, "ALL");
    chat.setOpen(false);
    EXPECT_TRUE(hooks.empty());
    chat.setOpen(true);
    chat.setOpen(true);
    chat.setOpen(false);
    EXPECT_EQ(hooks, (std::vector<std::string>{"enter", "exit"}));

    forbid = true;
    chat.setOpen(true);
    EXPECT_FALSE(chat.open);
    chat.setVisible(true);
    EXPECT_FALSE(chat.isVisible());
    forbid = false;
    chat.hideChat = true;
    chat.setOpen(true);
    EXPECT_FALSE(chat.open);
    EXPECT_EQ(hooks.size(), 2u);

    // Hiding an open chat closes it (its exit hook runs).
    chat.hideChat = false;
    chat.setVisible(true);
    chat.setOpen(true);
    chat.setVisible(false);
    EXPECT_FALSE(chat.open);
    EXPECT_EQ(hooks.back(), "exit");
}

TEST_F(ChatConsoleRules, ALineIsSentOnAConnectedClientAndTheChatCloses)
{
    chat.setOpen(true);
    testing::internal::CaptureStdout();
    chat.Execute(L" !up Ann");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "TODO: upvoting  Ann\n");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], L" !up Ann");
    EXPECT_EQ(channels[0], 0);
    EXPECT_FALSE(chat.open);

    testing::internal::CaptureStdout();
    chat.Execute(L"!down Bob");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TODO: downvoting Bob\n");

    connected = false;
    chat.setOpen(true);
    chat.Execute(L"hello");
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_FALSE(chat.open);
}

TEST_F(ChatConsoleRules, CompletionTakesTheFirstLongerNameInAnyCase)
{
    names = {"Anne", "annabel", "Bob"};
    struct Case {
        const wchar_t* typed;
        const wchar_t* completed;
    };
    const Case cases[] = {
        {L"an", L"Anne: "},             // the first that begins with the word; ": " at the line's start
        {L"hi AN", L"hi Anne"},         // after other words no ": "
        {L"anne", L"anne"},             // a whole name ends the completion unchanged
        {L"annab", L"annabel: "},       //
        {L"zed", L"zed"},               // no match
        {L"hi ", L"hi "},               // an empty word
        {L"", L""},
    };
    for (const Case& c : cases) {
        chat.inputLine = c.typed;
        chat.completeCommand();
        EXPECT_EQ(std::wstring(chat.inputLine.c_str()), std::wstring(c.completed)) << "typed: " << chat.inputLine.c_str();
    }
}
