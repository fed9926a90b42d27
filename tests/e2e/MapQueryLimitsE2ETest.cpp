// Map queries a script makes end in time whatever their arguments: a ray of
// any length, an arc of any width. A native call cannot be aborted by the
// script watchdog, so each must bound its own work by the map's size.
#include <gtest/gtest.h>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
struct QueryCase
{
    const char* name;
    const char* statement; // sets `bool result`, given `CMap@ map`, `Vec2f p` and `HitInfo@[] list`
    const char* expected;  // the line the script prints
};

void PrintTo(const QueryCase& row, std::ostream* out) { *out << row.name; }

// Starts the server on Meadow with the statement in InitializeGame and
// returns its output once the script has printed its line (or the wait ended).
std::string runQuery(const std::string& statement, const std::string& marker, std::string& errors)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\n"
              "void InitializeGame()\n"
              "{\n"
              "\tCMap@ map = LoadMap(\"Maps/Meadow.orv\");\n"
              "\tif (map is null) { print(\"no map\"); return; }\n"
              "\tVec2f p;\n"
              "\tHitInfo@[] list;\n"
              "\tbool result = false;\n"
              "\t" + statement + "\n"
              "\tprint(\"query returned \" + result + \" \" + p.x + \" \" + p.y);\n"
              "}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    const bool seen = orv.waitForLine(marker);
    std::string out = orv.output();
    errors = orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    EXPECT_TRUE(seen) << out << errors;
    EXPECT_TRUE(status.has_value() && status->exitedWith(0)) << out << errors;
    return out;
}
} // namespace

class MapQueryLimitsE2E : public ::testing::TestWithParam<QueryCase>
{
};

TEST_P(MapQueryLimitsE2E, TheQueryReturns)
{
    const QueryCase& row = GetParam();
    std::string errors;
    const std::string out = runQuery(row.statement, "query returned", errors);
    EXPECT_NE(out.find(row.expected), std::string::npos) << out << errors;
}

// Meadow is 64 x 32 tiles of 8 units; row 25 (y 200) is solid ground from the
// left edge on, the top rows are sky.
INSTANTIATE_TEST_SUITE_P(
    Queries, MapQueryLimitsE2E,
    ::testing::Values(
        QueryCase{"RayFarPastTheMap", "result = map.rayCastSolid(Vec2f(10, 10), Vec2f(1e9, 10), p);",
                  "query returned false 1e+09 10"},
        QueryCase{"RayFromFarOutsideIntoTheGround", "result = map.rayCastSolid(Vec2f(-1e9, 200), Vec2f(1e9, 200), p);",
                  "query returned true -"},
        QueryCase{"RayToInfinity", "result = map.rayCastSolid(Vec2f(10, 10), Vec2f(parseFloat(\"inf\"), 10), p);",
                  "query returned false"},
        QueryCase{"RayOfHugeDistance", "result = map.getHitInfosFromRay(Vec2f(10, 10), 0, 1e9, null, list);",
                  "query returned true"},
        QueryCase{"ArcOfHugeWidth", "result = map.getHitInfosFromArc(Vec2f(10, 10), 0, 1e9, 100, null, list);",
                  "query returned false"},
        QueryCase{"ArcOfInfiniteWidth",
                  "result = map.getHitInfosFromArc(Vec2f(10, 10), 0, parseFloat(\"inf\"), 100, null, list);",
                  "query returned false"},
        QueryCase{"ArcOfHugeDistance", "result = map.getHitInfosFromArc(Vec2f(10, 10), 0, 90, 1e9, null, true, list);",
                  "query returned"}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(MapSizeE2E, AScriptCannotChangeTheMapSize)
{
    // The tile arrays are sized by these fields: a script that could write
    // them would make every later tile read run past the arrays.
    for (const char* field : {"tilemapwidth", "tilemapheight", "tilesize"}) {
        SCOPED_TRACE(field);
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("Base/Scripts/server_autostart.as"),
                  std::string("void Configure() {}\n"
                              "void InitializeGame()\n"
                              "{\n"
                              "\tCMap@ map = LoadMap(\"Maps/Meadow.orv\");\n"
                              "\tmap.") +
                      field +
                      " = 2000000;\n"
                      "\tprint(\"la\" + \"nd \" + map.getLandHeightAtX(5));\n"
                      "}\n");
        OrvProcess orv(dir.path(), withOwnPort());
        auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        // The script is refused when it is built (its source is echoed, which
        // is why the printed word is split there); the start-up fails in order.
        EXPECT_NE(orv.output().find("Reference is read-only"), std::string::npos) << orv.output();
        EXPECT_EQ(orv.output().find("land "), std::string::npos) << orv.output();
        EXPECT_TRUE(status->exited) << orv.output() << orv.errorOutput();
    }
}
