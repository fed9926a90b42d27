// The built-in general and listing commands on a small world: a table of
// command lines and the lines each prints.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "game/Application.h"
#include "app/Module.h"
#include "app/Profiler.h"
#include "console/BuiltinCommandServices.h"
#include "console/ConsoleColour.h"
#include "data/TempDir.h"

namespace {

// A game module that only counts its shutdowns.
class CountingModule : public CModule
{
public:
    void Run(int, char**) override {}
    void Shutdown() override { ++shutdowns; }
    void ResetStarted() override {}
    bool DownloadFile(const char*, const char*, const char*, int) override { return false; }
    std::string getPlatformTag() override { return {}; }
    int shutdowns = 0;
};

// A second console that keeps what it prints (the chat console's place).
class SecondConsole : public CConsole
{
public:
    // The colour is dropped, so tests on this console can compare texts only.
    void writeLine(std::string_view text, SColor) override { lines.emplace_back(text); }
    // Only counts the call and keeps the lines, so a test can tell a clear request from a console
    // that printed nothing.
    void clearLines() override { ++clears; }
    std::vector<std::string> lines;
    int clears = 0;
};

// The small world the commands look at.
struct FakeWorld
{
    // By default the world is a server and not also a client. Tests change these fields after
    // install, which works because the installed functions read them at each call.
    bool server = true;
    bool client = false;
    bool hasMap = true;
    bool hasRules = true;
    bool hasPlayerManager = true;
    bool autoCycle = true;
    std::string mapName = "first";
    std::vector<PlayerListing> players;
    std::vector<NetObjectListing> netObjects;
    std::vector<std::string> mapScripts{"Scripts/Map/water.as", "Scripts/Map/fire.as"};
    std::vector<std::string> rulesScripts{"Rules/Base/base.as"};
    // Map names the file index knows: search word -> file.
    std::map<std::string, std::string> mapFiles{{"first", "Maps/first.png"}, {"second", "Maps/second.png"}};

    // What the commands did.
    std::vector<std::string> loaded;
    // Runs parallel to loaded: entry i is the state of autoCycle at the moment of load i. This is
    // how a test sees a setting that was changed only for the duration of a load.
    std::vector<bool> autoCycleWhenLoaded;
    std::vector<std::string> saved;
    std::vector<std::string> sentMessages;
    std::vector<std::string> connects;
    int droppedMapCommands = 0;

    // Fills the global service table with functions that hold a pointer to this object. The object
    // must therefore stay where it is, and the table has to be emptied before it is destroyed.
    void install()
    {
        BuiltinCommandServices& s = builtinCommandServices();
        // Starts from an empty table so that no function set by an earlier test remains. Services
        // not assigned below, such as sendRcon and sendFileToModerators, stay unset until a test
        // supplies them.
        s = BuiltinCommandServices{};
        s.isServer = [this] { return server; };
        s.isClient = [this] { return client; };
        // This number reappears as the build number in the expected output of /version.
        s.gameVersion = [] { return 3850; };
        s.connect = [this](const std::string& address) { connects.push_back(address); };
        s.sendMessageToAll = [this](const std::string& text) { sentMessages.push_back(text); };
        s.dropPendingMapCommand = [this] { ++droppedMapCommands; };
        s.hasMap = [this] { return hasMap; };
        s.mapName = [this] { return mapName; };
        // An empty result means "no such map". /loadmap answers it with an error, while
        // /restartmap passes the empty name on to loadMap.
        s.findMapFile = [this](const std::string& name) {
            auto it = mapFiles.find(name);
            return it == mapFiles.end() ? std::string() : it->second;
        };
        // Only records the request. mapName stays as it is, so a "loaded" map does not become the
        // current one.
        s.loadMap = [this](const std::string& name) {
            loaded.push_back(name);
            autoCycleWhenLoaded.push_back(autoCycle);
        };
        s.mapAutoCycle = [this] { return autoCycle; };
        s.setMapAutoCycle = [this](bool on) { autoCycle = on; };
        s.saveMap = [this](const std::string& name) { saved.push_back(name); };
        // The result tells whether a player manager exists, and the list is filled in either case.
        // A command has to look at the result, not at the size of the list.
        s.players = [this](std::vector<PlayerListing>& out) {
            out = players;
            return hasPlayerManager;
        };
        s.netObjects = [this] { return netObjects; };
        // Without a map the caller's list is left untouched and false is returned; /mapscripts
        // still prints its heading then. The rules scripts below work the same way.
        s.mapScripts = [this](std::vector<std::string>& out) {
            if (hasMap)
                out = mapScripts;
            return hasMap;
        };
        s.rulesScripts = [this](std::vector<std::string>& out) {
            if (hasRules)
                out = rulesScripts;
            return hasRules;
        };
    }
};

// Builds one row of the player list. The three flags are independent, so a row may be neither bot
// nor local and still have no peer. The defaults suit players whose address and network figures do
// not matter.
PlayerListing player(const char* user, const char* character, u16 id, bool bot, bool local, bool peer,
                     const char* address = "", u32 hwid = 0, u32 loss = 0, u32 variance = 0)
{
    PlayerListing p;
    p.username = user;
    p.characterName = character;
    p.netId = id;
    p.bot = bot;
    p.local = local;
    p.hasPeer = peer;
    p.address = address;
    p.hwid = hwid;
    p.packetLoss = loss;
    p.packetLossVariance = variance;
    return p;
}

// Common ground for the command tests: ConsoleFixture supplies the console, and world supplies
// what the commands ask about and records what they do.
class BuiltinCommandsTest : public ::testing::Test, public ConsoleFixture
{
protected:
    BuiltinCommandsTest()
    {
        // One row for each kind the listings tell apart: the local player, a bot with a peer, two
        // network players, and "ghost", who has neither flag nor peer. /players shows ghost as BOT
        // and /netperf shows it as [local].
        world.players = {
            player("Host", "HostChar", 5, false, true, false),
            player("Botty", "Bot1", 7, true, false, true, "127.0.0.1"),
            player("alice", "Alice", 9, false, false, true, "10.0.0.2", 4000, 0, 12),
            player("bob", "Bob", 11, false, false, true, "192.168.1.20", 7, 65536, 300),
            player("ghost", "Ghost", 13, false, false, false),
        };
        // The fields are name, id, type and killed flag, so the first row prints as "'blob' [id 3]
        // [type 13] [killed 0]".
        world.netObjects = {{"blob", 3, 13, false}, {"player", 5, 1, true}};
        world.install();
    }
    // The body of a destructor runs before the members are destroyed, so the table lets go of its
    // pointers to world while world still exists.
    ~BuiltinCommandsTest() override { builtinCommandServices() = BuiltinCommandServices{}; }

    // The lines a command line prints, without the echo of the line and the
    // empty row after it.
    std::vector<std::string> run(const std::string& line)
    {
        // Drops the output of earlier commands, so the first line afterwards is the echo of this
        // one.
        console.lines.clear();
        console.runLine(line);
        std::vector<std::string> texts = console.texts();
        EXPECT_GE(texts.size(), 2u) << line;
        // With fewer than two lines the range below would end before it begins. EXPECT_GE only
        // records a failure and goes on, so the return is needed as well.
        if (texts.size() < 2)
            return texts;
        EXPECT_EQ(texts.back(), "") << line;
        // "/echo a b" leaves the lines "/echo a b", "a b" and "", of which only "a b" is returned.
        // A silent command gives an empty list. console.lines keeps all the rows, so tests that
        // look at colours find the first printed line at index 1.
        return std::vector<std::string>(texts.begin() + 1, texts.end() - 1);
    }

    FakeWorld world;
};

using Lines = std::vector<std::string>;

// The 28 command names in alphabetical order, each indented by three blanks, just as /list prints
// them. A new built-in command needs an entry here, and the count in the /help test has to follow.
const Lines kAllNames = {
    "   assignseclev", "   assignseclevid", "   cls",          "   connect",          "   echo",
    "   get",          "   help",           "   list",         "   loadbitmap",       "   loadmap",
    "   login",        "   logout",         "   mapscripts",   "   msg",              "   netobjects",
    "   netobjects2",  "   netperf",        "   nextmap",      "   performance",      "   performanceflush",
    "   players",      "   quit",           "   rcon",         "   restartmap",       "   restartserver",
    "   rulesscripts", "   savemap",        "   version",
};

TEST_F(BuiltinCommandsTest, OutputOfEachCommandOnASmallServer)
{
    struct Case
    {
        const char* line;
        Lines expected;
    };
    // Both listings print the hwid plus 100: 4000 appears as 4100 and 7 as 107. The average of
    // /netperf covers only the players marked [ net ], here (0 + 65536) / 2 = 32768. A quoted
    // empty word counts as a missing argument for /savemap.
    const Case cases[] = {
        {"/echo a b", {"a b"}},
        {"/echo a", {"a"}},
        {"/echo", {}},
        {"/help nosuch", {" No help available for command nosuch"}},
        {"/help no such", {" No help available for command no such"}},
        {"/help echo",
         {"Command : echo", "usage : ", " echo [string]. Ex. echo echo!", "description :",
          " This command echoes the given string to console."}},
        {"/help help",
         {"Command : help", "usage : ", " help [cmd-name]. Ex. help cls", "description :",
          " If cmd-name is not supplied a list of commands is printed with usage",
          " any command has to be preceded with the backslash character to execute", " ex. /help"}},
        {"/help loadmap",
         {"Command : loadmap", "usage : ", " loadmap [name]", "description :",
          " Loads the map , eg /loadmap Maps/[name].png "}},
        {"/help netperf",
         {"Command : netperf", "usage : ", " netperf", "description :",
          " Displays network performance information, e.g. player latencies."}},
        {"/help assignseclevid",
         {"Command : assignseclevid", "usage : ", " assignseclevid [player ID] [seclev ID]", "description :",
          " Assign a seclev to a player by ID. Use /printseclevs to see seclev IDs."}},
        {"/list", kAllNames},
        {"/loadbitmap Maps/a.png", {"Do NOT use loadbitmap, use loadmap and provide the proper path."}},
        {"/loadbitmap", {"Do NOT use loadbitmap, use loadmap and provide the proper path."}},
        {"/connect", {"Incorrect number of arguments"}},
        {"/connect a:1 b", {"Incorrect number of arguments"}},
        {"/connect example.org:50301", {}},
        {"/get Maps/secret.png", {"/get is disabled for security reasons"}},
        {"/rcon /players", {"Command must be executed clientside"}},
        {"/rcon", {"Command must be executed clientside"}},
        {"/logout", {}},
        {"/assignseclev bob 2", {}},
        {"/msg", {"Incorrect number of arguments"}},
        {"/msg hello all", {}},
        {"/savemap", {"Incorrect number of arguments"}},
        {"/savemap \"\"", {"Incorrect number of arguments"}},
        {"/loadmap", {"Incorrect number of arguments"}},
        {"/loadmap nowhere", {"Could not load map from file!"}},
        {"/players",
         {"List of Players ------ use RCON to get IP and hwid info", "LOCAL  [Host] (id 5)", "BOT    [Botty] (id 7)",
          "       [alice] (id 9) (ip 10.0.0.2) (hwid 4100)", "       [bob] (id 11) (ip 192.168.1.20) (hwid 107)",
          "BOT    [ghost] (id 13)"}},
        {"/netperf",
         {"Listing players with network performance information", "[local] Host (charname 'HostChar')",
          "[local] Botty (charname 'Bot1')",
          "[ net ] alice (charname 'Alice'): id 9, ip 10.0.0.2, hwid 4100, packet loss 0 (var 12)",
          "[ net ] bob (charname 'Bob'): id 11, ip 192.168.1.20, hwid 107, packet loss 65536 (var 300)",
          "[local] ghost (charname 'Ghost')", "Average packet loss is 32768.000000"}},
        {"/netobjects", {"'blob' [id 3] [type 13] [killed 0]", "'player' [id 5] [type 1] [killed 1]"}},
        {"/netobjects2", {}},
        {"/mapscripts", {"Current map scripts:", "Scripts/Map/water.as", "Scripts/Map/fire.as"}},
        {"/rulesscripts", {"Current rules scripts:", "Rules/Base/base.as"}},
        {"/rulesscripts extra words", {"Current rules scripts:", "Rules/Base/base.as"}},
    };
    // All cases share one world and run in table order. None of them changes the players, objects
    // or scripts that later rows print.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.expected) << c.line;
}

TEST_F(BuiltinCommandsTest, ListWithWordsAndHelpWithoutPrintTheSameUsageListing)
{
    // Without a command name, help prints a block of four lines for each command: name, usage
    // heading, usage text and an empty line in place of the description.
    const Lines help = run("/help");
    // 28 commands, four lines each.
    ASSERT_EQ(help.size(), 28u * 4);
    EXPECT_EQ(Lines(help.begin(), help.begin() + 8),
              (Lines{"Command : assignseclev", "usage : ", " assignseclev [player name] [seclev ID]", "",
                     "Command : assignseclevid", "usage : ", " assignseclevid [player ID] [seclev ID]", ""}));
    EXPECT_EQ(Lines(help.end() - 4, help.end()), (Lines{"Command : version", "usage : ", " version", ""}));
    // Any word after /list, even a valid command name, switches from the short list of names to
    // this full listing.
    EXPECT_EQ(run("/list cls"), help);
    EXPECT_EQ(run("/list a b"), help);
}

TEST_F(BuiltinCommandsTest, ColoursOfTheListingsAndRefusals)
{
    run("/netobjects");
    // The four rows are the echo, one row for each of the two objects, and the empty row.
    ASSERT_EQ(console.lines.size(), 4u);
    EXPECT_EQ(console.lines[1].colour, ConsoleColour::CRAZY);
    EXPECT_EQ(console.lines[2].colour, ConsoleColour::CRAZY);

    run("/loadmap nowhere");
    ASSERT_EQ(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[1].colour, ConsoleColour::ERROR);

    // /msg and /connect are refused here for lack of arguments, yet in the default colour, unlike
    // the failed /loadmap above.
    for (const char* line : {"/players", "/netperf", "/mapscripts", "/msg", "/connect"}) {
        run(line);
        // Looks at every row, the echo and the closing empty row included.
        for (const PrintedLine& printed : console.lines)
            EXPECT_EQ(printed.colour, console.defaultColour) << line << ": " << printed.text;
    }
}

TEST_F(BuiltinCommandsTest, OffTheServerSide)
{
    // client stays false as well, so this world is neither server nor client.
    world.server = false;
    struct Case
    {
        const char* line;
        Lines expected;
    };
    // The refusals differ in wording. /msg and /loadmap report a wrong number of arguments even
    // though the word they need is there, because they use one message for both conditions.
    const Case cases[] = {
        {"/netperf", {"Command works only on server, use /rcon"}},
        {"/login secret", {"Command must be executed serverside"}},
        {"/logout", {"Command must be executed serverside"}},
        {"/assignseclevid 3 2", {"Command must be executed serverside"}},
        {"/restartmap", {"Command must be executed serverside"}},
        {"/nextmap", {"Command must be executed serverside"}},
        {"/restartserver", {"Command must be executed serverside"}},
        {"/msg hello", {"Incorrect number of arguments"}},
        {"/loadmap first", {"Incorrect number of arguments"}},
        // A client sees connected players as REMOTE, without address.
        {"/players",
         {"List of Players ------ use RCON to get IP and hwid info", "LOCAL  [Host] (id 5)", "BOT    [Botty] (id 7)",
          "REMOTE [alice] (id 9)", "REMOTE [bob] (id 11)", "BOT    [ghost] (id 13)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.expected) << c.line;
    // The message alone is not enough: a refused command must not have reached the world either.
    EXPECT_TRUE(world.loaded.empty());
    EXPECT_TRUE(world.sentMessages.empty());
}

TEST_F(BuiltinCommandsTest, RconOnAClient)
{
    world.server = false;
    world.client = true;
    std::vector<std::string> sent;
    bool connected = false;
    // install leaves these two services unset. The functions refer to locals of this test, so they
    // must not be called once it has ended; the fixture's destructor empties the table.
    builtinCommandServices().hasServerConnection = [&] { return connected; };
    builtinCommandServices().sendRcon = [&](const std::string& line) { sent.push_back(line); };

    // The missing argument is reported although there is no connection yet, so it does not depend
    // on one.
    EXPECT_EQ(run("/rcon"), (Lines{"Incorrect number of arguments"}));
    EXPECT_EQ(run("/rcon /players"), Lines{});
    EXPECT_TRUE(sent.empty()); // no connection: nothing sent
    // The function captured the variable by reference, so the next command already sees the
    // connection.
    connected = true;
    EXPECT_EQ(run("/rcon /kick \"some one\""), Lines{});
    // The words are joined again with single blanks and the quotes are gone, so the server
    // receives /kick some one, where the name is no longer held together.
    EXPECT_EQ(sent, (std::vector<std::string>{"/kick some one"}));
}

TEST_F(BuiltinCommandsTest, WithoutWorldObjects)
{
    world.hasMap = false;
    world.hasRules = false;
    world.hasPlayerManager = false;
    // There is no flag for net objects; an empty list stands for having none.
    world.netObjects.clear();
    struct Case
    {
        const char* line;
        Lines expected;
    };
    // The two script commands print their heading even without a map or rules, while the player
    // listings stay entirely silent. /loadmap and /savemap refuse with the argument message
    // despite having a name.
    const Case cases[] = {
        {"/players", {}},
        {"/netperf", {}},
        {"/netobjects", {}},
        {"/mapscripts", {"Current map scripts:"}},
        {"/rulesscripts", {"Current rules scripts:"}},
        {"/restartmap", {}},
        {"/nextmap", {}},
        {"/loadmap first", {"Incorrect number of arguments"}},
        {"/savemap mine", {"Incorrect number of arguments"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.expected) << c.line;
    EXPECT_TRUE(world.loaded.empty());
    EXPECT_TRUE(world.saved.empty());
}

TEST_F(BuiltinCommandsTest, NetperfWithOnlyBotsHasNoAverage)
{
    // Both bots have a peer, and the first even a packet loss of 500, but they are listed as
    // [local] and do not count towards the average. With nobody left to count, the average line is
    // omitted, which also avoids dividing by zero.
    world.players = {player("b1", "One", 2, true, false, true, "127.0.0.1", 0, 500, 1),
                     player("b2", "Two", 3, true, false, true, "127.0.0.2")};
    EXPECT_EQ(run("/netperf"), (Lines{"Listing players with network performance information",
                                      "[local] b1 (charname 'One')", "[local] b2 (charname 'Two')"}));
}

TEST_F(BuiltinCommandsTest, MapCommands)
{
    // restartmap loads the current map's file with the cycle held off, then
    // puts sv_mapautocycle back as it was, on or off.
    for (bool before : {true, false}) {
        // Both records are cleared for each round, as the comparisons below expect exactly one
        // load.
        world.loaded.clear();
        world.autoCycleWhenLoaded.clear();
        world.autoCycle = before;
        EXPECT_EQ(run("/restartmap"), Lines{});
        EXPECT_EQ(world.loaded, (std::vector<std::string>{"Maps/first.png"}));
        // The cycle must be off at the moment of the load, whatever it was before.
        EXPECT_EQ(world.autoCycleWhenLoaded, (std::vector<bool>{false}));
        // With false as the starting value, this catches a restart that simply switches the cycle
        // on afterwards.
        EXPECT_EQ(world.autoCycle, before);
    }
    // A current map whose file is gone restarts through the cycle.
    world.loaded.clear();
    // mapFiles has no entry for this name, so findMapFile returns "" and that is what loadMap
    // receives.
    world.mapName = "vanished";
    run("/restartmap");
    EXPECT_EQ(world.loaded, (std::vector<std::string>{""}));

    world.loaded.clear();
    // /nextmap likewise loads the empty name, which gives the first entry expected below.
    EXPECT_EQ(run("/nextmap"), Lines{});
    // Only the first word names the map; "extra" is ignored without a complaint.
    EXPECT_EQ(run("/loadmap second extra"), Lines{});
    EXPECT_EQ(world.loaded, (std::vector<std::string>{"", "Maps/second.png"}));
    // The counter is not reset in this test, so 2 is the total over three /restartmap, one
    // /nextmap and one /loadmap. Not every one of them drops the pending command.
    EXPECT_EQ(world.droppedMapCommands, 2);

    // An unknown map loads nothing and drops no queued command.
    run("/loadmap nowhere");
    EXPECT_EQ(world.loaded.size(), 2u);
    EXPECT_EQ(world.droppedMapCommands, 2);
}

TEST_F(BuiltinCommandsTest, WordsHandedOn)
{
    run("/msg hello \"big world\"");
    run("/connect example.org:50301");
    run("/savemap mine other");
    // The quoted part counts as one word, and the words are then joined by a blank without their
    // quotes.
    EXPECT_EQ(world.sentMessages, (std::vector<std::string>{"hello big world"}));
    EXPECT_EQ(world.connects, (std::vector<std::string>{"example.org:50301"}));
    // /savemap takes its first word and ignores the rest.
    EXPECT_EQ(world.saved, (std::vector<std::string>{"mine"}));

    // File and map names keep the low 8 bits of each character: U+012E
    // narrows to ".", so the map's own path check sees what is really asked.
    run("/savemap \"\xC4\xAE\xC4\xAE/x\"");
    // Has to stop on failure, because the next line reads the second entry.
    ASSERT_EQ(world.saved.size(), 2u);
    // The bytes C4 AE are the UTF-8 form of U+012E. Its low 8 bits are 2E, the code of ".", so two
    // such characters become ".." and the name arrives as "../x".
    EXPECT_EQ(world.saved[1], "../x");
}

TEST_F(BuiltinCommandsTest, QuitGetAndRestartserverReachTheApplication)
{
    CApplication app;
    CountingModule module;
    // With the counting module in place, a command that ends the application shows up as one more
    // shutdown.
    app.runningModule = &module;

    run("/quit");
    EXPECT_EQ(module.shutdowns, 1);
    // An empty reason is what distinguishes quitting from restarting, as both shut the module
    // down.
    EXPECT_TRUE(app.restartReason.empty());

    world.server = false;
    run("/restartserver");
    // The count is still the 1 from /quit: off the server, /restartserver neither shuts down nor
    // sets a reason.
    EXPECT_EQ(module.shutdowns, 1);
    EXPECT_TRUE(app.restartReason.empty());
    world.server = true;
    run("/restartserver");
    EXPECT_EQ(module.shutdowns, 2);
    EXPECT_EQ(std::string(app.restartReason.c_str()), "restart");

    std::vector<std::string> requested;
    // Set only now, since install leaves this service unset. It records the file names that /get
    // passes on.
    builtinCommandServices().sendFileToModerators = [&](const std::string& name) { requested.push_back(name); };
    // /get depends on g_debug. At 0 it refuses even with a name; at 1 it accepts a name but still
    // refuses when none is given, with the same message.
    app.g_debug = 0;
    EXPECT_EQ(run("/get Mods/a/b.png"), (Lines{"/get is disabled for security reasons"}));
    app.g_debug = 1;
    EXPECT_EQ(run("/get"), (Lines{"/get is disabled for security reasons"}));
    // The unquoted blank splits the name into two words, which /get joins again, so "b c.png"
    // comes through whole.
    EXPECT_EQ(run("/get ../Mods/a/b c.png"), (Lines{"Requested file download: ../Mods/a/b c.png"}));
    // A single entry proves that the two refused calls sent nothing.
    EXPECT_EQ(requested, (std::vector<std::string>{"../Mods/a/b c.png"}));
}

TEST_F(BuiltinCommandsTest, AnEmptyWordAddsOnlyItsBlank)
{
    SecondConsole second;
    // Passed to Execute directly, so the command sees exactly these words and the splitting of a
    // command line plays no part.
    core::array<core::stringw> words;
    words.push_back(L"a");
    words.push_back(L"");
    words.push_back(L"b");
    EXPECT_TRUE(console.findCommand("echo")->Execute(words, console, second));
    // A blank goes between neighbouring words whether or not they are empty: "a", blank, nothing,
    // blank, "b" makes two blanks in a row.
    EXPECT_EQ(second.lines, (std::vector<std::string>{"a  b"}));
}

TEST_F(BuiltinCommandsTest, ClsClearsTheConsoleThatRanIt)
{
    SecondConsole second;
    core::array<core::stringw> none;
    // Two consoles are passed, and the clearing must go to the last one, the console that ran the
    // command.
    EXPECT_TRUE(console.findCommand("cls")->Execute(none, console, second));
    EXPECT_EQ(second.clears, 1);
}

TEST_F(BuiltinCommandsTest, ASecondConsoleOwnsItsOwnCommands)
{
    SecondConsole second;
    ASSERT_TRUE(second.hasCommand("echo"));
    // The same name leads to a different object in each console, so a change to a command in one
    // does not touch the other.
    EXPECT_NE(second.findCommand("echo"), console.findCommand("echo"));
    // Empties the main console, so that the checks below can tell whether anything reaches it.
    console.lines.clear();

    // The output of /echo follows the console that ran it, together with the echoed line and the
    // empty row.
    second.Execute(L"/echo hi there");
    EXPECT_EQ(second.lines, (std::vector<std::string>{"/echo hi there", "hi there", ""}));
    EXPECT_TRUE(console.lines.empty());

    second.lines.clear();
    second.Execute(L"/loadbitmap x");
    // Only the echo and the empty row appear here. The message of /loadbitmap goes to the main
    // console instead, as the next check shows.
    EXPECT_EQ(second.lines, (std::vector<std::string>{"/loadbitmap x", ""}));
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"Do NOT use loadbitmap, use loadmap and provide the proper path."}));
}

TEST_F(BuiltinCommandsTest, PerformanceflushEmptiesTheProfiler)
{
    CProfiler& profiler = getProfiler();
    // getProfiler returns one shared object, so data left by earlier tests is removed before
    // recording starts.
    profiler.reset();
    profiler.enabled = true;
    {
        // The inner block ends the scope while the profiler is still enabled, so the entry is
        // complete before recording stops.
        CProfileScope scope("<tick>");
    }
    // Switched off again so that the shared profiler records nothing more, either here or in later
    // tests.
    profiler.enabled = false;
    // Makes sure there is something to flush; otherwise the check after /performanceflush would
    // pass without proving anything.
    ASSERT_FALSE(profiler.getRoot().children.empty());
    const Lines report = run("/performance");
    ASSERT_FALSE(report.empty());
    // Only the heading is compared, as the measured figures differ from run to run.
    EXPECT_EQ(report[0], "Dumping performance data");
    EXPECT_EQ(run("/performanceflush"), Lines{});
    EXPECT_TRUE(profiler.getRoot().children.empty());
    EXPECT_EQ(run("/performance"), (Lines{"No performance data was collected. See g_measureperformance."}));
}

// version reads "../App/version.txt" from the data directory.
class VersionCommandTest : public BuiltinCommandsTest
{
protected:
    VersionCommandTest()
    {
        std::filesystem::create_directories(dir.path / "Base");
        std::filesystem::create_directories(dir.path / "App");
        // Has to be read before the change in the next line, or the destructor would return to the
        // scratch folder.
        previous = std::filesystem::current_path();
        // The command's path begins with "..", so from Base it leads to App/version.txt inside the
        // scratch folder.
        std::filesystem::current_path(dir.path / "Base");
        // The build time is printed in local time, so the zone is fixed to make the expected dates
        // hold on any machine. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Runs before dir is destroyed, so the process has already left the scratch folder by then.
    ~VersionCommandTest() override { std::filesystem::current_path(previous); }

    ScratchDir dir;
    std::filesystem::path previous;
};

TEST_F(VersionCommandTest, VersionFileCases)
{
    struct Case
    {
        const char* contents; // null: no file
        Lines expected;
        SColor colour;
    };
    // The number is a time in seconds since 1970: 1000000000 is Sep 9 2001, 01:46:40 UTC, and 0 is
    // the epoch itself. Revision and changeset follow after hyphens, and a missing one prints as
    // "(null)". The newline that ends a date comes from ctime, which is why the row without a
    // valid date has none.
    const Case cases[] = {
        {nullptr, {"Failed to open version file."}, ConsoleColour::ERROR},
        {"nothing here", {"fscanf read error: version file"}, ConsoleColour::ERROR},
        {"version_file 1000000000-abc-def\n",
         {"Build number: 3850, revision: abc, changeset: def. Compiled on Sun Sep  9 01:46:40 2001\n"},
         console.defaultColour},
        {"version_file 1000000000",
         {"Build number: 3850, revision: (null), changeset: (null). Compiled on Sun Sep  9 01:46:40 2001\n"},
         console.defaultColour},
        // A time ctime cannot show prints "(null)" instead of crashing.
        {"version_file 99999999999999999999-r-c",
         {"Build number: 3850, revision: r, changeset: c. Compiled on (null)"},
         console.defaultColour},
        {"version_file 0-r7",
         {"Build number: 3850, revision: r7, changeset: (null). Compiled on Thu Jan  1 00:00:00 1970\n"},
         console.defaultColour},
    };
    for (const Case& c : cases) {
        // Takes away the file of the previous case, so that a null entry really finds none.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(dir.path / "App" / "version.txt");
        if (c.contents)
            dir.write("App/version.txt", c.contents);
        EXPECT_EQ(run("/version"), c.expected) << (c.contents ? c.contents : "(no file)");
        // Echo, message and empty row: the newline at the end of the version text does not start a
        // row of its own.
        ASSERT_EQ(console.lines.size(), 3u);
        EXPECT_EQ(console.lines[1].colour, c.colour);
    }
}

} // namespace
