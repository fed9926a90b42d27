// Blobs on a server with the recording once-message seam: creation from a
// config of our own, death and removal, the tick's script conditions,
// quantity splits, command ids, replication and commands from clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>

#include "support/RecordingPainter.h"
#include "support/CapturingConsole.h"
#include "support/RepeatedRefusal.h"
#include "support/TestPaths.h"
#include "app/ApplicationState.h"
#include "app/InstanceReport.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "blob/BlobScriptHandles.h"
#include "blob/BlobScreenPosition.h"
#include "components/Shape.h"
#include "components/ComponentRegistry.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "app/DebugDraw.h"
#include "app/WorldPainter.h"
#include "net/DeltaMode.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"

namespace blob_test {

namespace {

// Registers itself as the global console for as long as it lives and clears the registration on
// destruction, so one instance at a time should exist. The lines it captures stay in `printed`
// until a test clears them.
struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    // Looks for a part of a line in everything captured since the last clear. A match may
    // therefore stem from an earlier step of the test, which is why tests that repeat a case clear
    // `printed` before each round.
    bool saw(const std::string& part) const
    {
        for (const std::string& line : texts())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Makes a distinct non-null pointer per number, to serve as the identity of a connection. No
// object stands behind it, so it may be compared but not followed. Zero would give null, so the
// tests count from 1.
_ENetPeer* fakePeer(std::uintptr_t n) { return reinterpret_cast<_ENetPeer*>(n * 64); }

// Shared set-up for the tests below: a server, a started world with a small map, and a console
// that records. Each test gets a fresh instance, but the once-message queue and the delta mode are
// globals, so set-up and tear-down put those back by hand.
struct BlobServer : ::testing::Test
{
    // Declared before the net and the world, so it is constructed first and destroyed last. What
    // those two print while they are built or torn down still finds a console.
    Console console;
    CNet net;
    CWorldTask world;
    std::string crate = orvtest::dataFile("blobs/crate.cfg");

    // The server comes up before the world starts, and the map goes in before any blob is made.
    // Clearing the queue last drops whatever starting up has queued, so counts in a test begin at
    // zero.
    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        // A small map to play on: scripts initialise only in a world with one.
        world.map = new CMap();
        // 40 by 20 tiles of 8 pixels, which makes 320 by 160 pixels.
        world.map->CreateTileMap(40, 20, 8, "");
        world.mapLoaded = true;
        queuedOnceMessages().clear();
    }
    // Runs also when a test leaves early through a failed ASSERT, so the delta mode is reset here
    // even for tests that reset it themselves. Otherwise the next test could start with deltas on.
    void TearDown() override
    {
        world.Stop();
        queuedOnceMessages().clear();
        g_deltaMode = false;
    }
    // Counts the queued messages of one type since the queue was last cleared. The tests use 54
    // for a blob's removal and 70 for a blob command.
    size_t countOnce(u8 type) const
    {
        return std::count_if(queuedOnceMessages().begin(), queuedOnceMessages().end(),
                             [&](const OnceMessage& m) { return m.type == type; });
    }
    // Walks the global list in its own order, so the result can be compared by position: the
    // quantity test expects the split-off crates after the one they came from.
    std::vector<CBlob*> blobsNamedCrate() const
    {
        std::vector<CBlob*> out;
        for (CBlob* b : CBlob::blobList)
            if (b->blobName == "crate")
                out.push_back(b);
        return out;
    }
};

TEST_F(BlobServer, TheFirstBlobOfAConfigIsSetUpLikeEveryLaterOne)
{
    // Two rounds, because the first blob meets a config not yet loaded in this test and the second
    // meets one already loaded. Both must end up with the same fields, and the messages with `i`
    // tell which round failed.
    for (int i = 0; i < 2; ++i) {
        CBlob* blob = server_CreateBlob(crate, true);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->blobName, "crate");
        EXPECT_FLOAT_EQ(blob->health, 2.5f);
        EXPECT_FLOAT_EQ(blob->initialHealth, 2.5f);
        EXPECT_EQ(blob->inventoryName, "Crate");
        EXPECT_EQ(blob->inventoryIconFrame, 3);
        EXPECT_EQ(blob->inventorySlotWidth, 2);
        EXPECT_EQ(blob->inventoryMaxStacks, 4);
        EXPECT_EQ(blob->teamNum, 255);
        EXPECT_EQ(blob->properties.syncId, blob->netId) << "blob " << i;
        EXPECT_EQ(getHashedStringTable().lookup(NameHash(crate)), crate) << "blob " << i;
        EXPECT_TRUE(blob->initialised) << "blob " << i;
        EXPECT_EQ(blob->className, "generic");
        EXPECT_EQ(blob->netClass, 13);
        EXPECT_EQ(blob->mapEdgeFlags, 13);
    }
    // Two crates exist by now, and a lookup by name gives the one that stands first in the list.
    EXPECT_EQ(getBlobByName("crate"), blobsNamedCrate().front());
}

TEST_F(BlobServer, ABadCallAScriptMakesEveryTickPrintsABoundedLine)
{
    CBlob* blob = server_CreateBlob(crate, true);
    ASSERT_NE(blob, nullptr);
    // Gives the blob one known command, so the failing lookup below runs against a table that has
    // an entry rather than an empty one.
    blob->addCommandID("a");
    // Each row holds a label, the line expected on the console and the call that provokes it. The
    // calls also check their fallback results: 255 for an unknown name, an empty name for an
    // unknown id, false or null for the others. The last row asks for 65535, yet its line reports
    // id 0.
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a command name never added", "Command never not found; add it first in onInit()",
         [&] { EXPECT_EQ(blob->getCommandID("never"), 255); }},
        {"a command id never given", "Command 200 not found on blob crate",
         [&] { EXPECT_EQ(blob->getNameFromCommandID(200), ""); }},
        {"picking up no blob", "Tried to attach a null blob.", [&] { EXPECT_FALSE(blob->server_Pickup(nullptr)); }},
        {"the retired bubble menu", "CreateBubbleMenu() was deprecated - please use scripted bubbles instead",
         [&] { blob->CreateBubbleMenu(); }},
        {"a reserved net id", "Net object not found. Id = 0",
         [&] { EXPECT_EQ(scriptBlobByNetworkID(65535), nullptr); }},
    };
    // The console's texts are passed as a function, not as a copy, so the helper can read what has
    // been printed at the time it needs it.
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded([&] { return console.texts(); }, refusal);
}

TEST_F(BlobServer, AMissingConfigLeavesARemovedBlob)
{
    // Creation does not return null for a missing config. The caller gets an object that is no
    // longer alive, so a null check alone does not tell whether the blob can be used.
    CBlob* blob = server_CreateBlob("no/such/blob.cfg", true);
    ASSERT_NE(blob, nullptr);
    EXPECT_FALSE(blob->isAlive());
    EXPECT_TRUE(console.saw("ERROR: Blob config not found... no/such/blob.cfg"));
    EXPECT_FALSE(blob->LoadConfig());
}

// A script asking for a blob of a missing config every tick: the first ask
// says each of its lines at once, in order, and the repeats a few a second;
// another missing config is still said at once after them.
TEST_F(BlobServer, AMissingConfigAskedForAgainAndAgainPrintsABoundedNumberOfLines)
{
    // Drops the lines of the set-up, so that the first three texts below are those of the first
    // ask.
    console.printed.clear();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
        CBlob* blob = server_CreateBlob("no/such/ticking.cfg", true);
        ASSERT_NE(blob, nullptr);
        EXPECT_FALSE(blob->isAlive());
    }
    // Whole seconds elapsed, plus two: one for the fraction that the cast cuts off and one because
    // the run can begin in the middle of a second. A run of 0.4 s counts as 0 + 2 = 2 seconds of
    // allowance.
    const size_t seconds =
        size_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()) + 2;
    const std::vector<std::string> firstLines = {
        "Loading blob config from no/such/ticking.cfg...",
        "Config file not found 'no/such/ticking.cfg'",
        "ERROR: Blob config not found... no/such/ticking.cfg",
    };
    const std::vector<std::string> texts = console.texts();
    // An ASSERT, since the next line takes an iterator three places in and would run past the end
    // of a shorter list.
    ASSERT_GE(texts.size(), firstLines.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), firstLines);
    for (const std::string& line : firstLines) {
        // `rfind(line, 0) == 0` tests whether the text starts with the line, so a repeat with
        // something appended to it is counted too.
        const size_t said = size_t(std::count_if(texts.begin(), texts.end(),
                                                 [&](const std::string& t) { return t.rfind(line, 0) == 0; }));
        EXPECT_LE(said, seconds * LinesASecond::kLinesPerSecond) << line;
    }
    // Bounds the total as well, which catches a flood of some other line that the three counts
    // above would miss.
    EXPECT_LE(texts.size(), seconds * LinesASecond::kLinesPerSecond * firstLines.size());
    console.printed.clear();
    // Compared for equality with the whole output: the limit reached by the first config must not
    // hold back, or add to, the lines of a second one.
    CBlob* other = server_CreateBlob("no/such/other.cfg", true);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"Loading blob config from no/such/other.cfg...",
                                                         "Config file not found 'no/such/other.cfg'",
                                                         "ERROR: Blob config not found... no/such/other.cfg"}));
}

TEST_F(BlobServer, UnknownFactoryIsReported)
{
    EXPECT_EQ(CreateActor("nothing", "x", -1), nullptr);
    EXPECT_TRUE(console.saw("CreateActor failed: factory: nothing config: x"));
    // Registering a name that is taken returns false and leaves the registry as it was, as the
    // list of names afterwards confirms.
    EXPECT_FALSE(getComponentRegistry().addActorFactory("generic", &CBlob::Factory));
    EXPECT_EQ(getComponentRegistry().names(ComponentRegistry::Actors),
              (std::vector<std::string>{"generic", "player"}));
}

TEST_F(BlobServer, RemovalDelays)
{
    // The two delays given in turn and the tick at which the blob must be gone. In the second case
    // the calls ask for 90 and then 30: if the later one counted, the blob would already be
    // removed at tick 30 and the check after 89 ticks would fail.
    struct Case { s16 first; s16 second; int expectedTicks; };
    for (const Case c : {Case{30, 30, 30}, Case{90, 30, 90}}) {
        CBlob* blob = server_CreateBlob(crate, true);
        blob->SetDead(true, c.first);
        blob->SetDead(true, c.second); // already dead: keeps the first delay
        // Clears what dying itself may have queued, so the counts of type 54 below concern the
        // removal.
        queuedOnceMessages().clear();
        // Runs one tick fewer than the delay, 29 or 89. The blob must still be there after these,
        // and the single tick that follows must remove it and queue exactly one message.
        for (int t = 1; t < c.expectedTicks; ++t)
            blob->Tick();
        EXPECT_FALSE(blob->removed) << c.first;
        EXPECT_EQ(countOnce(54), 0u);
        blob->Tick();
        EXPECT_TRUE(blob->removed) << c.first;
        EXPECT_EQ(countOnce(54), 1u);
    }
}

TEST_F(BlobServer, TheDieMessageKillsWithDelayNinety)
{
    CBlob* blob = server_CreateBlob(crate, true);
    // Sending does not act at once: the blob is still alive on the next line and dies when
    // `UpdateObject` handles the message.
    blob->SendMessage(MSG_DIE, CBitStream(), false);
    EXPECT_FALSE(blob->isDead());
    blob->UpdateObject();
    EXPECT_TRUE(blob->isDead());
    EXPECT_EQ(blob->removalDelay, 90);
}

TEST_F(BlobServer, RunFlagsAndTickFrequency)
{
    CBlob* blob = server_CreateBlob(crate, true);
    CScriptFile file("tick_test");
    // Marked as not broken by hand, because this file is made from a name and no script is
    // compiled for it.
    file.broken = false;
    // Queuing leaves the file pending. `ProcessPendingScripts` has to run before `findScriptData`
    // can be expected to return its data.
    blob->QueueScript(&file);
    blob->ProcessPendingScripts();
    ScriptData* data = blob->findScriptData(&file);
    ASSERT_NE(data, nullptr);
    // Stores which conditions do not hold at the moment. `shouldTickScript` works from this stored
    // set, so it must be computed before the checks below, which change the script's own flags and
    // not the blob's state.
    blob->runStateFlags = blob->computeUnmetRunFlags();
    EXPECT_TRUE(blob->shouldTickScript(data));
    // Asks for two conditions that exclude each other. One of them is unmet at any time, and a
    // single unmet condition is enough to hold the script back.
    data->runFlags = RunFlags::tick_onground | RunFlags::tick_not_onground;
    EXPECT_FALSE(blob->shouldTickScript(data));
    // Both of these hold for this crate: without a shape it counts as not on the ground, and it
    // lies in no inventory.
    data->runFlags = RunFlags::tick_not_onground | RunFlags::tick_not_ininventory;
    EXPECT_TRUE(blob->shouldTickScript(data));
    data->runFlags = RunFlags::tick_moving; // no shape: never holds
    EXPECT_FALSE(blob->shouldTickScript(data));
    data->runFlags = 0;
    // Zero means that the script does not tick. It has to be caught before the modulo by the
    // frequency, which would otherwise divide by zero.
    data->tickFrequency = 0;
    EXPECT_FALSE(blob->shouldTickScript(data));
    data->tickFrequency = 3;
    int ticked = 0;
    // The script is due when file number, game time and net id add up to a multiple of the
    // frequency, which spreads blobs over the ticks. If number and id sum to 4, the due times are
    // 2, 5 and 8. Any nine consecutive times hold exactly three.
    for (s32 time = 0; time < 9; ++time) {
        world.rules->gameTime = time;
        const bool due = blob->shouldTickScript(data);
        EXPECT_EQ(due, (file.number + u32(time) + blob->netId) % 3 == 0) << time;
        ticked += due;
    }
    EXPECT_EQ(ticked, 3);
    // The blob outlives this function's local `file` and was given its address, so it must let go
    // of the script before the file is destroyed.
    blob->ClearScripts();
}

TEST_F(BlobServer, QuantitySplit)
{
    CBlob* blob = server_CreateBlob(crate, true);
    blob->maxQuantity = 10;
    blob->quantity = 25;
    // 25 with a maximum of 10: this crate keeps 10, and the other 15 end up in new crates of 10
    // and 5. Nothing is lost, and the list below shows the remainder last.
    blob->UpdateQuantity();
    EXPECT_EQ(blob->quantity, 10);
    std::vector<u16> quantities;
    for (CBlob* b : blobsNamedCrate())
        quantities.push_back(b->quantity);
    EXPECT_EQ(quantities, (std::vector<u16>{10, 10, 5}));

    // Made after the quantities were collected, so it does not disturb that comparison. A maximum
    // of 0 means no limit: 25 stays in one blob, the list does not grow, and `lastQuantity` still
    // follows.
    CBlob* unlimited = server_CreateBlob(crate, true);
    unlimited->maxQuantity = 0;
    unlimited->quantity = 25;
    const size_t before = CBlob::blobList.size();
    unlimited->UpdateQuantity();
    EXPECT_EQ(unlimited->quantity, 25);
    EXPECT_EQ(unlimited->lastQuantity, 25);
    EXPECT_EQ(CBlob::blobList.size(), before);
}

TEST_F(BlobServer, CommandIds)
{
    CBlob* blob = server_CreateBlob(crate, true);
    // Ids start at 101 and rise by one per new name. Adding a known name gives back its id instead
    // of using up another.
    EXPECT_EQ(blob->addCommandID("a"), 101);
    EXPECT_EQ(blob->addCommandID("b"), 102);
    EXPECT_EQ(blob->addCommandID("a"), 101);
    // Adds 52 more names, c3 to c54, which take the ids 103 to 154. With "a" and "b" that makes 54
    // names, the highest count that passes without a complaint.
    for (int i = 3; i <= 54; ++i)
        blob->addCommandID("c" + std::to_string(i));
    EXPECT_FALSE(console.saw("Too many commands added"));
    // The 55th name is reported but still gets the next id, 155. A caller therefore cannot tell
    // from the returned value that the limit was passed.
    EXPECT_EQ(blob->addCommandID("fiftyfifth"), 155);
    EXPECT_TRUE(console.saw("Too many commands added (cmd fiftyfifth on blob crate) - results will be bad!"));
    EXPECT_EQ(blob->getCommandID("never"), 255);
    EXPECT_TRUE(console.saw("Command never not found; add it first in onInit()"));
    EXPECT_FALSE(blob->hasCommandID("never"));
    EXPECT_EQ(blob->getNameFromCommandID(102), "b");
}

TEST_F(BlobServer, CreateDataRoundTrip)
{
    CBlob* source = server_CreateBlob(crate, true);
    source->headNum = 7;
    source->sexNum = 1;
    source->skinNum = 3;
    source->health = 1.75f;
    source->quantity = 12;
    source->setPosition(Vec2f(8, 16));
    source->set_u16("coins", 42);
    CBitStream data;
    source->WriteCreateData(data);
    // Writing leaves the index at the end, so it goes back to the start before reading. The three
    // 16-bit values read next are the header, and `ReadCreateData` must be called with the index
    // just behind them, at bit 48.
    data.ResetBitIndex();
    EXPECT_EQ(data.read_u16(), source->netId);
    EXPECT_EQ(data.read_s16(), 0); // "generic" is the first actor factory
    EXPECT_EQ(data.read_s16(), source->cacheIndex);

    // Starts with the crate's own values, so each field that matches the source below must have
    // come from the stream.
    CBlob* copy = server_CreateBlob(crate, false);
    copy->maxQuantity = 100; // no split of the received quantity on this server
    ASSERT_TRUE(copy->ReadCreateData(data, true));
    EXPECT_EQ(copy->configName, crate);
    EXPECT_EQ(copy->headNum, 7);
    EXPECT_EQ(copy->sexNum, 1);
    EXPECT_EQ(copy->skinNum, 3);
    EXPECT_FLOAT_EQ(copy->health, 1.75f);
    EXPECT_EQ(copy->quantity, 12);
    EXPECT_EQ(copy->getPosition(), Vec2f(8, 16));
    EXPECT_EQ(copy->get_u16("coins"), 42);

    // Cuts inside the fixed fields fail cleanly.
    for (u32 bytes = 6; bytes < 40; ++bytes) {
        // `bytes` counts from the start of the whole message. The 6 bytes of the header are left
        // out, as the reader expects, so 6 gives an empty stream and 10 gives the 32 bits from bit
        // 48 on.
        CBitStream cut;
        cut.writeBitStream(&data, 48, static_cast<s32>((bytes - 6) * 8));
        cut.ResetBitIndex();
        // A new blob for each length, so fields taken over by one failed read cannot influence the
        // next.
        CBlob* target = server_CreateBlob(crate, false);
        target->maxQuantity = 100;
        EXPECT_FALSE(target->ReadCreateData(cut, true)) << bytes;
    }
}

// A blob's create data carries its components' script lists: each holder's
// initialised files then its pending additions, and after the properties
// the files each holder removes (its removed files, then its pending
// removals) that it had initialised; each list a one-byte count and the
// names' hashes, in the components' order.
TEST_F(BlobServer, CreateDataCarriesTheComponentsScriptLists)
{
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/holder.cfg"), true);
    ASSERT_TRUE(blob);
    // The first and the last component must be different objects, as the two get different lists
    // below.
    ASSERT_GE(blob->components.size(), 2u);
    CBlobComponent& first = *blob->components.front();
    CBlobComponent& last = *blob->components.back();
    // Names long enough to live outside a string's own room.
    CScriptFile a("Scripts/Components/an-initialised-script.as"), b("b.as");
    CScriptFile c("Scripts/Components/a-script-added-later.as"), d("Scripts/Components/never-initialised.as");
    struct Saved
    {
        std::vector<CScriptFile*> initialised, pendingAdd, removed, pendingRemove;
    };
    // Copies the four lists of a holder. The test then overwrites them directly, without going
    // through the queue and process steps that normally fill them.
    auto save = [](CBlobComponent& holder) {
        return Saved{holder.initialisedScripts, holder.pendingAdd, holder.removedScripts, holder.pendingRemove};
    };
    const Saved firstSaved = save(first), lastSaved = save(last);
    // Covers each rule once. The first holder sends a, b and then the pending c. Of its removals,
    // b and a were initialised and go out, d was not and is left out, and the null is skipped.
    first.initialisedScripts = {&a, &b};
    first.pendingAdd = {&c};
    first.removedScripts = {&b, &d};
    first.pendingRemove = {&a, nullptr};
    last.initialisedScripts.clear();
    // A null among the additions is not skipped: it takes a place in the list under the hash of an
    // empty name. The removal of d yields nothing, because this holder has initialised no file.
    last.pendingAdd = {&d, nullptr};
    last.removedScripts = {&d};
    last.pendingRemove.clear();

    CBitStream data;
    blob->WriteCreateData(data);
    // Serialised a second time on its own, just to learn how many bits the properties take within
    // the create data, so that the reader below can step over them.
    CBitStream properties;
    blob->properties.Serialize(properties);
    auto restore = [](CBlobComponent& holder, const Saved& saved) {
        holder.initialisedScripts = saved.initialised;
        holder.pendingAdd = saved.pendingAdd;
        holder.removedScripts = saved.removed;
        holder.pendingRemove = saved.pendingRemove;
    };
    // Put back right after writing and before any check. The lists hold addresses of files local
    // to this test, and the blob goes on living in the world until tear-down.
    restore(first, firstSaved);
    restore(last, lastSaved);

    auto name = [](const CScriptFile* file) { return NameHash(file ? file->key : std::string()); };
    // Reads one list, a one-byte count and then 32 bits per file, and leaves the index at the
    // start of the next list. The calls must follow the order of writing, as a list skipped or
    // read twice shifts all that come after it.
    auto readList = [&data]() {
        std::vector<u32> list;
        u8 count = 0;
        EXPECT_TRUE(data.saferead_u8(count));
        for (u8 i = 0; i < count; ++i) {
            u32 hash = 0;
            EXPECT_TRUE(data.saferead_u32(hash));
            list.push_back(hash);
        }
        return list;
    };
    // The sum below comes to 298 bits, the first 48 of them being the header ids. It has one term
    // per field, so a field added to or resized in the create data ahead of the scripts needs its
    // term changed here.
    data.ResetBitIndex();
    // The net object's fields, then the blob's own up to its scripts.
    data.SetBitIndex(16 + 16 + 16 + 32 + 8 + 16 + 8 + 8 + 1 + 32 + 1 + 32 + 16 + 16 + 16 + 32 + 32);
    // The result is dropped, but the call is needed to move the index past a list of unknown
    // length.
    readList(); // the blob's own
    std::vector<std::vector<u32>> sent;
    for (size_t i = 0; i < blob->components.size(); ++i)
        sent.push_back(readList());
    EXPECT_EQ(sent.front(), (std::vector<u32>{name(&a), name(&b), name(&c)}));
    EXPECT_EQ(sent.back(), (std::vector<u32>{name(&d), name(nullptr)}));
    // Steps over the properties, which lie between the lists of scripts in use and the lists of
    // removed ones.
    data.SetBitIndex(data.getBitIndex() + properties.getBitsUsed());
    readList(); // the blob's own removals
    std::vector<std::vector<u32>> removed;
    for (size_t i = 0; i < blob->components.size(); ++i)
        removed.push_back(readList());
    EXPECT_EQ(removed.front(), (std::vector<u32>{name(&b), name(&a)}));
    EXPECT_TRUE(removed.back().empty());
}

TEST_F(BlobServer, DeltaBitCountsPerDeltaMode)
{
    // `WriteDelta` takes the stream to write, the earlier state to compare with, and a stream that
    // receives the present state for the next comparison. `changed` tells afterwards whether
    // anything had to be sent.
    CBlob* blob = server_CreateBlob(crate, true);
    {
        g_deltaMode = false;
        CBitStream out, reference;
        blob->WriteDelta(out, nullptr, reference);
        EXPECT_EQ(out.getBitsUsed(), 19u);
        EXPECT_TRUE(blob->changed);
    }
    // With deltas on, an empty earlier state matches nothing, so the whole state goes out and the
    // blob counts as changed.
    g_deltaMode = true;
    CBitStream first, reference;
    CBitStream empty;
    blob->WriteDelta(first, &empty, reference);
    EXPECT_EQ(first.getBitsUsed(), 20u);
    EXPECT_TRUE(blob->changed);
    // The state recorded by the first call becomes the one to compare with in the second. It has
    // to be rewound, since it is read from its beginning. With nothing altered in between, the
    // delta shrinks from 20 bits to 4.
    reference.ResetBitIndex();
    CBitStream second, reference2;
    blob->WriteDelta(second, &reference, reference2);
    EXPECT_EQ(second.getBitsUsed(), 4u);
    EXPECT_FALSE(blob->changed);
}

TEST_F(BlobServer, TheFullStateIsTheCreateDataThenTheDeltaWithNothingCompared)
{
    CBlob* blob = server_CreateBlob(crate, true);
    blob->setPosition(Vec2f(24, 8));
    // Run in both modes, because the delta part is written differently in each and the full state
    // must follow suit.
    for (bool deltas : {false, true}) {
        g_deltaMode = deltas;
        CBitStream expected, unused;
        blob->WriteCreateData(expected);
        blob->WriteDelta(expected, nullptr, unused);
        CBitStream full;
        blob->WriteFullState(full);
        // The bit count is compared apart from the bytes: two streams can fill the same number of
        // bytes and still differ by up to seven bits at the end.
        EXPECT_EQ(full.getBitsUsed(), expected.getBitsUsed()) << deltas;
        // Built with an explicit length, so zero bytes inside the data do not end the comparison
        // early.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(full.getBytes()), full.getBytesUsed()),
                  std::string(reinterpret_cast<const char*>(expected.getBytes()), expected.getBytesUsed()))
            << deltas;
    }
    g_deltaMode = false;
}

TEST_F(BlobServer, RelevanceBox)
{
    CBlob* blob = server_CreateBlob(crate, true);
    CPlayer player;
    EXPECT_FALSE(blob->isRelevantTo(nullptr));
    // The horizontal edge belongs to the box: 880 pixels away still counts, 881 does not.
    // Vertically the box is smaller, as 496 is already outside.
    for (auto [x, relevant] : {std::pair{880.0f, true}, std::pair{881.0f, false}}) {
        player.viewPosition = Vec2f(x, 0);
        EXPECT_EQ(blob->isRelevantTo(&player), relevant) << x;
    }
    player.viewPosition = Vec2f(0, 496);
    EXPECT_FALSE(blob->isRelevantTo(&player));
    // Without this flag the distance no longer matters, so the player who was just out of range
    // now gets the blob.
    blob->sendOnlyVisible = false;
    EXPECT_TRUE(blob->isRelevantTo(&player));
}

// The replication step asks a blob its relevance to every player at once:
// each answer is the one isRelevantTo gives that player alone.
TEST_F(BlobServer, RelevanceToEveryPlayerAtOnce)
{
    CBlob* blob = server_CreateBlob(crate, true);
    ASSERT_NE(blob, nullptr);
    CPlayer near, edge, beyond, below, controller;
    // The address of some other object, used as a map pointer that is unequal to the blob's own.
    // It is there to be compared and must not be followed.
    const CMap* otherMap = reinterpret_cast<const CMap*>(&near);
    auto viewer = [](CPlayer* player, Vec2f view, bool hasBlob = false, const CMap* map = nullptr) {
        RelevanceViewer v;
        v.player = player;
        v.view = view;
        v.hasBlob = hasBlob;
        v.blobMap = map;
        return v;
    };
    // Set directly, without taking a reference, so the end of the test has to clear it again
    // before the local players are destroyed.
    blob->controllerPlayer = &controller;
    const std::vector<RelevanceViewer> viewers = {
        viewer(nullptr, Vec2f(0, 0)),
        viewer(&near, Vec2f(10, 10)),
        viewer(&edge, Vec2f(880, 0)),
        viewer(&beyond, Vec2f(881, 0)),
        viewer(&below, Vec2f(0, 496)),
        viewer(&controller, Vec2f(5000, 5000)),
        viewer(&near, Vec2f(10, 10), true, otherMap),
    };
    std::vector<u8> relevant;
    blob->relevanceTo(viewers, relevant);
    // No player gets 0. 10 and 880 are inside the box, 881 and 496 outside. The controller gets
    // its blob even from 5000 away. The last viewer sees from the same place as the second but has
    // a blob on another map, which rules it out.
    EXPECT_EQ(relevant, (std::vector<u8>{0, 1, 1, 0, 0, 1, 0}));
    // Leaves out the last viewer, whose other map exists just in the viewer record: the player
    // object itself knows nothing of it, so asking by player would give a different answer.
    for (size_t i = 0; i + 1 < viewers.size(); ++i)
        if (viewers[i].player && viewers[i].player != &controller) {
            // The single question reads the view from the player, the joint one from the record,
            // so both must hold the same position.
            viewers[i].player->viewPosition = viewers[i].view;
            EXPECT_EQ(blob->isRelevantTo(viewers[i].player), relevant[i] != 0) << i;
        }

    blob->sendOnlyVisible = false;
    blob->relevanceTo(viewers, relevant);
    // Distance stops counting, but two answers stay 0: the entry without a player and the one
    // whose blob is on another map.
    EXPECT_EQ(relevant, (std::vector<u8>{0, 1, 1, 1, 1, 1, 0}));
    blob->controllerPlayer = nullptr;
}

// The same when the players have blobs: on the blob's map, each is asked by
// its box; on another map, none sees it, also with every blob on one other
// map; a blob that goes to everyone still goes to no one of another map.
TEST_F(BlobServer, RelevanceToPlayersWhoseBlobsAreOnOneMapOrSeveral)
{
    CBlob* blob = server_CreateBlob(crate, true);
    ASSERT_NE(blob, nullptr);
    CPlayer a, b, c;
    const CMap* ownMap = blob->map;
    const CMap* otherMap = reinterpret_cast<const CMap*>(&b);
    auto onMap = [](CPlayer* player, f32 x, const CMap* map) {
        RelevanceViewer v;
        v.player = player;
        v.view = Vec2f(x, 0);
        v.hasBlob = true;
        v.blobMap = map;
        return v;
    };
    // `seen` is what is expected while the blob goes to those near it, `toEveryone` once it goes
    // to everyone. In the first case the player at 881 turns from 0 to 1, whereas in the second
    // both stay at 0 because of the map.
    struct Case
    {
        const char* name;
        std::vector<RelevanceViewer> viewers;
        std::vector<u8> seen;
        std::vector<u8> toEveryone;
    };
    const std::vector<Case> cases = {
        {"all on the blob's map",
         {onMap(&a, 0, ownMap), onMap(&b, 881, ownMap), onMap(&c, 880, ownMap)},
         {1, 0, 1},
         {1, 1, 1}},
        {"all on one other map", {onMap(&a, 0, otherMap), onMap(&b, 10, otherMap)}, {0, 0}, {0, 0}},
        {"on two maps",
         {onMap(&a, 0, otherMap), onMap(&b, 10, ownMap), onMap(&c, 2000, ownMap)},
         {0, 1, 0},
         {0, 1, 1}},
    };
    // One vector for all calls, with lists of different lengths: `relevanceTo` must replace its
    // contents and not append to them.
    std::vector<u8> relevant;
    for (const Case& c : cases) {
        blob->sendOnlyVisible = true;
        blob->relevanceTo(c.viewers, relevant);
        EXPECT_EQ(relevant, c.seen) << c.name;
        blob->sendOnlyVisible = false;
        blob->relevanceTo(c.viewers, relevant);
        EXPECT_EQ(relevant, c.toEveryone) << c.name;
    }
    blob->sendOnlyVisible = true;
}

// A blob's debug drawing reaches the world painter while one is set:
// nothing without a painter, rings and a label box with one.
TEST_F(BlobServer, DebugDrawingGoesToThePainterWhileOneIsSet)
{
    // Recording alone does not make it the painter in use: that takes `setWorldPainter`, so the
    // first `Render` below must leave its counts at zero despite debug level 3.
    orvtest::RecordingPainter painter;
    CApplicationState app;
    app.g_debug = 3;
    // A blob with a shape: the label goes to the blob under the mouse.
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/ball.cfg"), true);
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->shape, nullptr);
    // The ASSERTs up to here come before the painter and the screen services are replaced, so
    // leaving early at one of them leaves no global pointing at something local.
    ASSERT_TRUE(mapAddBlob(world.map, blob)); // the debug rings are drawn for blobs on a map

    blob->Render();
    EXPECT_EQ(painter.lines + painter.rects, 0);

    // The label is for the blob under the local mouse.
    static Vec2f mouse;
    const BlobScreenServices saved = blobScreenServices();
    BlobScreenServices services = saved;
    // The lambda reaches `mouse` without capturing it because the variable is static. Later steps
    // move the mouse by assigning the variable, with no need to set the services again.
    services.mouseWorldPosition = [](Vec2f& out) {
        out = mouse;
        return true;
    };
    setBlobScreenServices(services);
    mouse = blob->getPosition() + Vec2f(1, 1);
    setWorldPainter(&painter);
    blob->Render();
    // Two rings of eight sides each make the 16 lines.
    EXPECT_EQ(painter.lines, 16); // two octagons
    EXPECT_EQ(painter.rects, 1);
    EXPECT_TRUE(std::any_of(painter.texts.begin(), painter.texts.end(),
                            [](const std::string& t) { return t.rfind("ball\nquantity (", 0) == 0; }));
    painter.clear();
    // One pixel beyond the radius, so just off the blob. The rings do not depend on the mouse and
    // stay, the label goes.
    mouse = blob->getPosition() + Vec2f(blob->getRadius() + 1, 0);
    blob->Render();
    EXPECT_EQ(painter.lines, 16);
    EXPECT_EQ(painter.rects, 0) << "no label for a blob away from the mouse";

    // A hovered blob with a failed script is held at its previous place and
    // tells whom to contact.
    app.g_debug = 0;
    // Gives the shape a previous place 2 pixels to the left, so that being held there can be told
    // from simply not moving.
    blob->shape->vars.oldpos = blob->getPosition() - Vec2f(2, 0);
    // Copied before `Render`, so the comparison does not depend on what drawing does to the
    // shape's own value.
    const Vec2f previous = blob->shape->vars.oldpos;
    blob->brokenScripts = true;
    mouse = blob->getPosition();
    painter.clear();
    blob->Render();
    // The flag, the painter and the services are put back before most of the checks. The message
    // is checked with debug level 0, which shows that it does not depend on debug drawing being
    // on.
    blob->brokenScripts = false;
    setWorldPainter(nullptr);
    EXPECT_EQ(painter.lines, 16) << "the failed-script ring";
    setBlobScreenServices(saved);
    EXPECT_EQ(blob->getPosition(), previous);
    EXPECT_EQ(blob->getVelocity(), Vec2f(0, 0));
    EXPECT_TRUE(std::any_of(painter.texts.begin(), painter.texts.end(), [](const std::string& t) {
        return t.rfind("Script error: Check console or logs.\n\nPlease contact the Orv developers at:\n", 0) == 0;
    }));
    app.g_debug = 3;

    // Below level 2 only the rings for a player to notice are drawn: none here.
    painter.clear();
    app.g_debug = 1;
    setWorldPainter(&painter);
    blob->Render();
    setWorldPainter(nullptr);
    EXPECT_EQ(painter.lines + painter.rects, 0);
}

TEST_F(BlobServer, SideBounceTurnsBackIntoTheMap)
{
    CBlob* blob = server_CreateBlob(crate, true);
    // The bounce flag turns the speed round instead of removing it. From x -1 at speed -3 the blob
    // is set to 0 and leaves at 3, and from 101 at 2 it is set to 100 and leaves at -2.
    blob->mapEdgeFlags = MapEdge::left | MapEdge::right | MapEdge::bounce;
    blob->setPosition(Vec2f(-1, 50));
    blob->setVelocity(Vec2f(-3, 0));
    blob->HandleMapEdgesIn(Vec2f(100, 100), 8);
    EXPECT_EQ(blob->getPosition(), Vec2f(0, 50));
    EXPECT_EQ(blob->getVelocity().X, 3.0f);
    blob->setPosition(Vec2f(101, 50));
    blob->setVelocity(Vec2f(2, 0));
    blob->HandleMapEdgesIn(Vec2f(100, 100), 8);
    EXPECT_EQ(blob->getPosition(), Vec2f(100, 50));
    EXPECT_EQ(blob->getVelocity().X, -2.0f);
}

TEST_F(BlobServer, AClampWithoutBounceStopsTheMotionOutOfTheMap)
{
    // A 100 by 100 map of 8-pixel tiles; the blob has no shape (radius 0), so
    // the sides are at 0 and 100, the top at 8 and the bottom at 100.
    const u8 left = MapEdge::left, right = MapEdge::right, up = MapEdge::up, down = MapEdge::down;
    // Flags, position and speed before one call, then the position and speed wanted after it.
    // Clamping the position and stopping the motion are separate results: a blob already moving
    // inwards is moved to the edge but keeps its speed.
    struct Case {
        const char* what;
        u8 flags;
        Vec2f at, vel, wantAt, wantVel;
    };
    const Case cases[] = {
        {"left: the outward part goes, the rest stays", left, {-1, 50}, {-3, 1}, {0, 50}, {0, 1}},
        {"right", right, {101, 50}, {2, -1}, {100, 50}, {0, -1}},
        {"top", up, {50, 5}, {1, -3}, {50, 8}, {1, 0}},
        {"bottom", down, {50, 101}, {-1, 3}, {50, 100}, {-1, 0}},
        {"moving into the map already: kept", left, {-1, 50}, {2, 0}, {0, 50}, {2, 0}},
        {"outward slower than a settling body: kept", left, {-1, 50}, {-0.01f, 0}, {0, 50}, {-0.01f, 0}},
        // The vertical clamp starts from the x read first and undoes the side
        // one: the horizontal part stays, and the next call brings it in.
        {"a bottom corner", left | down, {-1, 101}, {-3, 3}, {-1, 100}, {-3, 0}},
        {"no side flag: nothing", MapEdge::nodeath, {-1, 50}, {-3, 0}, {-1, 50}, {-3, 0}},
    };
    CBlob* blob = server_CreateBlob(crate, true);
    for (const Case& c : cases) {
        // Adds the name of the case to any failure message within this round, as all the cases
        // share the same two checks.
        SCOPED_TRACE(c.what);
        blob->mapEdgeFlags = c.flags;
        blob->setPosition(c.at);
        blob->setVelocity(c.vel);
        blob->HandleMapEdgesIn(Vec2f(100, 100), 8);
        EXPECT_EQ(blob->getPosition(), c.wantAt);
        EXPECT_EQ(blob->getVelocity(), c.wantVel);
    }
    // The corner's next call: the side clamp stands, and its outward part goes.
    blob->mapEdgeFlags = left | down;
    // Exactly the state in which the corner case above ended, so the two calls together show the
    // corner settling in two steps, first vertically and then sideways.
    blob->setPosition(Vec2f(-1, 100));
    blob->setVelocity(Vec2f(-3, 0));
    blob->HandleMapEdgesIn(Vec2f(100, 100), 8);
    EXPECT_EQ(blob->getPosition(), Vec2f(0, 100));
    EXPECT_EQ(blob->getVelocity(), Vec2f(0, 0));
}

TEST_F(BlobServer, ADeltaFromAClientThatDoesNotControlTheBlobIsRefused)
{
    CBlob* blob = server_CreateBlob(crate, true);
    CPlayer owner;
    owner.peer = fakePeer(1);
    CPlayer other;
    other.peer = fakePeer(2);
    other.username = "mallory";
    // The owner is a local object, so the reference is released at the end of the test while the
    // owner still exists.
    CActor::SetPlayerRef(&blob->controllerPlayer, &owner);
    CBitStream in;
    in.write_bool(true);
    in.ResetBitIndex();
    // The sender is recognised by its peer. A peer that belongs to a player other than the
    // controller gets false and a line with that player's name, and the blob's state stays
    // untouched.
    EXPECT_FALSE(blob->ReadDelta(in, nullptr, other.peer, false));
    EXPECT_TRUE(console.saw("Object crate is not owned by this player: mallory"));
    EXPECT_FALSE(blob->isDead());
    // The owner's delta carries no server fields: nothing of the blob's own is read.
    EXPECT_TRUE(blob->ReadDelta(in, nullptr, owner.peer, false));
    EXPECT_FALSE(blob->isDead());
    CActor::ReleasePlayerRef(&blob->controllerPlayer);
}

// One command as a client sends it (once message 70).
CBitStream commandFrom(u16 netId, u8 cmd, const CBitStream& params)
{
    CBitStream s;
    s.write_u16(netId);
    s.write_u32(params.getBitsUsed());
    s.write_u8(cmd);
    if (params.getBitsUsed())
        s.writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
    // The receiver reads from the current index, so the stream is handed over rewound.
    s.ResetBitIndex();
    return s;
}

TEST_F(BlobServer, EngineCommandsFromAClientThatControlsNothingAreRefusedAndNotRelayed)
{
    CBlob* target = server_CreateBlob(crate, true);
    CBlob* item = server_CreateBlob(crate, true);
    CPlayer client;
    client.peer = fakePeer(3);
    client.username = "eve";
    const u16 t = target->netId, i = item->netId;
    // A command number and the ids written as its parameters, 16 bits each. Some rows hold plain
    // numbers or nothing instead of blob ids, so the refusal is tried with different kinds of
    // parameters.
    struct Case { u8 cmd; std::vector<u16> ids; };
    const Case cases[] = {
        {2, {i, t}}, {3, {t}},    {4, {i, t}},    {5, {i, t, t}}, {6, {t}},  {7, {t}},  {8, {t, t, t}},
        {9, {0, 0, 0, 0, 0, 0}}, {10, {0, 0, 0, 0, 0, 0}}, {11, {i}}, {14, {}}, {16, {i, i, t}},
        {17, {5}},   {18, {0, 0}}, {0, {}},        {12, {}},
    };
    // Whether nobody controls the blobs or another player does, a client
    // that controls neither may not command them.
    CPlayer other;
    other.peer = fakePeer(4);
    other.username = "alice";
    // The cast gives both elements of the list the same type, without which the loop would not
    // compile. The second round differs from the first in that someone else controls both blobs,
    // and the outcome must be the same.
    for (CPlayer* controller : {static_cast<CPlayer*>(nullptr), &other}) {
        const std::string row = controller ? "controlled by alice" : "controlled by nobody";
        if (controller) {
            CActor::SetPlayerRef(&target->controllerPlayer, controller);
            CActor::SetPlayerRef(&item->controllerPlayer, controller);
        }
        for (const Case& c : cases) {
            CBitStream params;
            for (u16 id : c.ids)
                params.write_u16(id);
            params.write_u8(0);
            CBitStream message = commandFrom(t, c.cmd, params);
            queuedOnceMessages().clear();
            // Both rounds expect the same texts, so without this clear a refusal from the first
            // round would satisfy the second.
            console.printed.clear();
            // True although the command is refused: the message was well formed and has been read
            // to its end. The refusal shows in the console line and in nothing of type 70 being
            // queued for the other clients.
            EXPECT_TRUE(ReceiveBlobCommand(message, client.peer));
            EXPECT_EQ(countOnce(70), 0u) << int(c.cmd) << " " << row;
            EXPECT_TRUE(console.saw("Refused command " + std::to_string(c.cmd) + " from eve")) << int(c.cmd) << " " << row;
        }
        if (controller) {
            CActor::ReleasePlayerRef(&target->controllerPlayer);
            CActor::ReleasePlayerRef(&item->controllerPlayer);
        }
    }
    // The same client controlling the blob may have it take its own life.
    CActor::SetPlayerRef(&target->controllerPlayer, &client);
    queuedOnceMessages().clear();
    CBitStream message = commandFrom(t, 14, CBitStream());
    EXPECT_TRUE(ReceiveBlobCommand(message, client.peer));
    // The command is relayed, and the self-hit sends its hit record.
    EXPECT_EQ(countOnce(70), 2u);
    CActor::ReleasePlayerRef(&target->controllerPlayer);
}

TEST_F(BlobServer, CommandNetIdsAreCheckedForClassAndLife)
{
    CNetObject plain;
    // Removed but still allocated, with its net id still readable. A command for it must be
    // recognised as coming too late.
    CBlob* dead = server_CreateBlob(crate, true);
    dead->Remove();
    CPlayer client;
    client.peer = fakePeer(4);
    for (auto [id, line] : {std::pair{plain.netId, "Shouldn't get here"}, std::pair{dead->netId, "object destroyed"}}) {
        CBitStream message = commandFrom(id, 19, CBitStream());
        queuedOnceMessages().clear();
        // Both messages are dropped, yet the result is true, since the stream itself was in order
        // and the reading of what follows can go on.
        EXPECT_TRUE(ReceiveBlobCommand(message, client.peer));
        EXPECT_TRUE(console.saw(line));
        EXPECT_EQ(countOnce(70), 0u);
    }
    // A parameter length beyond the message is refused.
    CBitStream bad;
    bad.write_u16(dead->netId);
    // Announces 4000 bits of parameters and supplies none. This gives false, unlike the dropped
    // commands above, because the end of the message can no longer be found.
    bad.write_u32(4000);
    bad.write_u8(19);
    bad.ResetBitIndex();
    EXPECT_FALSE(ReceiveBlobCommand(bad, client.peer));
    EXPECT_TRUE(console.saw("PACKET_SNAPSHOT_ONCE_ADVANCED_COMMAND: paramsSize 4000"));
}

TEST_F(BlobServer, ScriptCommandIdsAreLimited)
{
    CBlob* blob = server_CreateBlob(crate, true);
    CBitStream params;
    queuedOnceMessages().clear();
    // 235 is the highest number that goes out. 236 on the same blob leaves the count at one and
    // prints a line instead.
    blob->SendScriptCommand(235, params, true);
    ASSERT_EQ(countOnce(70), 1u);
    // Refers into the queue itself, so it is used before the next command is sent, which could
    // move the elements.
    const OnceMessage& m = queuedOnceMessages()[0];
    // 16 bits of net id, 32 of length and 8 of command, with no parameters after them.
    EXPECT_EQ(m.payload.getBitsUsed(), 56u);
    blob->SendScriptCommand(236, params, true);
    EXPECT_EQ(countOnce(70), 1u);
    EXPECT_TRUE(console.saw("Cmd numbers count exceeded or cmd not initialized"));
}

} // namespace

namespace {

TEST_F(BlobServer, ActorsAreCountedForTheInstanceReport)
{
    // The counters run on across the tests of one process, so the checks compare with this copy
    // and not with fixed numbers.
    const InstanceCounter before = instanceCounter(CountedClass::CActor);
    server_CreateBlob(crate, true);
    server_CreateBlob(crate, true);
    EXPECT_EQ(instanceCounter(CountedClass::CActor).created, before.created + 2);
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted, before.deleted);
    // Stopping the world deletes its blobs, which brings the deletions level with the two
    // creations. Tear-down stops the world again, so a second stop has to be harmless.
    world.Stop();
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted, before.deleted + 2);
}

} // namespace

} // namespace blob_test
