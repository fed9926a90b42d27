// The server list's work without a window: the filter clauses of a request,
// the five sort orders as the rows show them, the search, the row icons,
// quick join's choice, and the favourites file keyed by address and port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "menus/ServerBrowser.h"
#include "menus/ServerList.h"
#include "support/OrvProcess.h"
#include "web/ServerBlockList.h"

namespace server_list_test {

using namespace orvtest;

namespace {

// The defaults here carry weight in later tests: a maximum of 16 makes 16 players a full server,
// and the ping is left untouched, which the quick join test uses as its server that has not been
// pinged.
APIServer server(const std::string& name, const std::string& ip, u16 port)
{
    APIServer s;
    s.serverName = name;
    s.serverIPv4Address = ip;
    s.serverPort = port;
    s.maxPlayers = 16;
    return s;
}

// Returns the names top to bottom as the rows present them, so a test checks sorting and row
// building together. A test that compares the sorted vector directly could see another order than
// the one shown.
std::vector<std::string> shownNames(const std::vector<APIServer>& list, s32 sort, const std::string& search = "",
                                    const std::set<u64>& favourites = {})
{
    // sortServers works in place, so a copy keeps the caller's list in its given order for the
    // next call.
    std::vector<APIServer> sorted = list;
    sortServers(sorted, sort);
    std::vector<std::string> names;
    // The sort goes in a second time because only this step receives the favourites: the
    // favourites order drops servers here, not in sortServers.
    for (const ServerRow& row : buildServerRows(sorted, sort, search, favourites).rows)
        names.push_back(row.name);
    return names;
}

} // namespace

TEST(ServerListFilters, ClausesOfTheControlsAndOfQuickJoin)
{
    struct Case
    {
        ServerFilters filters;
        std::string expected;
    };
    // The limits are whole percentages and the request holds fractions, so 25 becomes 0.25. No
    // upper limit is set here, and none is expected in the text.
    ServerFilters tdm;
    tdm.password = 0;
    tdm.gameMode = "Team Deathmatch";
    tdm.lower = 25;
    // "All Gamemodes" stands for no mode clause at all. The lower bound is still written, as a
    // value of 0, so the clause list is never empty here.
    ServerFilters plain;
    plain.gameMode = "All Gamemodes";
    // One step inside either end is enough to matter: 1 and 99 give a clause of 0.01 and a second
    // one of 0.99.
    ServerFilters narrow = plain;
    narrow.lower = 1;
    narrow.upper = 99;
    ServerFilters quick;
    quick.quickJoinMode = 5;
    quick.modded = 1;
    quick.lower = 40;
    quick.upper = 50;
    // The presets must win over whatever the controls held. The range of 40 to 50 and the modded
    // choice set above leave no trace in the expected text, which has a lower bound of 0, no
    // password and the mode picked by number 5.
    applyQuickJoinPresets(quick);
    // The mode holds a quote that would end the string early and a final backslash that would
    // swallow the closing quote. Both characters have to come out with a backslash before them.
    ServerFilters hostile;
    hostile.gameMode = "a\"},{\"field\":\"x\\";
    const Case cases[] = {
        {tdm, "{\"field\":\"password\",\"op\":\"eq\",\"value\":0},{\"field\":\"gameMode\",\"op\":\"eq\",\"value\":"
              "\"Team Deathmatch\"},{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":0.25}"},
        {plain, "{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":0}"},
        {narrow, "{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":0.01},"
                 "{\"field\":\"playerPercentage\",\"op\":\"le\",\"value\":0.99}"},
        {quick, "{\"field\":\"password\",\"op\":\"eq\",\"value\":0},{\"field\":\"gameMode\",\"op\":\"eq\",\"value\":"
                "\"Sandbox\"},{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":0}"},
        // A game mode (it may come from a listed server) stays inside its JSON string.
        {hostile, "{\"field\":\"gameMode\",\"op\":\"eq\",\"value\":\"a\\\"},{\\\"field\\\":\\\"x\\\\\"},"
                  "{\"field\":\"playerPercentage\",\"op\":\"ge\",\"value\":0}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serverListFilters(c.filters), c.expected);
}

TEST(ServerListSort, TheFiveOrdersAsTheRowsShowThem)
{
    // name, address, ping, players, mode, map width and height
    auto row = [](const char* name, const char* address, int ping, int players, const char* mode, int w, int h) {
        APIServer made = server(name, address, 50301);
        made.ping = ping;
        made.currentPlayers = players;
        made.gameMode = mode;
        made.mapW = w;
        made.mapH = h;
        return made;
    };
    const APIServer a = row("alpha", "192.0.2.1", 80, 8, "CTF", 100, 100);
    const APIServer b = row("Bravo", "192.0.2.2", 12, 16, "CTF2", 300, 50);
    const APIServer c = row("charlie", "192.0.2.3", -2, 0, "Challenge", 500, 300);
    // A ping of 10000 still counts as a value, while the negative one of charlie does not: delta
    // is listed above charlie even though -2 is the smaller number.
    const APIServer d = row("delta", "192.0.2.4", 10000, 3, "TTH", 10, 10);
    const std::vector<APIServer> list = {a, b, c, d};
    using Names = std::vector<std::string>;
    // Lowest ping comes first, 12, 80, 10000, and then the negative one. The player order below
    // runs the other way, from 16 down to 0.
    EXPECT_EQ(shownNames(list, SortByPing), (Names{"Bravo", "alpha", "delta", "charlie"}));
    EXPECT_EQ(shownNames(list, SortByPlayerCount), (Names{"Bravo", "alpha", "delta", "charlie"}));
    // CTF2 is shown above CTF (a text's prefix is listed below it).
    EXPECT_EQ(shownNames(list, SortByGameMode), (Names{"charlie", "Bravo", "alpha", "delta"}));
    // Largest map first: the areas are 150000, 15000, 10000 and 100. Bravo at 300x50 stands above
    // alpha at 100x100, so height alone cannot decide.
    EXPECT_EQ(shownNames(list, SortByMapSize), (Names{"charlie", "Bravo", "alpha", "delta"}));
    // Letter case is ignored. Plain byte order would put the capital B of Bravo ahead of alpha.
    EXPECT_EQ(shownNames(list, SortByServerName), (Names{"alpha", "Bravo", "charlie", "delta"}));
    // Favourites are matched by address key and not by name, and the order of the keys in the
    // braces is irrelevant because they go into a set.
    EXPECT_EQ(shownNames(list, SortFavouritesOnly, "", {serverAddressKey(c), serverAddressKey(a)}),
              (Names{"alpha", "charlie"}));
}

TEST(ServerListSearch, NameDescriptionAddressModeAndExactPlayers)
{
    APIServer a = server("Big CTF fun", "192.0.2.1", 50301);
    APIServer b = server("Quiet", "198.51.100.2", 50301);
    b.description = "We play cTf";
    APIServer c = server("Other", "203.0.113.9", 50301);
    APIPlayerInfo player;
    player.username = "Juniper";
    c.players.push_back(player);
    const std::vector<APIServer> list = {a, b, c};
    using Names = std::vector<std::string>;
    // One hit is in a name and the other in a description, both with different letter case from
    // the search. With a sort of -1 the rows come out in the reverse of the list's order, so the
    // later server is on top.
    EXPECT_EQ(shownNames(list, -1, "ctf"), (Names{"Quiet", "Big CTF fun"}));
    EXPECT_EQ(shownNames(list, -1, "juniper"), (Names{"Other"}));
    // A player's name has to match whole, though in any letter case, while part of an address is
    // enough in the next check.
    EXPECT_EQ(shownNames(list, -1, "junip"), Names{});
    EXPECT_EQ(shownNames(list, -1, "198.51"), (Names{"Quiet"}));
}

TEST(ServerListRows, IconsForPingFullnessModeAndPassword)
{
    struct Case
    {
        s16 ping;
        u16 current, maximum;
        s32 pingIcon, fullIcon;
    };
    // The values sit at or near the steps between icons: 5 of 16 is 0.3125 and gives 9, 6 of 16 is
    // 0.375 and gives 10. A maximum of 0 must not be divided by and shows the same icon as a full
    // server. Pings of 0 and below get -1.
    const Case cases[] = {{50, 0, 0, 3, 12},  {100, 0, 16, 4, 8},   {300, 5, 16, 6, 9}, {351, 6, 16, 7, 10},
                          {0, 11, 16, -1, 11}, {-2, 16, 16, -1, 12}, {201, 1, 16, 6, 9}};
    for (const Case& c : cases) {
        APIServer s = server("x", "192.0.2.1", 1);
        s.ping = c.ping;
        s.currentPlayers = c.current;
        s.maxPlayers = c.maximum;
        s32 icons[6];
        serverRowIcons(s, false, icons);
        EXPECT_EQ(icons[2], c.pingIcon) << c.ping;
        EXPECT_EQ(icons[3], c.fullIcon) << c.current << "/" << c.maximum;
    }
    // One server with a password, verified mods and a game mode covers the slots that the loop
    // above leaves unchecked.
    APIServer s = server("x", "192.0.2.1", 1);
    s.password = true;
    s.usingMods = s.modsVerified = true;
    s.gameMode = "Take the Halls";
    s32 icons[6];
    serverRowIcons(s, true, icons);
    EXPECT_EQ(icons[0], 0);
    EXPECT_EQ(icons[1], 28);
    EXPECT_EQ(icons[4], 20);
    EXPECT_EQ(icons[5], 2);
    EXPECT_EQ(gameModeIcon("ctf"), 17);
}

TEST(QuickJoinChoice, OrderPassesAndSizePreferences)
{
    APIServer s1 = server("S1", "192.0.2.1", 1);
    s1.ping = 40;
    s1.currentPlayers = 10;
    APIServer s2 = server("S2", "192.0.2.2", 1);
    s2.ping = 150;
    s2.currentPlayers = 2;
    APIServer s3 = server("S3", "192.0.2.3", 1);
    s3.ping = 150;
    APIServer s4 = server("S4", "192.0.2.4", 1);
    s4.ping = 90;
    // Servers with players are taken first, highest ping in front: S2 at 150 leads S1 at 40. S3
    // has the same ping as S2 but is empty, so it and S4 stay out while the first pass finds
    // something.
    std::vector<APIServer> chosen = chooseQuickJoin({s1, s2, s3, s4}, 0, nullptr);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].serverName, "S2");
    EXPECT_EQ(chosen[1].serverName, "S1");

    // Every candidate empty: the second pass takes the highest ping below 200.
    APIServer e1 = server("E1", "192.0.2.5", 1);
    e1.ping = 199;
    APIServer e2 = server("E2", "192.0.2.6", 1);
    e2.ping = 200;
    APIServer e3 = server("E3", "192.0.2.7", 1);
    e3.ping = 20;
    chosen = chooseQuickJoin({e1, e2, e3}, 0, nullptr);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen[0].serverName, "E1");

    // Size preference 2 keeps 8 to 20 players.
    std::vector<APIServer> sized;
    for (u16 players : {7, 8, 20, 21}) {
        APIServer s = server("P" + std::to_string(players), "192.0.2." + std::to_string(players), 1);
        s.ping = 30;
        s.currentPlayers = players;
        // Raised from the helper's 16, or the servers with 20 and 21 players would drop out as
        // full and the size limit would not be what is tested.
        s.maxPlayers = 32;
        sized.push_back(s);
    }
    // Both ends of the range count, so 8 and 20 stay while 7 and 21 go. With equal pings the
    // result keeps the order of the input.
    chosen = chooseQuickJoin(sized, 2, nullptr);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].serverName, "P8");
    EXPECT_EQ(chosen[1].serverName, "P20");

    // Full, blocked, unpinged and timed-out servers never qualify.
    APIServer full = server("full", "192.0.2.10", 1);
    full.ping = 10;
    full.currentPlayers = 16;
    APIServer blocked = server("blocked", "192.0.2.11", 1);
    blocked.ping = 10;
    APIServer unpinged = server("unpinged", "192.0.2.12", 1);
    APIServer timedOut = server("late", "192.0.2.13", 1);
    timedOut.ping = 10000;
    ServerBlockList blocks;
    // The block is held by address key. This server is empty with a ping of 10, so without the
    // block the second pass would accept it and the list below would not be empty.
    blocks.block(serverAddressKey(blocked), 5);
    EXPECT_TRUE(chooseQuickJoin({full, blocked, unpinged, timedOut}, 0, &blocks).empty());
}

TEST(Favourites, KeysKeepAddressAndPortApartAndTheFileIsReplacedWhole)
{
    // Without a separator these two would be the same text.
    const u64 first = serverAddressKey("10.0.0.1", 25000);
    // Run together, both pairs would read 10.0.0.125000.
    const u64 second = serverAddressKey("10.0.0.12", 5000);
    EXPECT_NE(first, second);
    EXPECT_EQ(serverKeyText(first), "10.0.0.1:25000");

    TempDir dir;
    const std::string path = dir.file("Cache/favorites.txt");
    ASSERT_TRUE(writeFavourites(path, {first, second}));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_EQ(readFavourites(path), (std::set<u64>{first, second}));

    struct Line
    {
        const char* text;
        bool taken;
        u64 key;
    };
    const Line lines[] = {
        {"192.0.2.7:50301", true, serverAddressKey("192.0.2.7", 50301)},
        // The older form, where only one split is an address and a port.
        {"192.0.2.750301", true, serverAddressKey("192.0.2.7", 50301)},
        // Ambiguous: 10.0.0.1 + 25000 or 10.0.0.12 + 5000; 198.51.100.9 +
        // 8100 or 198.51.100.98 + 100.
        {"198.51.100.98100", false, 0},
        {"10.0.0.125000", false, 0},
        {"192.0.2.7:50301\r", false, 0},
        {"192.0.2.7:0", false, 0},
        {"192.0.2.7:70000", false, 0},
        {"host:50301", false, 0},
        {"", false, 0},
    };
    for (const Line& line : lines) {
        u64 key = 0;
        EXPECT_EQ(parseServerKey(line.text, key), line.taken) << line.text;
        // The key is compared only for accepted lines; for a refused one the test asks nothing of
        // the output argument.
        if (line.taken)
            EXPECT_EQ(key, line.key) << line.text;
    }
    // A missing file reads as empty.
    EXPECT_TRUE(readFavourites(dir.file("none.txt")).empty());
}

TEST(Favourites, AnEndlessFileIsReadBoundedAndAPlantedLinkIsNeverWrittenThrough)
{
    TempDir dir;
    // A favourites file that never ends (a link to /dev/zero): the read
    // stops at its bound and takes nothing.
    const std::string endless = dir.file("endless.txt");
    std::filesystem::create_symlink("/dev/zero", endless);
    EXPECT_TRUE(readFavourites(endless).empty());

    // A line far beyond any key, then a key: the key is still taken.
    const std::string path = dir.file("favorites.txt");
    {
        std::ofstream out(path, std::ios::binary);
        // The first line is 1048576 digits long. The overlong line has to be skipped rather than
        // end the read, and the bound on the whole file has to lie beyond this first mebibyte. The
        // surrounding block closes the stream, so the text is in the file before it is read.
        out << std::string(1 << 20, '7') << "\n192.0.2.7:50301\n";
    }
    EXPECT_EQ(readFavourites(path), (std::set<u64>{serverAddressKey("192.0.2.7", 50301)}));

    // A link planted where the old fixed temporary name was: the write goes
    // through a temporary of its own and the link's target stays as it was.
    const std::string victim = dir.file("victim.txt");
    {
        std::ofstream out(victim, std::ios::binary);
        out << "keep";
    }
    std::filesystem::create_symlink(victim, path + ".tmp");
    const u64 key = serverAddressKey("198.51.100.4", 50302);
    ASSERT_TRUE(writeFavourites(path, {key}));
    std::ifstream in(victim, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
    EXPECT_EQ(readFavourites(path), (std::set<u64>{key}));
    // The favourites file itself must be a regular file after the write, not the link moved into
    // its place.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    // No temporary is left behind.
    size_t files = 0;
    // rfind with position 0 tests for a prefix, and each match adds 1. The trailing dot leaves out
    // favorites.txt itself, and the second condition leaves out the planted link, which belongs to
    // the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename().string().rfind("favorites.txt.", 0) == 0 &&
                 entry.path().filename().string() != "favorites.txt.tmp";
    EXPECT_EQ(files, 0u);
}

TEST(ServerDetails, SlotsMapSizePingAndState)
{
    // The same server is changed step by step through three stages, so a value not set again, such
    // as the height of 80 or the maximum of 16, carries over to the next one.
    APIServer s = server("Builders Club", "192.0.2.1", 50301);
    s.maxPlayers = 16;
    s.reservedPlayers = 4;
    // Players beyond the maximum sit in reserved slots: 20 - 16 = 4 uses up all four, hence both
    // lines say full. With 18 further down, two of the four are in use.
    s.currentPlayers = 20;
    s.mapW = 149;
    s.mapH = 80;
    s.ping = 50;
    s.gameState = 0;
    auto texts = serverDetailTexts(s);
    EXPECT_EQ(texts[BrowserDetailPlayers], "Players: 20 / 16 (FULL)");
    EXPECT_EQ(texts[BrowserDetailReserved], "Reserved Slots: (FULL)");
    EXPECT_EQ(texts[BrowserDetailMapSize], "Map size: 149x80 (SMALL)");
    EXPECT_EQ(texts[BrowserDetailPing], "Ping: 50ms (GREAT)");
    EXPECT_EQ(texts[BrowserDetailState], "BUILDING TIME");
    // Looked up with count because the brackets would insert an empty entry for a missing key.
    // With no spectators and no spectator slots there is to be no entry at all.
    EXPECT_EQ(texts.count(BrowserDetailSpectators), 0u);

    s.currentPlayers = 18;
    // One more column, with the height unchanged, moves the label from small to medium.
    s.mapW = 150;
    s.ping = 100;
    s.gameState = 2;
    s.maxSpectatorPlayers = 2;
    s.spectatorPlayers = 2;
    texts = serverDetailTexts(s);
    EXPECT_EQ(texts[BrowserDetailReserved], "Reserved Slots: 2 / 4");
    EXPECT_EQ(texts[BrowserDetailMapSize], "Map size: 150x80 (MEDIUM)");
    EXPECT_EQ(texts[BrowserDetailPing], "Ping: 100ms (OKAY)");
    EXPECT_EQ(texts[BrowserDetailState], "GAME NOT STARTED");
    EXPECT_EQ(texts[BrowserDetailSpectators], "Spectator Slots: 2 / 2 (FULL)");

    s.reservedPlayers = 0;
    s.mapW = 320;
    s.ping = -1;
    // The state numbers do not follow the course of a match: 0 is building time, 1 is the game in
    // progress and 2 is a game that has not started.
    s.gameState = 1;
    // Spectators without any slots still get a line, but only with their count, since there is no
    // maximum to compare it with.
    s.maxSpectatorPlayers = 0;
    s.spectatorPlayers = 3;
    texts = serverDetailTexts(s);
    EXPECT_EQ(texts[BrowserDetailReserved], "Reserved Slots: (NONE)");
    EXPECT_EQ(texts[BrowserDetailMapSize], "Map size: 320x80 (LARGE)");
    EXPECT_EQ(texts[BrowserDetailPing], "Ping: (Not Responding)");
    EXPECT_EQ(texts[BrowserDetailState], "GAME IN PROGRESS");
    EXPECT_EQ(texts[BrowserDetailSpectators], "Spectators: 3");
}

} // namespace server_list_test
