// The map's script interface as scripts meet it: the fixture that uses every
// declaration, the tile value type, the list queries' append rules, and the
// handles that scripts keep (sectors, hit records).
#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../script/ScriptTestHost.h"
#include "app/DeferredDelete.h"
#include "console/RateBoundedLine.h"
#include "map/HitInfo.h"
#include "map/Map.h"
#include "map/MapScriptLists.h"
#include "map/MapSectorHandle.h"
#include "script/ScriptLibraryMemory.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// The map that testMap() hands to scripts. Script functions are registered as plain C functions
// without an object, so the fixture's map has to be reachable from file scope; it is null outside
// a running test.
CMap* g_testMap = nullptr;
// Everything scripts passed to recordText(), in call order. The list outlives a single test, so
// SetUp empties it.
std::vector<std::string>& texts()
{
    static std::vector<std::string> values;
    return values;
}
CMap* testMap() { return g_testMap; }
void recordText(const std::string& text) { texts().push_back(text); }

// Binary mode keeps line endings as they are, which the byte-for-byte comparison of the interface
// description needs. A file that cannot be opened gives an empty string, so a caller that needs
// the file must check for that.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs scripts against a real map. SetUp creates the map but not the engine; a test calls
// startWithTestFunctions(), or just start() if its scripts need neither testMap() nor
// recordText(). Scripts report by recording strings, and the test compares these with the expected
// text afterwards.
class MapScriptInterface : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        texts().clear();
        map = std::make_unique<CMap>();
        // 16 x 16 tiles of 8 pixels, so the map covers 128 x 128 pixels and tile offsets run from
        // 0 to 255, with offset = x + y * 16.
        map->CreateTileMap(16, 16, 8, "Sprites/world.png");
        g_testMap = map.get();
    }
    void TearDown() override
    {
        // Cleared before the engine goes down, so that no script code run during shutdown can
        // reach the map through testMap().
        g_testMap = nullptr;
        ScriptHostTest::TearDown(); // the engine (and what its scripts hold) first
        FlushDeferredDeletes(true); // the queries' own references to their hit records
        map.reset();
    }

    // The two functions must be registered after the engine has started and before a script that
    // calls them is built, otherwise that script does not compile.
    void startWithTestFunctions()
    {
        start();
        using namespace AngelScript;
        engine()->RegisterGlobalFunction("CMap@ testMap()", asFUNCTION(testMap), asCALL_CDECL);
        engine()->RegisterGlobalFunction("void recordText(const string &in)", asFUNCTION(recordText), asCALL_CDECL);
    }

    // Builds a script file with the body and runs its "void run()".
    bool run(const std::string& name, const std::string& source)
    {
        write("Scripts/" + name + ".as", source);
        // The result is false when the function did not run to its end, for example when it was
        // stopped by the memory budget, so tests can expect either outcome.
        return manager().RunScriptFunction("Scripts/" + name + ".as", "void run()", false);
    }

    std::unique_ptr<CMap> map;
};

TEST_F(MapScriptInterface, TheFixtureUsesEveryDeclarationAndRuns)
{
    // The fixture only defines functions. A run() is appended that calls MapInterfaceFixture() and
    // records the one summary string it returns, which is why exactly one text is expected below.
    const std::string fixture = readText(orvtest::dataFile("scripts/MapInterfaceFixture.as"));
    ASSERT_FALSE(fixture.empty());
    startWithTestFunctions();
    ASSERT_TRUE(run("fixture_runner", fixture + "\nvoid run() { recordText(MapInterfaceFixture(testMap())); }\n"))
        << console->joined();
    ASSERT_EQ(texts().size(), 1u) << console->joined();
    const std::string& summary = texts()[0];
    // The parts are looked for one by one, so a failure names the part that is missing and prints
    // the whole summary next to it. The size part comes from the map created in SetUp.
    for (const char* part : {"flags 65535;", "preds true;", "materials true;", "size 16x16@8;", "blobs false;",
                             "blobAt true;", "markers true 2 9;", "kept fixture;", "recreated 8;",
                             "props ", "scripts 0 false false;"})
        EXPECT_NE(summary.find(part), std::string::npos) << part << " in " << summary;
    // The sector read back through its handle: centre, corners, radius, name,
    // script, owner, seven sectors named alike plus the ones at (8, 8), the
    // first by name is the one kept, and both position lookups found one.
    EXPECT_NE(summary.find("sector 8 0 16 0 fixture  0 "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" true true true;"), std::string::npos) << summary;

    // Every method and property of CMap, and every member of the map's own
    // types, appears by name in the fixture.
    auto* engine = this->engine();
    // Walks the types as the engine has registered them, not a list kept here. A method newly
    // added to CMap therefore fails this test until the fixture names it.
    for (const char* typeName : {"CMap", "Tile", "HitInfo", "CHighMapNode", "CMapZoneTile"}) {
        AngelScript::asITypeInfo* type = engine->GetTypeInfoByName(typeName);
        ASSERT_NE(type, nullptr) << typeName;
        for (AngelScript::asUINT m = 0; m < type->GetMethodCount(); ++m) {
            const std::string name = type->GetMethodByIndex(m)->GetName();
            // opAssign is skipped because scripts call it by writing an equals sign, so its name
            // need not appear in the fixture.
            if (name != "opAssign") {
                EXPECT_NE(fixture.find(name + "("), std::string::npos) << typeName << "::" << name;
            }
        }
        // Methods are searched for with an opening bracket after the name, properties with a dot
        // before it, which keeps a property from being matched by a bare word.
        for (AngelScript::asUINT p = 0; p < type->GetPropertyCount(); ++p) {
            const char* name = nullptr;
            type->GetProperty(p, &name);
            EXPECT_NE(fixture.find(std::string(".") + name), std::string::npos) << typeName << "." << name;
        }
    }
}

// Guards the registration order of CMap's methods by checking both ends and one representative of
// each family in between. Adding a method before server_SetTile or after SetBorderFadeWidth fails
// here.
TEST_F(MapScriptInterface, DeclarationsKeepTheirFixedOrder)
{
    start();
    AngelScript::asITypeInfo* type = engine()->GetTypeInfoByName("CMap");
    ASSERT_NE(type, nullptr);
    std::vector<std::string> names;
    for (AngelScript::asUINT m = 0; m < type->GetMethodCount(); ++m)
        names.push_back(type->GetMethodByIndex(m)->GetName());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "server_SetTile");
    EXPECT_EQ(names.back(), "SetBorderFadeWidth");
    // Overloads share a name, so the first index stands for the name. A name that is not
    // registered gets names.size(); the comparison with its successor then fails, because no index
    // is larger.
    auto first = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // Family by family.
    const char* order[] = {"server_SetTile", "getTile", "server_DestroyTile", "server_setFloodWaterWorldspace",
                           "isTileSolid", "rayCastSolid", "SetDayTime", "isTileStone", "getTimeSinceStart",
                           "getBlobs", "getHitInfosFromArc", "getBlobAtPosition", "AddMarker", "server_AddSector",
                           "CreateSky", "getHighLevelNodes", "getMapDimensions", "set", "MakeMiniMap", "exists",
                           "SetBorderColourLeft"};
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(first(order[i - 1]), first(order[i])) << order[i - 1] << " before " << order[i];
    // The tile kinds and flags.
    EXPECT_EQ(engine()->GetGlobalPropertyIndexByName("physics_pos_iters") >= 0, true);
    AngelScript::asITypeInfo* kinds = engine()->GetTypeInfoByDecl("CMap::TileEnum");
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->GetEnumValueCount(), 26u);
    AngelScript::asITypeInfo* flags = engine()->GetTypeInfoByDecl("Tile::TileFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->GetEnumValueCount(), 16u);
}

TEST_F(MapScriptInterface, TileValuesAndPredicates)
{
    // Offset 3 + 2 * 16 = 35 is tile (3, 2), which the script reads back through the world
    // position (25, 17). Offset 5 lies in the top row and serves the flag query.
    map->SetTile(3 + 2 * 16, tile_castle);
    map->SetTile(5, tile_stone);
    startWithTestFunctions();
    ASSERT_TRUE(run("tiles", R"(
void run()
{
	CMap@ map = testMap();
	Tile a;
	a.type = 7; a.support = 8; a.dirt = 9; a.light = 10; a.flags = 11; a.damage = 12;
	a.blobid1 = 13; a.blobid2 = 14; a.backblobid1 = 15; a.backblobid2 = 16;
	Tile b;
	b = a;
	recordText("" + b.type + b.support + b.dirt + b.light + b.flags + b.damage + b.blobid1 + b.blobid2
		+ b.backblobid1 + b.backblobid2);
	Tile fresh;
	recordText("" + fresh.type + fresh.flags + fresh.support);
	// The tile-space form reads a world position, as the world form does.
	Vec2f p(3 * 8 + 1, 2 * 8 + 1);
	recordText("" + map.getTileFromTileSpace(p).type + " " + map.getTile(p).type + " "
		+ map.getTileFromTileSpace(Vec2f(3, 2)).type);
	recordText("" + map.hasTileFlag(map.tilemapwidth * map.tilemapheight, 0xFFFF) + " "
		+ map.hasTileFlag(5, Tile::SOLID) + " " + map.getTile(100000).type);
	recordText("" + map.isTileStone(208) + map.isTileGround(17) + map.isTileSand(220) + map.isTileGround(30)
		+ map.isTileCastle(224) + map.isTileGold(94) + map.isTileWood(203) + map.isTileThickStone(96));
	Tile ladder;
	ladder.flags = Tile::LADDER | Tile::BACKGROUND;
	recordText("" + map.isTileLadder(ladder) + map.isTileBackground(ladder) + map.isTileBackgroundNonEmpty(ladder)
		+ map.isTileSolid(ladder) + map.isTilePlatform(ladder));
}
)")) << console->joined();
    ASSERT_EQ(texts().size(), 6u) << console->joined();
    // Each field was given its own number, 7 to 16, so a field that is skipped or swapped by the
    // assignment changes this string.
    EXPECT_EQ(texts()[0], "78910111213141516");
    EXPECT_EQ(texts()[1], "000");
    // Position (25, 17) gives the castle tile through both functions. Vec2f(3, 2) is taken as
    // pixels too, so it falls into tile (0, 0), which is empty.
    EXPECT_EQ(texts()[2], "48 48 0");
    // Offset 256 is one past the last tile and has no flag at all, even when all sixteen are asked
    // for. The stone at offset 5 is solid, and an offset of 100000 reads as an empty tile.
    EXPECT_EQ(texts()[3], "false true 0");
    // The answers in the order of the calls: 208 is stone, 17 is no ground, 220 no sand, 30 is
    // ground, 224 castle, 94 gold, 203 wood, and 96 is not thick stone.
    EXPECT_EQ(texts()[4], "truefalsefalsetruetruetruetruefalse");
    // The tile carries only the ladder and background flags and its type is still 0, so it is a
    // background tile but not a non-empty one, and neither solid nor a platform.
    EXPECT_EQ(texts()[5], "truetruefalsefalsefalse");
}

TEST_F(MapScriptInterface, ListQueriesAppendAndRefuseNullLists)
{
    startWithTestFunctions();
    ASSERT_TRUE(run("lists", R"(
void run()
{
	CMap@ map = testMap();
	CBlob@[]@ none = null;
	recordText("" + map.getBlobs(none) + map.getBlobsInRadius(Vec2f(0, 0), 8, none)
		+ map.getBlobsInBox(Vec2f(0, 0), Vec2f(8, 8), none) + map.getBlobsAtPosition(Vec2f(0, 0), none)
		+ map.getBlobsInSector(null, none));
	CBlob@[] empty;
	recordText("" + map.getBlobs(empty) + map.getBlobsInBox(Vec2f(8, 8), Vec2f(0, 0), empty) + empty.length);
	CBlob@[] held(2);
	recordText("" + map.getBlobsInRadius(Vec2f(0, 0), 8, held) + map.getBlobsInSector(null, held) + held.length);
	HitInfo@[] hits(1);
	HitInfo@[]@ noHits = null;
	recordText("" + map.getHitInfosFromCircle(Vec2f(4, 4), 8, null, hits) + hits.length
		+ map.getHitInfosFromRay(Vec2f(4, 4), 0, 8, null, noHits));
	Vec2f[] points = { Vec2f(-1, -1) };
	map.AddMarker(Vec2f(1, 2), "m");
	map.AddMarker(Vec2f(3, 4), "m");
	Vec2f[]@ noPoints = null;
	recordText("" + map.getMarkers("m", points) + points.length + points[0].x + points[2].y
		+ map.getMarkers("m", noPoints) + map.getMarkers("none", points) + points.length);
	CMap::Sector@[]@ noSectors = null;
	CMap::Sector@[] sectors;
	map.server_AddSector(Vec2f(0, 0), Vec2f(10, 10), "s");
	recordText("" + map.getSectors("s", noSectors) + map.getSectors("other", sectors)
		+ map.getSectorsAtPosition(Vec2f(5, 5), sectors) + map.getSectors("s", sectors) + sectors.length
		+ (sectors[0] is sectors[1]));
	CHighMapNode@[] nodes;
	recordText("" + map.getHighLevelNodes(Vec2f(4, 4), 3, nodes) + (map.getHighLevelNode(Vec2f(4, 4)) is null));
}
)")) << console->joined();
    ASSERT_EQ(texts().size(), 7u) << console->joined();
    // A null list is refused with false by each of the five blob queries, without a script
    // exception, so the script goes on to its next line.
    EXPECT_EQ(texts()[0], "falsefalsefalsefalsefalse");
    // Nothing was found and the list was empty before, so both calls return false. The second call
    // also gives its box corners in reverse order.
    EXPECT_EQ(texts()[1], "falsefalse0");
    // The list came in with two null handles. These blob queries answer whether the list holds
    // anything after the call, so they return true although they added nothing, even for a null
    // sector.
    EXPECT_EQ(texts()[2], "truetrue2");
    // The hit queries differ from the blob queries: they return whether they found something. The
    // entry already in the list stays, but the answer is false.
    EXPECT_EQ(texts()[3], "false1false");
    // Two markers are appended behind the point already there, giving length 3 with (-1, -1) still
    // first and (3, 4) last. Asking for an unknown name adds nothing, yet returns true because the
    // list is not empty.
    EXPECT_EQ(texts()[4], "true3-14falsetrue3");
    // The sector is found once by position and once by name, and the second query appends it again
    // instead of leaving out the duplicate. Both entries are the same handle object, so comparing
    // them with "is" gives true.
    EXPECT_EQ(texts()[5], "falsefalsetruetrue2true");
    // This map has no high level nodes, so the list query returns false and the single lookup
    // gives null.
    EXPECT_EQ(texts()[6], "falsetrue");
}

// A sector handle that a script keeps outlives the sector: it reads the
// sector as it was, detached from the map, and stays valid after the map is
// gone (run under the address sanitizer).
TEST_F(MapScriptInterface, AKeptSectorHandleSurvivesItsSector)
{
    startWithTestFunctions();
    // The handle count is compared with this starting value rather than with zero, so handles that
    // exist before the test do not matter.
    const long long handlesBefore = MapSectorHandle::liveCount();
    write("Scripts/keep.as", R"(
CMap::Sector@ kept;
void keep()
{
	@kept = testMap().server_AddSector(Vec2f(0, 0), 4.0f, "kept", "Kept.as", 3);
	kept.radius = 6;
	recordText("" + (testMap().getSector("kept") is kept));
}
void read()
{
	recordText(kept.name + " " + kept.radius + " " + kept.ownerID + " " + kept.scriptFile);
	kept.name = "renamed";
	recordText(kept.name + " " + (testMap().getSector("kept") is null));
}
)");
    // Creating the script first keeps its module loaded, so the global handle set by keep() is
    // still there when read() runs as a separate call.
    ASSERT_NE(manager().FindOrCreateScript("Scripts/keep.as"), nullptr); // kept, with its globals
    ASSERT_TRUE(manager().RunScriptFunction("Scripts/keep.as", "void keep()", false)) << console->joined();
    MapSector* entry = map->sectors.Find("kept");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->radius, 6.0f); // the script wrote through its handle
    // The script received the sector twice, from server_AddSector and from getSector, but both
    // gave the same handle object, so the count rises by one only.
    EXPECT_EQ(MapSectorHandle::liveCount(), handlesBefore + 1);

    // From here on the handle owns the last state of the sector. The name written in read()
    // changes only that copy, and the map still has no sector called "kept".
    map->RemoveSectors("kept");
    EXPECT_EQ(map->sectors.size(), 0u);
    ASSERT_TRUE(manager().RunScriptFunction("Scripts/keep.as", "void read()", false)) << console->joined();

    // By owner and with the whole map, too.
    map->server_AddSector(Vec2f(0, 0), 2.0f, "owned", "", 9);
    write("Scripts/keep_owned.as", R"(
CMap::Sector@ owned;
void run() { @owned = testMap().getSector("owned"); }
void read() { recordText(owned.name + " " + owned.ownerID); }
)");
    ASSERT_NE(manager().FindOrCreateScript("Scripts/keep_owned.as"), nullptr);
    ASSERT_TRUE(manager().RunScriptFunction("Scripts/keep_owned.as", "void run()", false)) << console->joined();
    map->RemoveSectorsOfOwner(9);
    // read() uses only the handle and never calls testMap(), so it can run with the map destroyed.
    map.reset();
    g_testMap = nullptr;
    ASSERT_TRUE(manager().RunScriptFunction("Scripts/keep_owned.as", "void read()", false)) << console->joined();

    ASSERT_EQ(texts().size(), 4u) << console->joined();
    EXPECT_EQ(texts()[0], "true");
    // Name, radius, owner and script file as they were at removal; the radius is the 6 written by
    // the script, not the 4 the sector was created with.
    EXPECT_EQ(texts()[1], "kept 6 3 Kept.as");
    EXPECT_EQ(texts()[2], "renamed true");
    EXPECT_EQ(texts()[3], "owned 9");
    system.reset(); // the modules release their handles
    EXPECT_EQ(MapSectorHandle::liveCount(), handlesBefore);
}

// A hit record handed to a script stays readable after the deferred-deletion
// list has dropped the query's reference.
TEST_F(MapScriptInterface, AKeptHitRecordOutlivesTheDeferredDeletion)
{
    startWithTestFunctions();
    // Taken before the record is created, so the later counts show whether this one record is
    // still alive.
    const long long before = HitInfo::liveCount();
    HitInfo* record = HitInfo::Create(nullptr, tile_stone, 17, Vec2f(3, 4), 5.0f);
    // Hands the reference from Create() to the deferred-deletion list, as a query does. The test
    // itself must not release the record afterwards.
    QueueHitInfoRelease(record);
    AngelScript::asITypeInfo* arrayType = engine()->GetTypeInfoByDecl("array<HitInfo@>");
    ASSERT_NE(arrayType, nullptr);
    ScriptArray* list = ScriptArray::Create(arrayType);
    ASSERT_NE(list, nullptr);
    // The array takes a reference of its own here. This has to happen before the flush, which
    // drops the queued reference and would otherwise delete the record.
    EXPECT_TRUE(appendHitInfos(*list, {record}));
    FlushDeferredDeletes(true);
    EXPECT_EQ(HitInfo::liveCount(), before + 1); // the array's reference keeps it
    // At() returns the address of the array element, and the element is itself a pointer, hence
    // the extra dereference.
    auto* kept = *static_cast<HitInfo**>(list->At(0));
    EXPECT_EQ(kept->tile, tile_stone);
    EXPECT_EQ(kept->tileOffset, 17u);
    EXPECT_EQ(kept->distance, 5.0f);
    // Releasing the array drops the last reference to the record, which brings the count back to
    // its starting value.
    list->Release();
    EXPECT_EQ(HitInfo::liveCount(), before);
}

TEST_F(MapScriptInterface, BorderSettingsAndScriptLists)
{
    startWithTestFunctions();
    // The file has to exist before the map is asked to add it; the map is given the bare name,
    // without the Scripts folder.
    write("Scripts/MapPart.as", "void onInit(CMap@ this) {}\n");
    ASSERT_TRUE(run("borders", R"(
void run()
{
	CMap@ map = testMap();
	SColor light = map.getColorLight(Vec2f(-1, -1));
	map.SetBorderColourLeft(light);
	map.SetBorderColourBottom(light);
	map.SetBorderFadeWidth(3.5f);
	recordText("" + map.AddScript("MapPart.as") + map.AddScript("MapPart.as") + map.hasScript("MapPart.as")
		+ map.RemoveScript("MapPart.as"));
}
)")) << console->joined();
    EXPECT_EQ(map->borderColourLeft, 0xFFFFFFFFu); // outside the map the light is white
    // The script did not set the right side, so it still has its default, opaque black.
    EXPECT_EQ(map->borderColourRight, 0xFF000000u);
    EXPECT_EQ(map->borderColourBottom, 0xFFFFFFFFu);
    EXPECT_EQ(map->borderFadeWidth, 3.5f);
    ASSERT_EQ(texts().size(), 1u) << console->joined();
    // Both AddScript calls succeed, but the script is not yet in the map's list. hasScript
    // therefore says false, and RemoveScript finds nothing to remove and leaves the pending add
    // alone.
    EXPECT_EQ(texts()[0], "truetruefalsefalse"); // queued once, not listed until the update
    EXPECT_EQ(map->pendingAddScripts.size(), 1u);
    // Additions and removals take effect only here. Scripts running on the map thus keep seeing an
    // unchanged list until the next update.
    map->ApplyPendingScripts();
    EXPECT_TRUE(map->hasScript("MapPart.as"));
    EXPECT_TRUE(map->RemoveScript("MapPart.as"));
    EXPECT_TRUE(map->hasScript("MapPart.as")); // until the next update
    map->ApplyPendingScripts();
    EXPECT_FALSE(map->hasScript("MapPart.as"));
}

// The interface description written at shutdown lists the map's interface and
// is the same, byte for byte, after a second engine life.
TEST_F(MapScriptInterface, TheInterfaceDescriptionListsTheMapAndIsStable)
{
    // The description goes into a Manual folder beside the script root, and the folder is created
    // before the engine's first life ends.
    fs::create_directories(root.parent_path() / "Manual");
    auto readTree = [&] {
        std::map<std::string, std::string> files;
        // Files are keyed by their bare name, so the lookups below do not depend on how the folder
        // is divided.
        for (const auto& entry : fs::recursive_directory_iterator(root.parent_path() / "Manual"))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = readText(entry.path());
        return files;
    };
    start();
    // Shutting the system down writes the files, so they can be read only after this line.
    system.reset();
    const auto first = readTree();
    ASSERT_EQ(first.count("CMap.txt"), 1u);
    const std::string& cmap = first.at("CMap.txt");
    // The newline on both sides makes each entry match a whole line, so a longer declaration that
    // merely contains the text does not count.
    for (const char* line : {"\nbool getSectors(const string&in name, CMap::Sector@[]@ sectors)\n",
                             "\nTile getTileFromTileSpace(Vec2f posTilespace)\n", "\nconst uint tilemapwidth\n",
                             "\nvoid SetBorderFadeWidth(const float col)\n"})
        EXPECT_NE(cmap.find(line), std::string::npos) << line << cmap;
    ASSERT_EQ(first.count("CMap::Sector.txt"), 1u);
    EXPECT_NE(first.at("CMap::Sector.txt").find("\nstring name\n"), std::string::npos) << first.at("CMap::Sector.txt");
    ASSERT_EQ(first.count("HitInfo.txt"), 1u);
    EXPECT_NE(first.at("Enums.txt").find("\nCMap::TileEnum\n\ttile_empty\n"), std::string::npos);

    start();
    system.reset();
    // Whole maps are compared, so a file that appears or disappears in the second run fails as
    // well as one whose content differs.
    EXPECT_EQ(readTree(), first);
}

} // namespace

namespace {
// Markers and sectors added without end: each meets the script memory
// budget, the table stops there, and what it holds is counted.
TEST_F(MapScriptInterface, MarkersAndSectorsAddedWithoutEndMeetTheScriptMemoryBudget)
{
    startWithTestFunctions();
    struct Case
    {
        const char* name;
        const char* body; // given `CMap@ m`
        const char* line;
    };
    const Case cases[] = {
        {"markers", "for (int i = 0; i < 100000000; i++) m.AddMarker(Vec2f(i, 0), 'marker');", "a map marker"},
        {"sectors", "for (int i = 0; i < 100000000; i++) m.server_AddSector(Vec2f(0, 0), 4.0f, 'sector' + i);",
         "a map sector"},
    };
    // Gives each case a script file of its own, greedy0 and greedy1.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRefusalLines();
        // Room for 8 MiB more than is held right now. It is measured anew for each case, because
        // the markers of the first case are still in the map when the second one starts.
        setScriptMemoryBudget(scriptMemoryHeld() + (size_t(8) << 20));
        // The loop would need 10^8 additions, so the run must be cut short. The text "past" stands
        // behind the loop and would be recorded only if the script got through it.
        EXPECT_FALSE(run("greedy" + std::to_string(n++),
                         std::string("void run() { CMap@ m = testMap(); ") + c.body + " recordText('past'); }"));
        followScriptMemorySettings();
        EXPECT_TRUE(texts().empty());
        EXPECT_GE(linesWith(std::string("Out of script memory: ") + c.line), 1u) << console->joined();
    }
    // The tables stopped at the budget (some 130 thousand markers, some 30
    // thousand sectors, not 10^8), counted while the map lives.
    EXPECT_LT(map->markers.size(), size_t(256) << 10);
    EXPECT_LT(map->sectors.size(), size_t(64) << 10);
    // Over 6 of the 8 MiB must be booked to the table itself. This shows that the entries are
    // counted, and that the stop did not come from other script memory.
    EXPECT_GT(map->markersShare.bytes(), size_t(6) << 20);
    EXPECT_GT(map->sectorsShare.bytes(), size_t(6) << 20);
    // Removing them gives the room back.
    ASSERT_TRUE(run("remove", "void run() { CMap@ m = testMap(); m.RemoveAllMarkers(); m.RemoveAllSectors(); }"))
        << console->joined();
    // The shares must fall to exactly zero; anything left over would shrink the budget for good
    // each time a map is filled and emptied.
    EXPECT_EQ(map->markersShare.bytes(), 0u);
    EXPECT_EQ(map->sectorsShare.bytes(), 0u);
}

// A server sending sectors without end: a client's map keeps at most its
// cap, the rest refused with a rate-bounded line.
TEST_F(MapScriptInterface, ReceivedSectorsStopAtTheCap)
{
    start();
    resetRefusalLines();
    MapSector sector = MapSector::Circle(Vec2f(0, 0), 4.0f);
    sector.name = "sent";
    // The same record is inserted again and again. Equal names are no reason to merge sectors, so
    // each call counts towards the cap until it is reached.
    for (size_t i = 0; i < CMap::kMaxReceivedSectors + 1000; ++i)
        map->InsertReceivedSector(sector);
    EXPECT_EQ(map->sectors.size(), CMap::kMaxReceivedSectors);
    // A thousand refusals leave a single line, so a flood of sectors does not become a flood of
    // console output.
    EXPECT_EQ(linesWith("map sector refused: the map holds 65536 sectors already"), 1u) << console->joined();
}
} // namespace
