/*
 * Checks how CRules and its teams are filled from configuration files, how the global message and
 * its replacements are built and bounded, and when the message is drawn. The file cases write
 * small configurations, construct a CRules by name and compare its fields and the console lines.
 * Replacements are kept as one synced string, which applyGlobalMessageReplacements takes apart
 * again when the text is built. That function is static, so its limits are tested without a rules
 * object.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/GameSettings.h"
#include "app/WorldPainter.h"
#include "console/RateBoundedLine.h"
#include "effects/Controls.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "rules/RulesNet.h"
#include "rules/RulesTexts.h"
#include "script/ScriptTestHost.h"
#include "support/RecordingPainter.h"

namespace {

using scripttest::ScriptHostTest;

// Adds nothing of its own: write() and the captured console come from the script host fixture.
class RulesConfigTest : public ScriptHostTest
{
};

TEST_F(RulesConfigTest, DefaultsWithoutAFile)
{
    // Without a file name nothing is loaded, so these are the values that keys missing from a file
    // fall back on.
    CRules rules;
    EXPECT_FALSE(rules.loaded);
    EXPECT_EQ(rules.current_state.get(), INTERMISSION);
    EXPECT_EQ(rules.team_won.get(), -1);
    EXPECT_EQ(rules.getGameTime(), 0);
    EXPECT_EQ(rules.getTeamsCount(), 0);
    EXPECT_TRUE(rules.scripts.empty());
    EXPECT_EQ(rules.daycycle_start, 0.0f);
    EXPECT_EQ(rules.gamemode_name, "Default mode");
    EXPECT_EQ(rules.playerrespawn_seconds, 3.0f);
    EXPECT_EQ(rules.support_factor, 24);
    EXPECT_EQ(rules.room_config, "Entities/Rooms/CTF_Room.cfg");
    EXPECT_TRUE(getRulesFlag());
}

// The description shows the keys the first local player has bound, and
// turns backslash-n into a line break; without the replacement it stays.
TEST_F(RulesConfigTest, TheDescriptionShowsTheBoundKeys)
{
    // The doubled backslash puts a backslash and an n into the file, not a line break. The file
    // lies in Rules/Mode, while the rules are asked for by bare name and have to be found there.
    write("Rules/Mode/gamemode.cfg", "gamemode_info = Use $KEY8$ or $KEY20$\\nthen go\n"
                                     "EndConfigFile\n");
    CControls* controls = CControls::localControls(0);
    ASSERT_NE(controls, nullptr);
    const auto saved = controls->actionKeys;
    // The expected text depends on the bindings, so the defaults are set here and the shared ones
    // put back below.
    controls->SetDefaultBindings();
    {
        CRules rules("gamemode.cfg");
        // Key 8 is shown as its bound key; key 20 gives empty text, which leaves the space after
        // "or" in front of the line break.
        EXPECT_EQ(rules.gamemode_info, "Use [E] or \nthen go");
    }
    controls->actionKeys = saved;
    const auto replace = rulesTextServices().replaceActionKeyTokens;
    // With no replacement function the text stays as written, the backslash-n included.
    rulesTextServices().replaceActionKeyTokens = nullptr;
    {
        CRules rules("gamemode.cfg");
        EXPECT_EQ(rules.gamemode_info, "Use $KEY8$ or $KEY20$\\nthen go");
    }
    rulesTextServices().replaceActionKeyTokens = replace;
}

TEST_F(RulesConfigTest, ReadsKeysAndTeams)
{
    // Three ways to name a team: a file beside the rules, one that does not exist, and a path from
    // the root.
    write("Rules/Mode/gamemode.cfg", "teams = Red.cfg; Missing.cfg; Teams/Blue.cfg\n"
                                     "gamemode_name = Mode\n"
                                     "map_fire_update_ticks = 300\n"
                                     "playerrespawn_seconds = 3.5\n"
                                     "death_points = -5\n"
                                     "daycycle_speed = 60\n"
                                     "party_mode = true\n"
                                     "EndConfigFile\n");
    write("Rules/Mode/Red.cfg", "name = Red\nteamcolor = 255; 0; 0\n");
    write("Teams/Blue.cfg", "name = Bl\xC3\xBC\nteamcolor = 128; 0; 0; 255\n");
    CRules rules("gamemode.cfg");
    EXPECT_TRUE(rules.loaded);
    EXPECT_EQ(rules.file_path, "Rules/Mode/gamemode.cfg");
    EXPECT_EQ(rules.gamemode_name, "Mode");
    EXPECT_EQ(rules.map_fire_update_ticks, 44); // the low 8 bits of 300
    EXPECT_EQ(rules.playerrespawn_seconds, 3.5f);
    EXPECT_EQ(rules.death_points, -5);
    EXPECT_EQ(rules.daycycle_speed, 60);
    // The file does not set this key; a loaded file gives 0.5 where rules without a file have 0.
    EXPECT_EQ(rules.daycycle_start, 0.5f);
    EXPECT_TRUE(rules.party_mode);
    // teams_num counts the names listed, missing one included, while getTeamsCount counts the
    // teams that were loaded.
    EXPECT_EQ(rules.teams_num, 3);
    ASSERT_EQ(rules.getTeamsCount(), 2);
    EXPECT_EQ(rules.getTeam(0)->index, 0u);
    EXPECT_EQ(rules.getTeam(0)->getName(), "Red");
    EXPECT_EQ(rules.getTeam(0)->color.color, 0xFFFF0000u);
    // A team keeps its place in the list as its index, so Blue is 2 although it sits in slot 1.
    // getTeam goes by slot, which is why getTeam(2) below gives null.
    EXPECT_EQ(rules.getTeam(1)->index, 2u);
    EXPECT_EQ(rules.getTeam(1)->getName(), "Bl\xC3\xBC"); // decoded as UTF-8
    // Four numbers are read with alpha first: 128 gives 0x80, then red 0, green 0 and blue 255.
    // Red's three numbers get a full alpha.
    EXPECT_EQ(rules.getTeam(1)->color.color, 0x80000000u | 0xFF);
    EXPECT_EQ(rules.getTeam(2), nullptr);
    EXPECT_EQ(rules.getTeam(-1), nullptr);
    EXPECT_TRUE(console->has("Loading game rules from gamemode.cfg..."));
    EXPECT_TRUE(console->has("Loaded team 0 'Red'"));
    EXPECT_TRUE(console->has("Loaded team 2 'Bl\xC3\xBC'"));
}

TEST_F(RulesConfigTest, MissingRulesFileLeavesDefaults)
{
    CRules rules("nothing.cfg");
    EXPECT_FALSE(rules.loaded);
    EXPECT_TRUE(console->has("Could not find rules file : nothing.cfg"));
    EXPECT_EQ(rules.getTeamsCount(), 0);
}

TEST_F(RulesConfigTest, TeamWithoutColourIsWhite)
{
    write("Rules/gamemode.cfg", "teams = Plain.cfg\n");
    write("Rules/Plain.cfg", "name = Plain\n");
    CRules rules("Rules/gamemode.cfg");
    ASSERT_EQ(rules.getTeamsCount(), 1);
    EXPECT_EQ(rules.getTeam(0)->color.color, 0xFFFFFFFFu);
}

TEST_F(RulesConfigTest, ReplacingRulesNeverDoublesTheirSyncedValues)
{
    // Other values may already be registered, so the case compares counts and does not expect a
    // fixed total.
    const size_t before = CNetVar::registry().size();
    auto first = std::make_unique<CRules>();
    const size_t with = CNetVar::registry().size();
    EXPECT_EQ(with, before + 5);
    // The first rules go before the second are made, and their five values have to leave the
    // registry with them; otherwise the count would end five higher.
    first.reset();
    auto second = std::make_unique<CRules>();
    EXPECT_EQ(CNetVar::registry().size(), with);
}

TEST_F(RulesConfigTest, GlobalMessageReplacements)
{
    CRules rules;
    rules.AddGlobalMessageReplacement("a", "b");
    rules.AddGlobalMessageReplacement("a", "b");
    // The match is stored in braces, and adding the same pair twice stores it twice.
    EXPECT_EQ(rules.global_message_replacements.getValue(), "{a}:#&#:b:#&#:{a}:#&#:b");
    // Setting a message empties the replacements, so a script has to set the message first and add
    // its pairs afterwards.
    rules.SetGlobalMessage("x");
    EXPECT_EQ(rules.global_message_replacements.getValue(), "");
    EXPECT_EQ(CRules::applyGlobalMessageReplacements("{team} wins", "{team}:#&#:Red"), "Red wins");
    // The inserted text is not searched again for the same pair; otherwise a replacement that
    // holds its own match would never end.
    EXPECT_EQ(CRules::applyGlobalMessageReplacements("{a}", "{a}:#&#:x{a}y"), "x{a}y");
    // A match without a replacement after it is no pair and leaves the message as it is.
    EXPECT_EQ(CRules::applyGlobalMessageReplacements("{a}", "{a}"), "{a}");
    // In the player's language: the message and each replacement are
    // translated, the matches are not.
    const auto translate = [](const std::string& text) {
        if (text == "{team} wins")
            return std::string("{team} gagne");
        if (text == "Red")
            return std::string("Rouge");
        return text == "{team}" ? std::string("WRONG") : text;
    };
    EXPECT_EQ(CRules::applyGlobalMessageReplacements("{team} wins", "{team}:#&#:Red", translate), "Rouge gagne");
    EXPECT_EQ(CRules::applyGlobalMessageReplacements("{team} wins", "", translate), "{team} gagne");
}

// Whatever a server sends or a script sets, the drawn message stays within
// its length and the pairs applied within their count, so a change costs a
// bounded amount of work (a replacement that holds its own match doubles the
// text at each pair).
TEST_F(RulesConfigTest, GlobalMessageReplacementsStayWithinTheDrawnLength)
{
    const std::string sep = ":#&#:";
    // Builds the stored form of a list: count 2 gives match, replacement, match, replacement, with
    // the separator between neighbours and none at the ends.
    auto pairs = [&](const std::string& match, const std::string& replacement, int count) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (list.empty() ? "" : sep) + match + sep + replacement;
        return list;
    };
    constexpr size_t kMax = CRules::kMaxGlobalMessageBytes;
    // 10000 characters of three bytes each, 30000 bytes in all, well over the limit.
    const std::string euros = [] {
        std::string s;
        for (int i = 0; i < 10000; ++i)
            s += "\xE2\x82\xAC";
        return s;
    }();
    struct Case
    {
        const char* name;
        std::string message, replacements;
        size_t size;        // of the text built
        std::string starts; // what it starts with
    };
    // Unbounded, 24 doublings of three bytes would come to about 50 million bytes. In the row of
    // 300 pairs each applied pair adds one x, so the size tells exactly how many were applied. The
    // euro row ends at 16383 of 16384 bytes, because one more byte would split a character.
    const Case cases[] = {
        {"a match doubled 24 times", "{a}", pairs("{a}", "{a}{a}", 24), kMax, "{a}{a}{a}"},
        {"a match doubled 64 times", "{a}", pairs("{a}", "{a}{a}", 64), kMax, "{a}{a}{a}"},
        {"a long message", std::string(100000, 'm'), "", kMax, "mmm"},
        {"a long replacement", "<{a}>", pairs("{a}", std::string(1 << 20, 'r'), 1), kMax, "<rrr"},
        {"pairs past the count", "{k}", pairs("{k}", "{k}x", 300),
         3 + CRules::kMaxGlobalMessageReplacements, "{k}xxx"},
        {"cut on a whole character", euros, "", kMax - kMax % 3, "\xE2\x82\xAC"},
        {"a sound message", "{team} wins in {n}", "{team}" + sep + "Red" + sep + "{n}" + sep + "10", 14, "Red wins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = CRules::applyGlobalMessageReplacements(c.message, c.replacements);
        EXPECT_EQ(text.size(), c.size);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text.substr(0, 40);
    }
}

TEST_F(RulesConfigTest, AScriptsGlobalMessageAndItsReplacementsAreBounded)
{
    CRules rules;
    // Counted beforehand, so that lines already on the console do not disturb the comparison.
    const size_t refusals = linesWith("AddGlobalMessageReplacement: refused");
    for (int i = 0; i < 10000; ++i)
        rules.AddGlobalMessageReplacement("k" + std::to_string(i), std::string(100, 'x'));
    EXPECT_LE(rules.global_message_replacements.getValue().size(), CRules::kMaxGlobalMessageReplacementBytes);
    // More than half full shows that the pairs that fitted were kept when later ones were refused.
    EXPECT_GT(rules.global_message_replacements.getValue().size(), CRules::kMaxGlobalMessageReplacementBytes / 2);
    // One line for the first refusal, the rest held back.
    EXPECT_EQ(linesWith("AddGlobalMessageReplacement: refused"), refusals + 1);
    rules.SetGlobalMessage(std::string(1 << 20, 'm'));
    EXPECT_EQ(rules.global_message.getValue().size(), CRules::kMaxGlobalMessageBytes);
    EXPECT_EQ(linesWith("SetGlobalMessage: a message of 1048576 bytes is cut to 16384"), 1u);
    rules.SetGlobalMessage("Red wins");
    EXPECT_EQ(rules.global_message.getValue(), "Red wins");
    // The limit on repeated lines outlives the rules object, so it is reset for cases that expect
    // their first line at once.
    resetRefusalLines();
}

// The global message is drawn for the local player while the game screen
// shows, and not while the interface is hidden for a recording.
TEST(RulesRender, TheGlobalMessageHidesWithTheInterface)
{
    // Does without the script host fixture, so the settings that Render consults are made here.
    CGameSettings settings;
    CRules rules;
    // Set by hand, since no file is read in this case.
    rules.loaded = true;
    rules.SetGlobalMessage("Red wins");
    CPlayer player;
    CPlayer* const before = CPlayer::localPlayer;
    CPlayer::localPlayer = &player;
    orvtest::RecordingPainter painter;
    setWorldPainter(&painter);
    struct Case
    {
        const char* name;
        bool hidden;
        bool showingGame;
        size_t texts;
    } cases[] = {
        {"shown", false, true, 1},
        {"hidden for a recording", true, true, 0},
        {"the menus", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.g_videorecording = c.hidden;
        painter.showingGame = c.showingGame;
        // Emptied for each row, so the number of texts is that of a single Render call.
        painter.clear();
        rules.Render();
        ASSERT_EQ(painter.texts.size(), c.texts);
        if (c.texts)
            EXPECT_EQ(painter.texts[0], "Red wins");
    }
    // The painter is a local object, so the global pointer to it has to be cleared before the case
    // returns.
    setWorldPainter(nullptr);
    CPlayer::localPlayer = before;
}

} // namespace
