// The security manager without the server: address texts, durations, the
// list files and what survives them, hostile names, the levels and their
// network form, the access checks and the ban flags. Each case works in its
// own scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <enet/enet.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ProcessRole.h"
#include "app/ScriptOrigin.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "security/AddressText.h"
#include "security/ModerationCommands.h"
#include "security/Seclev.h"
#include "security/SeclevPacket.h"
#include "security/Security.h"
#include "support/CapturingConsole.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace {

// Captures console output by installing itself in the process-wide console pointer, and sets that
// pointer to null at the end, not to an earlier console. Lines add up over a whole test, as
// nothing here clears them, so a count covers everything printed since the start.
struct ConsoleScope
{
    orvtest::CapturingConsole console;
    ConsoleScope() { setConsole(&console); }
    ~ConsoleScope() { setConsole(nullptr); }
    int count(const std::string& part) const { return orvtest::countLines(console.texts(), part); }
};

// Sets up a security manager with its own folder, players and console. Role, settings and the
// player manager pointer are process-wide, so they are set again for each test.
class SecurityTest : public ::testing::Test
{
protected:
    // The manager is made last, when role, settings, players and the Security folder are in place.
    // The callback it gets maps each relative file name into the scratch folder, which keeps the
    // tests away from real list files.
    void SetUp() override
    {
        processRole() = ProcessRole{};
        processRole().hostsServer = true;
        setPlayerManager(&players);
        securitySettings() = SecuritySettings{};
        std::filesystem::create_directories(dir.file("Security"));
        security = std::make_unique<CSecurity>([this](const std::string& name) { return dir.file(name); });
    }
    // The manager goes first, while the players and the console still exist. The player manager
    // pointer is cleared before the member it points to is destroyed.
    void TearDown() override
    {
        security.reset();
        setPlayerManager(nullptr);
        processRole() = ProcessRole{};
    }
    // An address of zero gives a player without a peer, as the bots here have. Otherwise the peer
    // gets the address and a connect id counted from 1. The new player is handed to the player
    // manager and is not deleted here.
    CPlayer* addPlayer(const std::string& name, u32 address = 0)
    {
        ENetPeer* peer = nullptr;
        if (address) {
            peers.push_back(std::make_unique<ENetPeer>());
            peer = peers.back().get();
            peer->address.host = address;
            peer->address.port = 1;
            peer->connectID = static_cast<u32>(peers.size());
        }
        CPlayer* player = new CPlayer(peer);
        player->setUsername(name);
        players.AddPlayer(nullptr, player);
        return player;
    }

    // Members are destroyed from the bottom up: the manager, then the players, then the peers they
    // point to, and the console last. Moving peers below players would leave players with dangling
    // peers during destruction.
    ConsoleScope console;
    orvtest::TempDir dir;
    // Held through pointers so that a peer stays at its address when the vector grows, since
    // players keep the raw pointer.
    std::vector<std::unique_ptr<ENetPeer>> peers;
    CPlayerManager players;
    std::unique_ptr<CSecurity> security;
};

TEST(AddressText, DottedTextAndTheAddressValue)
{
    struct Case
    {
        const char* text;
        u32 address;
    };
    const Case cases[] = {{"192.168.1.20", 0x1401A8C0u}, {"10", 10u << 24}, {"1.2.3", 1u | (2u << 8) | (1u << 24)},
                          {"256.0.0.1", 0x01000100u}, {"0.0.0.0", 0}, {"127.0.0.1", 16777343u}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(stringToAddress(c.text), c.address) << c.text;
    EXPECT_EQ(addressToString(0x1401A8C0u), "192.168.1.20");
    for (const char* good : {"1.2.3.4", "255.255.255.255", "0.0.0.0"})
        EXPECT_TRUE(isDottedAddress(good)) << good;
    // isDottedAddress is the strict check: four parts, none empty, none above 255, nothing after
    // the last digit and no part of four digits.
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1..2.3", "", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(isDottedAddress(bad)) << bad;
}

// A tick count is minutes * 60 * ticks per second, held to 32 bits, with -1 for permanent. At 30
// ticks, 1193046 minutes are 2147482800 and still fit; one minute more would be 2147484600 and is
// clamped.
TEST(SecurityDurations, MinutesBecomeTicksInSixtyFourBitsAndAreClamped)
{
    EXPECT_EQ(minutesToTicks(1, 30), 1800);
    EXPECT_EQ(minutesToTicks(0, 30), 0);
    EXPECT_EQ(minutesToTicks(-1, 30), -1);
    EXPECT_EQ(minutesToTicks(-5000000000LL, 30), -1);
    EXPECT_EQ(minutesToTicks(1193046, 30), 2147482800);
    EXPECT_EQ(minutesToTicks(1193047, 30), INT32_MAX);
    EXPECT_EQ(minutesToTicks(10000000, 30), INT32_MAX);
    // This product does not fit 64 bits either, so the bound has to be applied without first
    // multiplying in that type.
    EXPECT_EQ(minutesToTicks(LLONG_MAX, 1000), INT32_MAX);

    // No value means the word is not a number: "1e7" is refused whole and not read as 1. Twenty
    // digits overflow 64 bits, yet still count as a huge number and so as permanent.
    struct Case
    {
        const wchar_t* word;
        std::optional<s32> ticks;
    };
    // A million minutes and more is permanent, as is a negative number.
    const Case cases[] = {{L"10", 18000},
                          {L"0", 0},
                          {L"-5", -1},
                          {L"999999", 1799998200},
                          {L"1000000", -1},
                          {L"10000000", -1},
                          {L"99999999999999999999", -1},
                          {L"-99999999999999999999", -1},
                          {L"1e7", std::nullopt},
                          {L"soon", std::nullopt},
                          {L"", std::nullopt}};
    for (const Case& c : cases) {
        const std::wstring word(c.word);
        EXPECT_EQ(moderationDurationTicks(&word, 900, 30), c.ticks) << std::string(word.begin(), word.end());
    }
    // Without a word the default applies, and it is given in seconds: 900 * 30 = 27000 ticks.
    EXPECT_EQ(moderationDurationTicks(nullptr, 900, 30), 27000);
    EXPECT_EQ(moderationDurationTicks(nullptr, 86400, 30), 2592000);
    // A fast tick rate clamps the last minutes below a million, never making them permanent.
    const std::wstring almost(L"999999");
    // 999999 minutes at 1000 ticks a second are 59999940000 ticks, far above the 32-bit limit.
    EXPECT_EQ(moderationDurationTicks(&almost, 900, 1000), INT32_MAX);
}

TEST(SecurityAddresses, OnlyTheLoopbackAddressAndTheTenAndOneNineTwoRangesAreBannedByNameOnly)
{
    struct Case
    {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.0.0.0", false},     {"127.0.0.2", false},      {"126.255.255.255", false},
        {"10.0.0.0", true},         {"10.255.255.255", true}, {"9.255.255.255", false},  {"11.0.0.0", false},
        {"100.1.2.3", false},       {"110.0.0.1", false},     {"1.10.0.1", false},       {"192.168.0.0", true},
        {"192.168.255.255", true},  {"192.167.255.255", false}, {"192.169.0.0", false},  {"172.15.255.255", false},
        {"172.16.0.0", false},      {"172.31.255.255", false}, {"172.32.0.0", false},    {"0.0.0.0", false},
        {"255.255.255.255", false}, {"1.92.168.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLocalOrLan(stringToAddress(c.address)), c.local) << c.address;
}

// The word becomes a file name in the Security folder, with ".cfg" added only when it is not there
// yet. Refused words give no path at all: anything with a slash, backslash, colon or control
// character, and anything with two dots in a row, even inside a name such as "x..cfg".
TEST(SecurityPaths, ReloadseclevsTakesOnlyPlainNamesBelowTheSecurityFolder)
{
    EXPECT_EQ(seclevsFileForWord("levels"), "Security/levels.cfg");
    EXPECT_EQ(seclevsFileForWord("mine.cfg"), "Security/mine.cfg");
    for (const char* bad : {"../../x.cfg", "../x", "..", ".", "/etc/passwd", "a/b.cfgx", "a\\b", "x..cfg", "",
                            "tab\tname", "c:x"})
        EXPECT_FALSE(seclevsFileForWord(bad).has_value()) << bad;
}

// Bans are given in ticks, 1800 to the minute here. A reason loses the bytes that the file format
// uses and its control characters, so "a;b#c=d\r\ne\tf" is stored as "abcdef", and an empty reason
// becomes "Banned". Without that, a reason could end its own entry early or start a new key.
TEST_F(SecurityTest, TheBlackListFileReadsBackAsItWasWrittenWhateverTheReasonsHeld)
{
    security->banUsername("Alice", 1800 * 60, 7, "a;b#c=d\r\ne\tf");
    security->banUsername("bob", -1, 7, "");
    security->banHost(stringToAddress("127.0.0.2"), 1800, 7, "EndConfigFile flood");
    security->banHost(stringToAddress("192.168.1.5"), 1800, 7, "lan host");
    security->banUsername("Zoë", 1800, 7, "caf\xC3\xA9 \xFF bytes");
    ASSERT_EQ(security->blacklist.size(), 5u);
    EXPECT_EQ(security->blacklist[0].reason, "abcdef");
    EXPECT_EQ(security->blacklist[1].reason, "Banned");
    EXPECT_EQ(security->blacklist[1].expiry, -1);
    // A LAN address given as the host is banned as given.
    EXPECT_EQ(security->blacklist[3].address, stringToAddress("192.168.1.5"));
    const auto written = orvtest::readFile(dir.file("Security/blacklist.cfg"));
    ASSERT_TRUE(written.has_value());
    // The file already matches the list before any explicit save, so a ban is written as it is
    // made.
    EXPECT_EQ(*written, security->blacklistText());

    // A copy is needed because loading replaces the list that it is compared with.
    const std::vector<BlacklistEntry> before = security->blacklist;
    security->loadBlacklist();
    ASSERT_EQ(security->blacklist.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(security->blacklist[i].name, before[i].name) << i;
        EXPECT_EQ(security->blacklist[i].address, before[i].address) << i;
        EXPECT_EQ(security->blacklist[i].expiry, before[i].expiry) << i;
        EXPECT_EQ(security->blacklist[i].reason, before[i].reason) << i;
    }
    // Writing the reloaded list gives the same text again, so repeated loads and saves do not
    // drift.
    EXPECT_EQ(security->blacklistText(), *written);
}

TEST_F(SecurityTest, NamesTheFilesCannotKeepAreRefusedByEveryList)
{
    // Nine names tried on three lists make 27 attempts. One of them, the ban of the empty name,
    // gets its own message, which leaves 26 refusal lines.
    const std::string names[] = {"line\nend", "carriage\rreturn", "bell\x07", "bad\xC3\x28", " leading",
                                 "trailing ", "", "longer_than_any_name_the_join_makes",
                                 std::string(128 * 1024, 'n')};
    for (const std::string& name : names) {
        security->banUsername(name, 1800, 7, "x");
        security->ignore(name, 1800);
        security->hidename(name, 1800);
    }
    EXPECT_TRUE(security->blacklist.empty());
    EXPECT_TRUE(security->ignores.empty());
    EXPECT_TRUE(security->hiddenNames.empty());
    // The empty name is no name: a ban of it has nothing to ban.
    EXPECT_EQ(console.count("Refused: a name in the security files cannot hold"), 3 * 9 - 1);
    EXPECT_EQ(console.count("Nothing to ban"), 1);
    // A good name after them is kept, and the files read back the same.
    security->ignore("Fine_Name", 1800);
    security->hidename("Other", -1);
    const std::string ignoreText = security->ignorelistText();
    security->loadIgnorelist();
    security->loadHideNamelist();
    ASSERT_EQ(security->ignores.size(), 1u);
    // The ignore list stores names in lower case, so the entry made as "Fine_Name" reads back in
    // another spelling but still means the same player.
    EXPECT_EQ(security->ignores[0].name, "fine_name");
    ASSERT_EQ(security->hiddenNames.size(), 1u);
    EXPECT_EQ(security->hiddenNames[0].expiry, -1);
    EXPECT_EQ(security->ignorelistText(), ignoreText);

    // The bytes of the files' syntax in a name (the join keeps them) are
    // written escaped and read back as they were, in every list and level.
    const std::string syntax[] = {"semi;colon", "hash#tag", "eq=ual", "xEndConfigFile", "back\\slash\\3B"};
    for (const std::string& name : syntax) {
        security->banUsername(name, 1800, 7, "x");
        security->ignore(name, 1800);
        security->hidename(name, 1800);
    }
    ASSERT_EQ(security->blacklist.size(), std::size(syntax));
    const std::string banText = security->blacklistText();
    // An escape is a backslash and two hex digits. Here the E is written as \45, which breaks up
    // the word EndConfigFile so that the reader does not meet it inside a name.
    EXPECT_NE(banText.find("x\\45ndConfigFile; 0.0.0.0;"), std::string::npos) << banText;
    // The backslash itself has to be escaped as \5C. This name holds the text \3B, which would
    // otherwise read back as a semicolon.
    EXPECT_NE(banText.find("back\\5Cslash\\5C3B; 0.0.0.0;"), std::string::npos) << banText;
    security->loadBlacklist();
    security->loadIgnorelist();
    security->loadHideNamelist();
    ASSERT_EQ(security->blacklist.size(), std::size(syntax));
    for (size_t i = 0; i < std::size(syntax); ++i) {
        EXPECT_EQ(security->blacklist[i].name, syntax[i]);
        EXPECT_TRUE(security->isPlayerIgnored(syntax[i])) << syntax[i];
        EXPECT_TRUE(security->isPlayerNameHidden(syntax[i])) << syntax[i];
    }
    EXPECT_EQ(security->blacklistText(), banText);
    // Taking the names off again empties the ban list, which the check for exactly one entry
    // further down relies on.
    for (const std::string& name : syntax) {
        security->unBan(name);
        security->unIgnore(name);
        security->showname(name);
    }
    CSeclev level(0);
    level.name = "Syntax";
    for (const std::string& name : syntax)
        level.addUser(name);
    // Level files use the same escapes for user names, so the level is written, loaded by the
    // constructor and compared both as a set and as text.
    orvtest::writeFile(dir.file("Security/syntax.cfg"), level.fileText());
    CSeclev back(0, dir.file("Security/syntax.cfg"));
    EXPECT_EQ(back.users, level.users);
    EXPECT_EQ(back.fileText(), level.fileText());

    // The longest names the join makes (20 bytes, "~" and a count) are kept.
    const std::string joined = std::string(20, 'j') + "~2147483647";
    // Twenty bytes, the "~" and ten digits make 31, the longest name a list takes.
    ASSERT_EQ(joined.size(), kMaxJoinedUserNameBytes);
    // The console still holds the refusals from the start of this test, so only the change in the
    // count says whether these three calls were refused.
    const int refusedBefore = console.count("Refused");
    security->banUsername(joined, 1800, 7, "x");
    security->ignore(joined, 1800);
    security->hidename(joined, 1800);
    ASSERT_EQ(security->blacklist.size(), 1u);
    EXPECT_EQ(security->blacklist[0].name, joined);
    EXPECT_TRUE(security->isPlayerIgnored(joined));
    EXPECT_TRUE(security->isPlayerNameHidden(joined));
    EXPECT_EQ(console.count("Refused"), refusedBefore);
}

// A joined server's scripts mute and hide names for the session only: the
// player's list files keep his own entries, also when his own command saves
// a list meanwhile, and his own entries are not theirs to take off.
TEST_F(SecurityTest, AReceivedScriptsEntriesStayInMemoryAndThePlayersOwnStay)
{
    // A process that hosts no server stands for a player who has joined one. Only then do the
    // calls inside a ReceivedCodeScope below count as the server's script.
    processRole().hostsServer = false;
    // Refusal lines are held back when they repeat, so refusals from an earlier test could
    // otherwise swallow lines that are counted here.
    resetRefusalLines();
    security->ignore("Mine", 1800);
    security->hidename("MyHidden", 1800);
    const auto fileOf = [&](const char* name) { return orvtest::readFile(dir.file(name)).value_or("<none>"); };
    // Both files are read before the script acts and compared byte for byte afterwards, which
    // shows that its calls saved nothing.
    const std::string ignoreFile = fileOf("Security/ignorelist.cfg");
    const std::string hideFile = fileOf("Security/hidenamelist.cfg");
    ASSERT_NE(ignoreFile.find("mine; "), std::string::npos) << ignoreFile;
    ASSERT_NE(hideFile.find("myhidden; "), std::string::npos) << hideFile;
    {
        // Code run until the end of this block counts as received from the server; after the block
        // the same calls are the player's own.
        ReceivedCodeScope received;
        security->ignore("Loud", 100000 * 60 * 30);
        security->hidename("Masked", 100000 * 60 * 30);
        EXPECT_TRUE(security->isPlayerIgnored("loud"));
        EXPECT_TRUE(security->isPlayerNameHidden("masked"));
        // A server's script names at most what a user name can be, not the
        // names the join makes beyond it.
        security->ignore("abcdefghijklmnopqrst~2", 1800);
        security->hidename("abcdefghijklmnopqrst~2", 1800);
        EXPECT_FALSE(security->isPlayerIgnored("abcdefghijklmnopqrst~2"));
        EXPECT_FALSE(security->isPlayerNameHidden("abcdefghijklmnopqrst~2"));
        // The name has 22 bytes. A script's limit is 20, while the player's own calls may go up to
        // the 31 bytes of a joined name. One line comes from each of the two lists.
        EXPECT_EQ(console.count("nor be longer than 20 bytes"), 2);
        // The player's own entries are not the script's to take off or replace.
        EXPECT_FALSE(security->unIgnore("Mine"));
        EXPECT_FALSE(security->showname("MyHidden"));
        // If this replaced the entry, the player's mute of a minute would shrink to a second, so
        // it has to leave the entry alone.
        security->ignore("Mine", 30);
    }
    EXPECT_TRUE(security->isPlayerIgnored("mine"));
    EXPECT_TRUE(security->isPlayerNameHidden("myhidden"));
    // One line comes from unIgnore and the other from ignore("Mine", 30): replacing the player's
    // entry is refused just as taking it off is.
    EXPECT_EQ(console.count("The server's script may not call unignore"), 2);
    EXPECT_EQ(console.count("The server's script may not call showname"), 1);
    EXPECT_EQ(fileOf("Security/ignorelist.cfg"), ignoreFile);
    EXPECT_EQ(fileOf("Security/hidenamelist.cfg"), hideFile);

    // The player's own command saves his list: his entries only.
    security->ignore("Other", 1800);
    const std::string saved = fileOf("Security/ignorelist.cfg");
    EXPECT_NE(saved.find("other; "), std::string::npos) << saved;
    EXPECT_NE(saved.find("mine; "), std::string::npos) << saved;
    // The script's entry is left out of the saved file but still mutes in memory, as the next
    // check shows.
    EXPECT_EQ(saved.find("loud"), std::string::npos) << saved;
    EXPECT_TRUE(security->isPlayerIgnored("loud"));
    // His own command takes the script's entry off, or makes it his.
    EXPECT_TRUE(security->unIgnore("Loud"));
    // Hiding the same name again outside the scope turns the script's entry into the player's own,
    // and from then on it is written to his file.
    security->hidename("Masked", 1800);
    EXPECT_NE(fileOf("Security/hidenamelist.cfg").find("masked; "), std::string::npos);
}

// A joined server's scripts adding new names without end: each list keeps
// at most kMaxGameNames of theirs, the rest refused with one rate-bounded
// line, so that an add walks no more at the 100,000th name than at the
// 1,000th. The player's own entries are not counted against the bound and
// stay; a name the script takes off makes room again.
TEST_F(SecurityTest, AReceivedScriptsNewNamesAreBoundedOnEachList)
{
    // Twenty permanent entries of the player's own are made first. They come on top of the bound,
    // so each list can reach 1020 names in this test.
    processRole().hostsServer = false;
    resetRefusalLines();
    for (int i = 0; i < 20; ++i) {
        security->ignore("own" + std::to_string(i), -1);
        security->hidename("own" + std::to_string(i), -1);
    }
    const size_t bound = CSecurity::kMaxGameNames;
    // The refusals can take several seconds on a slow machine, and the number of lines allowed
    // depends on how long they took.
    const std::time_t started = std::time(nullptr);
    {
        ReceivedCodeScope received;
        for (int i = 0; i < 100000; ++i) {
            security->ignore("n" + std::to_string(i), 1800);
            security->hidename("n" + std::to_string(i), 1800);
        }
        EXPECT_EQ(security->ignores.size(), 20 + bound);
        EXPECT_EQ(security->hiddenNames.size(), 20 + bound);
        EXPECT_EQ(security->gameEntries(security->ignores), bound);
        EXPECT_EQ(security->gameEntries(security->hiddenNames), bound);
        // The names count from 0, so n0 to n999 fill the bound of 1000 and n1000 is the first one
        // refused.
        EXPECT_TRUE(security->isPlayerIgnored("n" + std::to_string(bound - 1)));
        EXPECT_FALSE(security->isPlayerIgnored("n" + std::to_string(bound)));
        EXPECT_TRUE(security->isPlayerIgnored("own19"));
        // A name taken off makes room for one more.
        EXPECT_TRUE(security->unIgnore("n0"));
        EXPECT_TRUE(security->showname("n0"));
        security->ignore("late", 1800);
        security->hidename("late", 1800);
        EXPECT_TRUE(security->isPlayerIgnored("late"));
        EXPECT_TRUE(security->isPlayerNameHidden("late"));
        // "late" has used the place that n0 left, so the list is full again and this one is
        // refused.
        security->ignore("later", 1800);
        EXPECT_FALSE(security->isPlayerIgnored("later"));
    }
    // One rate-bounded line for each list's refusals, the repeats held back.
    const long seconds = long(std::time(nullptr) - started);
    for (const char* list : {"ignore", "hidden-name"}) {
        const int lines = console.count(std::string("the server's scripts keep at most 1000 names on the ") + list +
                                        " list");
        EXPECT_GE(lines, 1) << list;
        // One line is allowed for every five seconds, with two more for the start and a part
        // period: after 12 seconds, 2 + 12 / 5 = 4 lines at most.
        EXPECT_LE(lines, 2 + seconds / 5) << list;
    }
    // The player's own adds are not bounded by the game's entries.
    security->ignore("mine", -1);
    EXPECT_TRUE(security->isPlayerIgnored("mine"));
    // A reload of the list files forgets the game's entries, and their count.
    security->loadIgnorelist();
    // The script's names were never in the file, so reading it back drops them from memory.
    EXPECT_EQ(security->gameEntries(security->ignores), 0u);
    {
        ReceivedCodeScope received;
        // This would be refused if the count still stood at 1000 after the reload.
        security->ignore("again", 1800);
    }
    EXPECT_TRUE(security->isPlayerIgnored("again"));
}

// An expiry of -1 means permanent, so neither a zero duration nor a very long one may end up
// there. Zero ends at the moment of the ban, between the two readings of the clock.
TEST_F(SecurityTest, ZeroAndHugeDurationsAreNeverPermanent)
{
    const s64 before = std::time(nullptr);
    security->banUsername("zero", 0, 7, "");
    security->banUsername("huge", INT32_MAX, 7, "");
    security->ignore("quiet", 0);
    ASSERT_EQ(security->blacklist.size(), 2u);
    EXPECT_GE(security->blacklist[0].expiry, before);
    EXPECT_LE(security->blacklist[0].expiry, std::time(nullptr));
    // INT32_MAX ticks at 1800 a minute are 1193046 whole minutes. The two minutes taken off leave
    // room for rounding and for the clock to move on.
    EXPECT_GT(security->blacklist[1].expiry, before + s64(1193046) * 60 - 120);
    EXPECT_NE(security->ignores[0].expiry, -1);
    EXPECT_EQ(console.count("banned forever"), 0);
}

TEST_F(SecurityTest, TheNoAddressUnbanRemovesNoNameBanAndALanPlayerIsBannedByName)
{
    security->banUsername("named", 1800, 7, "");
    EXPECT_FALSE(security->unBanHost("0.0.0.0"));
    EXPECT_EQ(security->blacklist.size(), 1u);
    // An online player from the LAN: banned by name, the log line shows no address.
    CPlayer* lan = addPlayer("LanPlayer", stringToAddress("192.168.0.7"));
    security->banPlayer(lan, 1800, 7, "");
    ASSERT_EQ(security->blacklist.size(), 2u);
    // With the LAN address stored, other players behind the same network could be refused too, so
    // the entry holds 0 and only the name counts.
    EXPECT_EQ(security->blacklist[1].address, 0u);
    EXPECT_EQ(security->blacklist[1].name, "LanPlayer");
    // The line shows the player's address, which the list does not keep.
    EXPECT_EQ(console.count("Player LanPlayer (IP: 192.168.0.7) banned"), 1);
    EXPECT_TRUE(lan->kicked);
    // A remote player: name and address.
    CPlayer* remote = addPlayer("Far", stringToAddress("8.8.4.4"));
    security->banPlayer(remote, 1800, 7, "");
    EXPECT_EQ(security->blacklist[2].address, stringToAddress("8.8.4.4"));
    BlacklistEntry found;
    EXPECT_TRUE(security->findBanByIP(stringToAddress("8.8.4.4"), &found));
    EXPECT_EQ(found.name, "Far");
    // Address 0 stands for none. If it matched, the name ban of LanPlayer would catch a player
    // without an address.
    EXPECT_FALSE(security->findBanByIP(0, &found));
    // Another name from that address is refused by the address.
    CPlayer* sameHost = addPlayer("Alias", stringToAddress("8.8.4.4"));
    // The result reads the other way round from the name: false refuses the player and true lets
    // him stay. The last check below gets true for a neighbouring address that is not on the list.
    EXPECT_FALSE(security->isPlayerBanned(sameHost));
    EXPECT_EQ(console.count("Blacklist kick: Far - IP matches 8.8.4.4"), 1);
    EXPECT_TRUE(security->isPlayerBanned(addPlayer("Near", stringToAddress("8.8.4.5"))));
}

// What a conduct ban stores depends on how sure the identity is. A verified name is stored, a
// claimed one is not, since anyone could claim another player's name and get it banned. An address
// is stored only when it is not a local or LAN one.
TEST_F(SecurityTest, ABanOfConductKeepsOnlyWhatIdentifiesThePlayer)
{
    struct Case
    {
        const char* name;
        const char* address; // null: a bot
        bool verified;
        const char* storedName; // null: nothing stored
        const char* storedAddress;
        const char* line;
    };
    const Case cases[] = {
        // The account service confirmed the name: the name is banned, and a
        // remote address with it.
        {"Verified", "127.0.0.1", true, "Verified", "0.0.0.0", "Player Verified (IP: 127.0.0.1) banned for 30 minutes"},
        {"FarVerified", "8.8.4.4", true, "FarVerified", "8.8.4.4", "Player FarVerified (IP: 8.8.4.4) banned for 30"},
        // A claimed name on this machine or its network: a kick, nothing stored.
        {"Claimed", "127.0.0.1", false, nullptr, nullptr, "Player Claimed (IP: 127.0.0.1) kicked for 30 minutes, not banned"},
        {"LanClaim", "192.168.1.9", false, nullptr, nullptr, "Player LanClaim (IP: 192.168.1.9) kicked for 30"},
        {"TenClaim", "10.0.0.1", false, nullptr, nullptr, "Player TenClaim (IP: 10.0.0.1) kicked for 30"},
        // A claimed name from an address the list keeps: the address only.
        {"OtherLoop", "127.0.0.2", false, "", "127.0.0.2", "Player OtherLoop (IP: 127.0.0.2) banned for 30"},
        {"FarClaim", "172.16.0.1", false, "", "172.16.0.1", "Player FarClaim (IP: 172.16.0.1) banned for 30"},
        // A bot's name is the server's own.
        {"BotName", nullptr, false, "BotName", "0.0.0.0", "Player BotName (IP: -) banned for 30 minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts empty for each case, so a stored entry is at index 0. The console is not
        // cleared, which is why each expected line names its own player.
        security->blacklist.clear();
        // A case without an address gets 0 and so no peer, and its log line shows "-" in place of
        // the address.
        CPlayer* player = addPlayer(c.name, c.address ? stringToAddress(c.address) : 0);
        player->bot = c.address == nullptr;
        player->tokenVerified = c.verified;
        // The duration is in ticks: 1800 * 30 at 1800 a minute gives the 30 minutes seen in the
        // lines.
        security->banPlayerForConduct(player, 1800 * 30, 8, "");
        EXPECT_TRUE(player->kicked);
        EXPECT_EQ(console.count(c.line), 1);
        // Nothing stored still means kicked. checkListKick answers true for a name that may join,
        // so the owner of the claimed name is not shut out.
        if (!c.storedName) {
            EXPECT_TRUE(security->blacklist.empty());
            EXPECT_EQ(security->blacklistText().find(c.name), std::string::npos);
            // The claimed name still joins.
            EXPECT_TRUE(security->checkListKick(c.name));
            continue;
        }
        ASSERT_EQ(security->blacklist.size(), 1u);
        EXPECT_EQ(security->blacklist[0].name, c.storedName);
        EXPECT_EQ(addressToString(security->blacklist[0].address), c.storedAddress);
        // An empty reason is filled in from the number passed before it: 8 gives "Hacking" here,
        // while 7 gave "Banned" in the ban list test.
        EXPECT_EQ(security->blacklist[0].reason, "Hacking");
    }
    // An operator's ban of the same kind of player keeps the name, as before.
    security->blacklist.clear();
    CPlayer* chosen = addPlayer("Chosen", stringToAddress("127.0.0.1"));
    security->banPlayer(chosen, 1800, 7, "");
    ASSERT_EQ(security->blacklist.size(), 1u);
    EXPECT_EQ(security->blacklist[0].name, "Chosen");
    // A null player must end in a message and not in a crash, since the call reads the player's
    // name and address.
    security->banPlayerForConduct(nullptr, 1800, 8, "");
    EXPECT_EQ(console.count("Cannot ban null player"), 1);
}

// The search must go on when the first entry for the address has run out. Stopping at "old" would
// let the player in although "new" still holds for an hour.
TEST_F(SecurityTest, AnExpiredBanOfAnAddressDoesNotHideAnActiveOneListedAfterIt)
{
    const u32 address = stringToAddress("8.8.8.8");
    BlacklistEntry expired;
    expired.name = "old";
    expired.address = address;
    expired.expiry = static_cast<s64>(std::time(nullptr)) - 60;
    BlacklistEntry active = expired;
    active.name = "new";
    active.expiry = static_cast<s64>(std::time(nullptr)) + 3600;
    security->blacklist = {expired, active};
    BlacklistEntry found;
    ASSERT_TRUE(security->findBanByIP(address, &found));
    EXPECT_EQ(found.name, "new");
    // With the expired entry alone, nothing may be found, even though no sweep has removed it from
    // the list.
    security->blacklist = {expired};
    EXPECT_FALSE(security->findBanByIP(address, &found));
}

// The time is given in the largest unit that fits, cut to whole numbers. A month is 30 days and a
// year 365, so just under a year is 31535899 / 2592000, which gives 12 months. Under a minute
// there is no number at all.
TEST_F(SecurityTest, TimeLeftWording)
{
    const s64 now = std::time(nullptr);
    struct Case
    {
        s64 left;
        const char* text;
    };
    // Whole-day boundaries give a little room for the clock to move on.
    const Case cases[] = {{30, "very little time"},         {90, "about 1 minutes"},  {3600 + 30, "about 1 hours"},
                          {86400 + 30, "about 1 days"},     {2592000 + 30, "about 1 months"},
                          {31535999 - 100, "about 12 months"}, {31536000 + 30, "about 1 years"}, {-100, "expired"}};
    for (const Case& c : cases)
        EXPECT_EQ(security->formatTimeLeft(now + c.left), c.text) << c.left;
    // -1 lies in the past as a time, so it has to be told apart before the difference to now is
    // taken, or a permanent ban would read as expired.
    EXPECT_EQ(security->formatTimeLeft(-1), "Forever");
}

TEST_F(SecurityTest, ExpiryTextsAndSweeps)
{
    EXPECT_EQ(parseExpiryText("-1"), -1);
    // A text that cannot be read as a date counts as permanent, so a damaged entry keeps its ban
    // and does not lift it.
    EXPECT_EQ(parseExpiryText("garbage"), -1);
    const s64 t = parseExpiryText("10:30:0:31:12:2050");
    EXPECT_EQ(expiryText(t), "10:30:0:31:12:2050");
    security->ignores = {{"a", std::time(nullptr) - 5}, {"b", std::time(nullptr) - 1}, {"c", -1}};
    // The sweep removes the two entries whose time has passed. "c" must stay although -1 is
    // smaller than the current time.
    security->expireIgnores();
    ASSERT_EQ(security->ignores.size(), 1u);
    EXPECT_EQ(security->ignores[0].name, "c");
}

TEST_F(SecurityTest, TheSecurityFilesAreReadableByTheirOwnerOnly)
{
    // Addresses, names and levels: written 0600 whatever the umask lets
    // through, also over a file that was readable by all.
    const mode_t umaskBefore = ::umask(022);
    // This file and a.cfg exist beforehand with mode 0644. The mode given when a file is created
    // has no effect on one that is already there, so the writer has to set it some other way.
    orvtest::writeFile(dir.file("Security/blacklist.cfg"), "");
    ::chmod(dir.file("Security/blacklist.cfg").c_str(), 0644);
    orvtest::writeFile(dir.file("Security/seclevs.cfg"), "levels_active = 1\nlevels_files = Security/a.cfg;\n");
    orvtest::writeFile(dir.file("Security/a.cfg"), "name = Admins\nusers = alice\n");
    ::chmod(dir.file("Security/a.cfg").c_str(), 0644);
    security->banHost(stringToAddress("127.0.0.2"), 1800, 7, "flood");
    security->banUsername("bob", -1, 7, "");
    security->ignore(std::string("carl"), 1800);
    security->seclevsFile = "Security/seclevs.cfg";
    security->loadSeclevs();
    ASSERT_NE(security->getSeclev(0), nullptr);
    security->getSeclev(0)->saveSeclev();
    ::umask(umaskBefore);
    // The ignore list is the one file of the three that did not exist before, so both the new and
    // the overwritten case are covered.
    for (const char* name : {"Security/blacklist.cfg", "Security/ignorelist.cfg", "Security/a.cfg"}) {
        struct stat info{};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// Without level files there are four built-in levels, found by index or by name, and an index past
// the end gives null. Loading level files replaces the built-in ones and does not add to them.
TEST_F(SecurityTest, BuiltInAndFileLevels)
{
    ASSERT_EQ(security->getSeclevsSize(), 4);
    EXPECT_EQ(security->getSeclev(0)->name, "Rcon");
    EXPECT_EQ(security->getSeclev(3)->name, "Normal");
    EXPECT_EQ(security->getSeclev(7), nullptr);
    EXPECT_EQ(security->getSeclev(std::string("Guard"))->id, 2);

    orvtest::writeFile(dir.file("Security/seclevs.cfg"), "levels_active = 1\nlevels_files = Security/a.cfg; Security/b.cfg;\n");
    orvtest::writeFile(dir.file("Security/a.cfg"),
                       "name = Admins\nusers = Alice; BOB; abcdefghijklmnopqrst~2; longer_than_any_name_the_join_makes;;carl\n"
                       "commands = ALL; all;\n"
                       "features = Spectator;\n");
    orvtest::writeFile(dir.file("Security/b.cfg"), "name = Rest\n");
    security->seclevsFile = "Security/seclevs.cfg";
    security->loadSeclevs();
    ASSERT_EQ(security->getSeclevsSize(), 2);
    const CSeclev* admins = security->getSeclev(0);
    // User names are stored in lower case, and the set sorts them, so their order in the file is
    // lost. "carl", which no semicolon ends, is not taken.
    EXPECT_EQ(admins->users, (std::set<std::string>{"abcdefghijklmnopqrst~2", "alice", "bob"}));
    // Commands keep their capitals, unlike users and features, so "ALL" and "all" are two entries.
    EXPECT_EQ(admins->commands, (std::set<std::string>{"ALL", "all"}));
    EXPECT_TRUE(admins->hasUser("ALICE"));
    EXPECT_TRUE(admins->hasFeature("spectator"));
    // The file saveSeclev writes loads as the same level; the user no join
    // makes stays in it as it was, and its line says which.
    EXPECT_EQ(admins->fileText(), "name = Admins\nusers = abcdefghijklmnopqrst~2; alice; bob; "
                                  "longer_than_any_name_the_join_makes;\nroles =\ncommands = ALL; all;\nfeatures = "
                                  "spectator;\nassign =");
    // Entries are counted from 0: Alice, BOB and the name with "~2" come first, which makes this
    // one number 3.
    EXPECT_EQ(console.count("users entry 3 (\"longer_than_any_name_the_join_makes\") is not taken"), 1);
}

// A name in a level's user list is not enough. Until the token is verified the player gets "Rest",
// or anyone could gain a level by joining under its user's name.
TEST_F(SecurityTest, LevelsByNameNeedAVerifiedToken)
{
    orvtest::writeFile(dir.file("Security/seclevs.cfg"), "levels_active = 1\nlevels_files = Security/a.cfg; Security/b.cfg;\n");
    orvtest::writeFile(dir.file("Security/a.cfg"), "name = Admins\nusers = operator;\nfeatures = ban_immunity;\n");
    orvtest::writeFile(dir.file("Security/b.cfg"), "name = Rest\n");
    security->seclevsFile = "Security/seclevs.cfg";
    security->loadSeclevs();
    CPlayer* claimant = addPlayer("Operator", stringToAddress("10.0.0.9"));
    EXPECT_EQ(security->getPlayerSeclev(claimant)->name, "Rest");
    EXPECT_FALSE(security->checkAccess_Feature(claimant, "ban_immunity"));
    claimant->tokenVerified = true;
    // The level is worked out again after the token is verified, and the new level brings its
    // feature with it.
    EXPECT_EQ(security->updatePlayerSeclev(claimant)->name, "Admins");
    EXPECT_TRUE(security->checkAccess_Feature(claimant, "ban_immunity"));
    // These two calls differ only in the last argument, which says whether the name is verified.
    EXPECT_EQ(security->setPlayerSeclevByName("operator", "", false, false, false)->name, "Rest");
    EXPECT_EQ(security->setPlayerSeclevByName("operator", "", false, false, true)->name, "Admins");
    EXPECT_FALSE(security->checkAccess_FeatureByName("lanname", 0, false, false, false, "ban_immunity"));
}

// The last argument of checkAccess_CommandLine says whether the text is a chat line. A chat line
// must start with a slash and have a command after it, so "help me" and "/" are refused. Otherwise
// the text starts with the command itself.
TEST_F(SecurityTest, AccessChecks)
{
    CPlayer* rcon = addPlayer("root", stringToAddress("8.8.8.8"));
    rcon->rconFlag = true;
    CPlayer* plain = addPlayer("guest", stringToAddress("8.8.8.9"));
    EXPECT_EQ(security->getPlayerSeclev(rcon)->name, "Rcon");
    EXPECT_EQ(security->getPlayerSeclev(plain)->name, "Normal");
    EXPECT_TRUE(security->checkAccess_CommandLine(rcon, "", false));
    EXPECT_TRUE(security->checkAccess_CommandLine(plain, "help", false));
    EXPECT_FALSE(security->checkAccess_CommandLine(plain, "ban", false));
    EXPECT_TRUE(security->checkAccess_CommandLine(plain, "/help me", true));
    EXPECT_FALSE(security->checkAccess_CommandLine(plain, "help me", true));
    EXPECT_FALSE(security->checkAccess_CommandLine(plain, "/", true));
    // A bot has no feature even when its level lists it.
    CPlayer* bot = addPlayer("botty");
    bot->bot = true;
    EXPECT_FALSE(security->checkAccess_Feature(bot, "spectator"));
    EXPECT_TRUE(security->checkAccess_Feature(plain, "spectator"));
}

// A list that breaks off anywhere must leave the receiver's levels as they were, so the reader has
// to take in the whole packet before it replaces anything.
TEST_F(SecurityTest, TheLevelListTravelsWholeAndACutListChangesNothing)
{
    CBitStream stream;
    writeSeclevPacket(stream, "My Server", *security);
    const u32 bits = stream.getBitsUsed();
    // A client receives it.
    processRole() = ProcessRole{};
    processRole().isClient = true;
    // One level remains after emptying. That is the state each failed read below must leave
    // behind.
    security->emptySeclevs();
    ASSERT_EQ(security->getSeclevsSize(), 1);
    // Cuts go byte by byte, from the type byte alone up to just short of the full packet. The
    // source is rewound each time because reading moves its index.
    for (u32 cut = 8; cut < bits; cut += 8) {
        CBitStream partial;
        stream.ResetBitIndex();
        for (u32 i = 0; i < cut / 8; ++i)
            partial.write_u8(stream.read_u8());
        partial.ResetBitIndex();
        u8 type = 0;
        // The caller takes the type byte off first, and readSeclevPacket starts behind it.
        ASSERT_TRUE(partial.saferead_u8(type));
        SeclevPacketResult result;
        ASSERT_FALSE(readSeclevPacket(partial, *security, 2, result)) << cut;
        ASSERT_EQ(security->getSeclevsSize(), 1) << cut;
    }
    stream.ResetBitIndex();
    u8 type = 0;
    ASSERT_TRUE(stream.saferead_u8(type));
    EXPECT_EQ(type, 20);
    SeclevPacketResult result;
    ASSERT_TRUE(readSeclevPacket(stream, *security, 2, result));
    EXPECT_EQ(result.serverName, "My Server");
    ASSERT_EQ(security->getSeclevsSize(), 4);
    // Each level must arrive with an id equal to its position, the same as before the transfer.
    for (s32 i = 0; i < 4; ++i)
        EXPECT_EQ(security->getSeclev(i)->id, i);
    EXPECT_EQ(security->getSeclev(1)->name, "Orv Staff");
    EXPECT_TRUE(security->getSeclev(0)->commands.count("ALL"));
}

// checkBanFlags answers true when the player may join. The first flag list is held against his
// current flags only, the strict one also against past flags.
TEST_F(SecurityTest, BanFlags)
{
    securitySettings().banflags = "griefer abuser impersonation";
    securitySettings().strictflags = "hacker";
    security->reloadSecurity();
    const std::string& lenient = securitySettings().banFlagsPiped;
    const std::string& strict = securitySettings().strictFlagsPiped;
    EXPECT_EQ(lenient, "griefer|abuser|impersonation");
    // An empty part between two pipes is kept as an empty flag, but one after the last pipe is
    // not, and an empty text gives no flags.
    EXPECT_EQ(splitBanFlags("a||b"), (std::set<std::string>{"a", "", "b"}));
    EXPECT_EQ(splitBanFlags("a|"), (std::set<std::string>{"a"}));
    EXPECT_TRUE(splitBanFlags("").empty());

    int asked = 0;
    security->session.fetchBanFlags = [&](const std::string&, void (*)(void*), void*) { ++asked; };
    // A name with no answer yet is let in, and each check asks again, which makes two questions.
    EXPECT_TRUE(security->checkBanFlags("newcomer", lenient, strict));
    EXPECT_TRUE(security->checkBanFlags("newcomer", lenient, strict));
    EXPECT_EQ(asked, 2);
    // After the name and the status come the current flags and then the past ones. "past" has only
    // an old lenient flag and may join, while "hacker" is refused for an old strict one.
    security->onBanFlags("current", 200, {"griefer"}, {"griefer"}, nullptr, nullptr);
    security->onBanFlags("past", 200, {}, {"griefer"}, nullptr, nullptr);
    security->onBanFlags("hacker", 200, {}, {"hacker"}, nullptr, nullptr);
    security->onBanFlags("failed", 404, {"griefer"}, {"hacker"}, nullptr, nullptr);
    EXPECT_FALSE(security->checkBanFlags("current", lenient, strict));
    EXPECT_TRUE(security->checkBanFlags("past", lenient, strict));
    EXPECT_FALSE(security->checkBanFlags("hacker", lenient, strict));
    // The reply with status 404 carries matching flags, yet they do not count against the player.
    EXPECT_TRUE(security->checkBanFlags("failed", lenient, strict));
    EXPECT_TRUE(security->checkBanFlags("current", "", ""));
    // No new question was asked, so a failed reply is remembered just like a good one.
    EXPECT_EQ(asked, 2);
    // Flags are kept under one key for every spelling of a name: a ban never
    // fails open because a name came back in other capitals.
    EXPECT_FALSE(security->checkBanFlags("CURRENT", lenient, strict));
    EXPECT_TRUE(security->hasBanFlags("Current"));
    EXPECT_EQ(asked, 2);
    security->forgetBanFlags("cUrrent");
    EXPECT_FALSE(security->hasBanFlags("current"));
}

} // namespace

namespace {
// Loading a file that lacks the list's key must clear what was in memory, so the ban of "Before"
// does not outlive it.
TEST_F(SecurityTest, AListFileWithoutItsKeyReadsAsAnEmptyList)
{
    security->banUsername("Before", 1800, 7, "");
    orvtest::writeFile(dir.file("Security/blacklist.cfg"), "# nothing but a comment\nother = 1\n");
    orvtest::writeFile(dir.file("Security/ignorelist.cfg"), "");
    security->ignore("someone", 1800);
    // ignore has just saved its entry to this file, so the file has to be emptied again before the
    // load.
    orvtest::writeFile(dir.file("Security/ignorelist.cfg"), "");
    security->loadBlacklist();
    security->loadIgnorelist();
    EXPECT_TRUE(security->blacklist.empty());
    EXPECT_TRUE(security->ignores.empty());
    EXPECT_EQ(console.count("Blacklist empty."), 1);
    EXPECT_EQ(console.count("Ignorelist empty."), 1);
}
} // namespace

namespace {
// A list file of the format before, with a name no player can have and an
// incomplete last entry: the reader takes the rest, says which it left out,
// and every save writes those back as they were, the incomplete one last.
TEST_F(SecurityTest, ListFileEntriesTheReaderDoesNotTakeStayInTheFileThroughEverySave)
{
    const std::string tooLong = "a name longer than any the join makes";
    // One list file with its first text, the call that loads it, a call that adds an entry and
    // saves, the entries that must survive in this order, and the start of the line that reports
    // one of them.
    struct Case
    {
        const char* file;
        std::string text;
        std::function<void(CSecurity&)> load;
        std::function<void(CSecurity&)> save;
        std::vector<std::string> kept;
        const char* line;
    };
    const Case cases[] = {
        {"Security/blacklist.cfg",
         "blacklist = abcdefghijklmnopqrst~2; 203.0.113.7; -1; griefing;\n\t" + tooLong +
             "; 198.51.100.4; -1; spam;\n\tcut; 10.0.0.1",
         [](CSecurity& s) { s.loadBlacklist(); }, [](CSecurity& s) { s.banUsername("Later", 1800, 7, "x"); },
         {tooLong + "; 198.51.100.4; -1; spam;", "cut; 10.0.0.1;"}, "Blacklist entry 1 (\"a name longer"},
        // A left-out entry holding "=" (only the key's line can) goes below
        // it, "=" written as "\3D": it starts no key there.
        {"Security/blacklist.cfg",
         "blacklist = bad\xC3\x28=x; 192.0.2.1; -1; r=s;\n\tabcdefghijklmnopqrst~2; 0.0.0.0; -1; ok;",
         [](CSecurity& s) { s.loadBlacklist(); }, [](CSecurity& s) { s.banUsername("Later", 1800, 7, "x"); },
         {"bad\xC3\x28\\3Dx; 192.0.2.1; -1; r\\3Ds;"}, "Blacklist entry 0 (\"bad"},
        {"Security/ignorelist.cfg", "ignorelist = abcdefghijklmnopqrst~2; -1; " + tooLong + "; -1; lone",
         [](CSecurity& s) { s.loadIgnorelist(); }, [](CSecurity& s) { s.ignore("Later", 1800); },
         {tooLong + "; -1;", "lone;"}, "Ignorelist entry 1 (\"a name longer"},
        {"Security/hidenamelist.cfg", "hidenamelist = " + tooLong + "; -1; abcdefghijklmnopqrst~2; -1;",
         [](CSecurity& s) { s.loadHideNamelist(); }, [](CSecurity& s) { s.hidename("Later", 1800); },
         {tooLong + "; -1;"}, "Hidenamelist entry 0 (\"a name longer"},
        {"Security/whitelist.cfg", "whitelist = abcdefghijklmnopqrst~2; " + tooLong + "; bad\xC3\x28;",
         [](CSecurity& s) {
             // The whitelist is switched on before it is loaded, and the loop switches it off
             // again after each case so that the other lists are tested without it.
             s.whitelistActive = true;
             s.loadWhitelist();
         },
         [](CSecurity& s) {
             s.whitelistNames.push_back("later");
             s.saveWhitelist();
         },
         {tooLong + ";", "bad\xC3\x28;"}, "Whitelist entry 1 (\"a name longer"},
    };
    for (const Case& c : cases) {
        orvtest::writeFile(dir.file(c.file), c.text);
        security->whitelistFile = "Security/whitelist.cfg";
        security->blacklistFile = "Security/blacklist.cfg";
        security->ignorelistFile = "Security/ignorelist.cfg";
        security->hidenamelistFile = "Security/hidenamelist.cfg";
        c.load(*security);
        EXPECT_EQ(console.count(c.line), 1) << c.file;
        c.save(*security);
        const std::string saved = orvtest::readFile(dir.file(c.file)).value_or("");
        EXPECT_NE(saved.find("abcdefghijklmnopqrst~2;"), std::string::npos) << saved;
        // The ban list keeps the capital of "Later" while the ignore list stores lower case, so
        // the text is lowered before the search.
        EXPECT_NE(lowerAscii(saved).find("later;"), std::string::npos) << saved;
        // Each search starts where the last entry was found, so the entries must also stand in the
        // expected order and not merely be somewhere in the file.
        size_t at = 0;
        for (const std::string& entry : c.kept) {
            const size_t found = saved.find(entry, at);
            EXPECT_NE(found, std::string::npos) << entry << "\n" << saved;
            at = found == std::string::npos ? at : found;
        }
        // Read again and saved again: the same file.
        c.load(*security);
        c.save(*security);
        c.load(*security);
        // The text to compare with is read only now, because the save step has added "Later" once
        // more and may have changed the file. The save below adds nothing, so it must write the
        // same bytes.
        const std::string before = orvtest::readFile(dir.file(c.file)).value_or("");
        if (std::string(c.file) == "Security/whitelist.cfg")
            security->saveWhitelist();
        else if (std::string(c.file) == "Security/blacklist.cfg")
            security->saveBlacklist();
        else
            security->saveSecurity();
        EXPECT_EQ(orvtest::readFile(dir.file(c.file)).value_or(""), before) << c.file;
        security->whitelistActive = false;
    }
}

// A value runs on until a line that holds an "=", so "features L" and "featur" still belong to
// roles here. Of its elements only "guard" is taken.
TEST_F(SecurityTest, ALevelFileElementSpreadOverLinesIsLeftOutSoTheSavedFileReadsBack)
{
    // The roles value runs on over two lines, the second holding a would-be key.
    orvtest::writeFile(dir.file("Security/odd.cfg"), "name = Odd\nroles = guard; x = y;\nfeatures L\nfeatur\n");
    CSeclev level(0, dir.file("Security/odd.cfg"));
    EXPECT_EQ(level.roles, (std::set<std::string>{"guard"}));
    orvtest::writeFile(dir.file("Security/again.cfg"), level.fileText());
    CSeclev again(0, dir.file("Security/again.cfg"));
    // If an element with a line break or an "=" were written back, the second load could see a key
    // in it, and the two texts would differ.
    EXPECT_EQ(again.fileText(), level.fileText());
}
} // namespace
