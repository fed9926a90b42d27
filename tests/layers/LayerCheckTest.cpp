// Every include under src/ points down the layer table, and the check that
// says so notices an include that points up.
#include <gtest/gtest.h>

#include "LayerCheck.h"
#include "support/TestPaths.h"

using orvtest::dataFile;
using orvtest::sourceDir;

TEST(LayerCheck, EveryIncludeOfTheSourcesPointsDownTheTable)
{
    const LayerReport report = checkLayers(sourceDir() + "/src");
    // The sources include one another a great deal: a check that read no
    // include would pass on anything.
    EXPECT_GT(report.includesChecked, 1000);
    EXPECT_TRUE(report.tableErrors.empty()) << describe(report);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
}

TEST(LayerCheck, AnUpwardIncludeIsReportedWithItsFileLineAndLayers)
{
    // low/Low.cpp includes high/High.h (by its path and beside itself);
    // high/ includes low/, which is allowed.
    const LayerReport report = checkLayers(dataFile("layers/upward/src"));
    EXPECT_TRUE(report.tableErrors.empty()) << describe(report);
    ASSERT_EQ(report.violations.size(), 2u) << describe(report);
    const LayerViolation& first = report.violations[0];
    EXPECT_EQ(first.file, "low/Low.cpp");
    EXPECT_EQ(first.line, 3);
    EXPECT_EQ(first.included, "high/High.h");
    EXPECT_EQ(first.fromLayer, "low");
    EXPECT_EQ(first.toLayer, "high");
    EXPECT_EQ(report.violations[1].line, 4);
    EXPECT_NE(describe(report).find("low/Low.cpp:3: includes high/High.h, but low is a lower layer than high"),
              std::string::npos)
        << describe(report);
}

TEST(LayerCheck, FoldersOfOneLineMayIncludeEachOther)
{
    const LayerReport report = checkLayers(dataFile("layers/sameline/src"));
    EXPECT_EQ(report.includesChecked, 2);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
    EXPECT_TRUE(report.tableErrors.empty()) << describe(report);
}

TEST(LayerCheck, AFolderMissingFromTheTableIsAnError)
{
    const LayerReport report = checkLayers(dataFile("layers/unlisted/src"));
    ASSERT_EQ(report.tableErrors.size(), 1u) << describe(report);
    EXPECT_EQ(report.tableErrors[0], "folder not in the layer table: extra");
}
