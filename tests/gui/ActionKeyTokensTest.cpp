// Action-key tokens in texts for players: the table of texts and what they
// become, the main local player's bindings, and hostile texts.
#include <gtest/gtest.h>

#include <string>

#include "effects/Controls.h"
#include "gui/ActionKeyTokens.h"

namespace {

// Key names as in the default bindings: A, D, W, S, ... E for use (8), C for
// pickup (9); MOVE_LEFT (0) is "A".
std::string defaultName(s32 action) { return getKeyName(defaultActionKey(action)); }

TEST(ActionKeyTokens, TextsAndWhatTheyBecome)
{
    const struct
    {
        const char* source;
        const char* expected;
    } cases[] = {
        {"Press $KEY8$ to use", "Press [E] to use"},
        {"$KEY8$$KEY9$", "[E][C]"},
        {"$$", ""},
        {"a$$b", "ab"},
        {"$KEY$", "[A]"},
        {"$KEYx$", "[A]"},
        {"$KEY 3$", "[S]"},
        {"$KEY+3 and more$", "[S]"},
        {"$key3$", ""},
        {"$KEY-1$", ""},
        {"$KEY20$", ""},
        {"$NAME$ stays?", " stays?"},
        {"Cost: 5$", "Cost: 5$"},
        {"$KEY8$ then $ alone", "[E] then $ alone"},
        {"$KEY4294967304$", "[E]"},             // low 32 bits: 8
        {"$KEY99999999999999999999999$", ""},   // saturates, low bits all set
        {"line one\\nline two", "line one\nline two"},
        {"\\nstart", "\nstart"},
        {"back\\slash and end\\", "back\\slash and end\\"},
        {"\\\\n", "\\\n"},
        {"$KEY1$\\n$KEY0$", "[D]\n[A]"},
        {"", ""},
    };
    auto names = [](s32 action) { return defaultName(action); };
    for (const auto& c : cases)
        EXPECT_EQ(replaceActionKeyTokens(c.source, "$", names), c.expected) << c.source;
    // Without a delimiter only the escapes change.
    EXPECT_EQ(replaceActionKeyTokens("$KEY8$\\n", "", names), "$KEY8$\n");
}

TEST(ActionKeyTokens, AKeyNameHoldingTheDelimiterIsScannedAgainAsText)
{
    // "[x$y]" is scanned again: its "$" pairs with the next one, taking the
    // text between them away.
    auto names = [](s32 action) { return action == 1 ? std::string("x$y") : std::string("B"); };
    EXPECT_EQ(replaceActionKeyTokens("1 $KEY1$ 2 $ 3", "$", names), "1 [x 3");
    // A name that keeps making tokens ends all the same.
    auto looping = [](s32) { return std::string("$KEY1$"); };
    const std::string out = replaceActionKeyTokens("$KEY1$ tail", "$", looping);
    EXPECT_NE(out.find(" tail"), std::string::npos);
}

TEST(ActionKeyTokens, TheMainLocalPlayersBindingsAndUnboundActions)
{
    CControls* controls = CControls::localControls(0);
    ASSERT_NE(controls, nullptr);
    const auto saved = controls->actionKeys;
    controls->SetDefaultBindings();
    controls->actionKeys[AK_USE] = 32;
    controls->actionKeys[AK_PICKUP] = -1;
    std::string out;
    ReplaceActionKeyTokens("Use $KEY8$, pick up $KEY9$", out, "$");
    EXPECT_EQ(out, "Use [SPACE], pick up [UNKNOWN]");
    ReplaceActionKeyTokens(nullptr, out, "$");
    EXPECT_EQ(out, "");
    ReplaceActionKeyTokens("$KEY8$", out, nullptr);
    EXPECT_EQ(out, "$KEY8$");
    controls->actionKeys = saved;
}

TEST(ActionKeyTokens, HostileTextsStayLinear)
{
    auto names = [](s32 action) { return defaultName(action); };
    // Many tokens, many lone delimiters, invalid UTF-8 and escapes: each
    // megabyte-sized text comes out in one pass with the expected size.
    std::string tokens;
    for (int i = 0; i < 200000; ++i)
        tokens += "$KEY8$";
    EXPECT_EQ(replaceActionKeyTokens(tokens, "$", names).size(), 200000u * 3u);
    const std::string dollars(1 << 20, '$');
    EXPECT_EQ(replaceActionKeyTokens(dollars, "$", names), "");
    std::string odd(1 << 20, '\xFF');
    odd += "$";
    EXPECT_EQ(replaceActionKeyTokens(odd, "$", names), odd);
    std::string escapes;
    for (int i = 0; i < 300000; ++i)
        escapes += "\\n";
    EXPECT_EQ(replaceActionKeyTokens(escapes, "$", names), std::string(300000, '\n'));
}

} // namespace
