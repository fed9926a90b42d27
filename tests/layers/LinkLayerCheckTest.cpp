// No compiled object of a lower layer needs a symbol that only a higher
// layer's object defines, and the check that says so notices one that does.
#include <gtest/gtest.h>

#include "LinkLayerCheck.h"
#include "support/TestPaths.h"

using orvtest::dataFile;
using orvtest::sourceDir;

TEST(LinkLayerCheck, NoObjectOfTheEngineNeedsASymbolOfAHigherLayer)
{
    const LinkReport report = checkLinkLayers(sourceDir() + "/src", ORV_ENGINE_OBJECTS_DIR);
    // The engine has hundreds of objects that call one another: a check that
    // read none, or matched no symbol, would pass on anything.
    EXPECT_GT(report.objectsRead, 200);
    EXPECT_GT(report.linksChecked, 2000);
    EXPECT_TRUE(report.errors.empty()) << describe(report);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
}

TEST(LinkLayerCheck, ACallUpThroughALocalDeclarationIsReported)
{
    // low/Low.cpp declares high/'s function itself and calls it; high/ calls
    // low/, which is allowed.
    const LinkReport report = checkLinkLayers(dataFile("layers/linkup/src"), ORV_LINK_FIXTURE_OBJECTS_DIR);
    EXPECT_TRUE(report.errors.empty()) << describe(report);
    EXPECT_EQ(report.objectsRead, 2);
    EXPECT_EQ(report.linksChecked, 2);
    ASSERT_EQ(report.violations.size(), 1u) << describe(report);
    const LinkViolation& v = report.violations[0];
    EXPECT_EQ(v.fromFile, "low/Low.cpp");
    EXPECT_EQ(v.toFile, "high/High.cpp");
    EXPECT_EQ(v.symbol, "highCount()");
    EXPECT_EQ(v.fromLayer, "low");
    EXPECT_EQ(v.toLayer, "high");
    EXPECT_NE(describe(report).find("low/Low.cpp calls highCount() of high/High.cpp, but low is a lower layer than high"),
              std::string::npos)
        << describe(report);
}

TEST(LinkLayerCheck, AFolderWithoutObjectsIsAnError)
{
    const LinkReport report = checkLinkLayers(dataFile("layers/linkup/src"), dataFile("layers/linkup/no-such-build"));
    ASSERT_EQ(report.errors.size(), 1u) << describe(report);
    EXPECT_NE(report.errors[0].find("no objects in "), std::string::npos);
}
