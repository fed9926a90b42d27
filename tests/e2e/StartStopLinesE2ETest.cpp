// What a stock server says at its start and its stop is what happened: the
// translation scan looks only at files in a Locales folder (the stock data
// has none), and the script interface description is announced only where
// its folder beside the data can hold it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/FreePort.h"

namespace start_stop_lines_e2e_test {

using namespace orvtest;

namespace {

struct ManualCase
{
    bool manualFolder;     // the folder the interface folder goes in exists
    bool announcedAndMade; // so the line is printed and the files written
};

class StartStopLinesE2E : public testing::TestWithParam<ManualCase>
{
};

TEST_P(StartStopLinesE2E, AStockServerSaysOnlyWhatItDoes)
{
    const ManualCase row = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    if (row.manualFolder)
        std::filesystem::create_directories(dir.file("Manual"));
    OrvProcess server(dir.path(), withOwnPort());
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value()) << server.output();
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();

    const std::vector<std::string> lines = server.outputLines();
    EXPECT_EQ(countLines(lines, "Invalid translation file name"), 0) << server.output();
    EXPECT_EQ(countLines(lines, "Files have the same name!"), 0) << server.output();
    EXPECT_EQ(countLines(lines, "Saving script bindings to ../Manual/interface/"), row.announcedAndMade ? 1 : 0)
        << server.output();
    EXPECT_EQ(fileExists(dir.file("Manual/interface/Objects.txt")), row.announcedAndMade);
    EXPECT_FALSE(fileExists(dir.file("Manual/interface")) && !row.manualFolder);
}

INSTANTIATE_TEST_SUITE_P(ManualFolder, StartStopLinesE2E,
                         testing::Values(ManualCase{false, false}, ManualCase{true, true}),
                         [](const testing::TestParamInfo<ManualCase>& info) {
                             return std::string(info.param.manualFolder ? "WithTheManualFolder" : "WithoutIt");
                         });

} // namespace

} // namespace start_stop_lines_e2e_test
