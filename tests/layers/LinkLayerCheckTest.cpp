// No compiled object of a lower layer needs a symbol that only a higher
// layer's object defines, and the check that says so notices one that does.
#include <gtest/gtest.h>

#include "LinkLayerCheck.h"
#include "support/TestPaths.h"

#include <stdlib.h>
#include <filesystem>
#include <fstream>

using orvtest::dataFile;
using orvtest::sourceDir;

TEST(LinkLayerCheck, NoObjectOfTheEngineNeedsASymbolOfAHigherLayer)
{
    const LinkReport report = checkLinkLayers(sourceDir() + "/src", ORV_ENGINE_OBJECTS_DIR, ORV_ENGINE_BATCHES_DIR);
    // The engine has hundreds of files, compiled alone or in batches, that
    // call one another: a check that read none of them, or matched no
    // symbol, would pass on anything.
    EXPECT_GT(report.objectsRead, 20);
    EXPECT_GT(report.linksChecked, 2000);
    EXPECT_TRUE(report.errors.empty()) << describe(report);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
    // Every file of the engine (the build lists them) was read, alone or in its batch.
    std::ifstream list(ORV_ENGINE_SOURCES_LIST);
    ASSERT_TRUE(list) << ORV_ENGINE_SOURCES_LIST;
    std::string unread, line;
    int engineFiles = 0;
    while (std::getline(list, line)) {
        if (line.size() < 4 || line.compare(line.size() - 4, 4, ".cpp") != 0)
            continue;
        ++engineFiles;
        const std::string file = std::filesystem::path(line).lexically_relative(sourceDir() + "/src").generic_string();
        if (!report.sourcesRead.count(file))
            unread += file + "\n";
    }
    EXPECT_GT(engineFiles, 200);
    EXPECT_TRUE(unread.empty()) << unread;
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

TEST(LinkLayerCheck, ACallUpFromABatchIsReported)
{
    // The same fixture, compiled one batch a folder: low/'s batch holds
    // Low.cpp and LowMore.cpp, whose call to Low.cpp stays inside it.
    const LinkReport report = checkLinkLayers(dataFile("layers/linkup/src"),
                                              ORV_LINK_FIXTURE_BATCHES_DIR "/no-files-compiled-alone",
                                              ORV_LINK_FIXTURE_BATCHES_DIR);
    EXPECT_TRUE(report.errors.empty()) << describe(report);
    EXPECT_EQ(report.objectsRead, 2);
    EXPECT_EQ(report.sourcesRead, (std::set<std::string>{"high/High.cpp", "low/Low.cpp", "low/LowMore.cpp"}));
    EXPECT_EQ(report.linksChecked, 2);
    ASSERT_EQ(report.violations.size(), 1u) << describe(report);
    const LinkViolation& v = report.violations[0];
    EXPECT_EQ(v.fromFile, "one of low/Low.cpp, low/LowMore.cpp");
    EXPECT_EQ(v.toFile, "high/High.cpp");
    EXPECT_EQ(v.symbol, "highCount()");
    EXPECT_EQ(v.fromLayer, "low");
    EXPECT_EQ(v.toLayer, "high");
}

TEST(LinkLayerCheck, ABatchTheCheckCannotSeeIntoIsAnError)
{
    // A batch's object stands for its files only when they are of one layer
    // and its list can be read; else a call up inside it would pass unseen.
    const std::string fixture = dataFile("layers/linkup/src");
    struct Case
    {
        const char* name;
        std::string list; // empty: no list beside the object
        std::string error;
    };
    const Case cases[] = {
        {"two layers",
         "/* generated */\n#include \"" + fixture + "/low/Low.cpp\"\n\n#include \"" + fixture + "/high/High.cpp\"\n",
         "holds files of more than one layer: one of low/Low.cpp, high/High.cpp"},
        {"a file from elsewhere", "#include \"" + sourceDir() + "/src/game/main.cpp\"\n", "outside"},
        {"an unfinished line", "#include \"" + fixture + "/low/Low.cpp\n", "cannot read the batch list"},
        {"no list", "", "cannot read the batch list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pattern = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const std::filesystem::path batches = pattern;
        std::filesystem::copy_file(ORV_LINK_FIXTURE_BATCHES_DIR "/unity_linkup_high_cxx.cxx.o",
                                   batches / "unity_mixed_cxx.cxx.o");
        if (!c.list.empty())
            std::ofstream(batches / "unity_mixed_cxx.cxx") << c.list;
        const LinkReport report = checkLinkLayers(fixture, (batches / "none").string(), batches.string());
        ASSERT_EQ(report.errors.size(), 1u) << describe(report);
        EXPECT_NE(report.errors[0].find(c.error), std::string::npos) << report.errors[0];
        EXPECT_EQ(report.objectsRead, 0);
        std::filesystem::remove_all(batches);
    }
}
