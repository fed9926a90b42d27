// Hostile data met by a running server: a script that tries to read files
// outside the data folder and Cache, a translation file nested a thousand
// deep, and scripts that include files outside the data and mods folders or
// are nested thousands deep. The server refuses each with a line and never
// dies of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

namespace hostile_input_e2e_test {

using namespace orvtest;

namespace {

bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

const char* const kAutostart = "Base/Scripts/server_autostart.as";

TEST(HostileInput, ScriptsReadNoFilesOutsideTheDataAndCacheAndBadTranslationsAreSkipped)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_rconpassword = hunter2\n");
    writeFile(dir.file("secret.cfg"), "sv_rconpassword = hunter2\n");
    std::filesystem::create_directories(dir.file("Base/Locales"));
    writeFile(dir.file("Base/Locales/English_en.json"),
              "{\"a\": " + std::string(1000, '[') + std::string(1000, ']') + "}");
    writeFile(dir.file(kAutostart), R"(
void Configure() {}
void InitializeGame()
{
    array<string> paths = { '../autoconfig.cfg', '../Cache/../../secret.cfg', '../Cache/../autoconfig.cfg' };
    paths.push_back(getAbsolute());
    for (uint i = 0; i < paths.length(); i++)
    {
        ConfigFile c(paths[i]);
        ConfigFile d;
        bool loaded = d.loadFile(paths[i]);
        print('probe ' + i + ': ' + c.read_string('sv_rconpassword', 'none') + ' ' + (loaded ? 'loaded' : 'refused'));
    }
    print('Orv autostart: InitializeGame()');
}
string getAbsolute() { return ')" + dir.file("secret.cfg") + R"('; }
)");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    EXPECT_TRUE(hasLine(lines, "Locale file malformed; could not load from ")) << orv.output();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(hasLine(lines, "probe " + std::to_string(i) + ": none refused")) << orv.output();
    EXPECT_TRUE(hasLine(lines, "Cannot load files from a different directory than Cache (../Cache/../../secret.cfg)"))
        << orv.output();
    EXPECT_EQ(orv.output().find("hunter2"), std::string::npos) << orv.output();
}

struct BadScript
{
    const char* name;
    std::string text;
    std::string line;
};

void PrintTo(const BadScript& c, std::ostream* out) { *out << c.name; }

class HostileScript : public ::testing::TestWithParam<BadScript>
{
};

// The autostart script is one such script: its build fails with the line,
// and the start-up fails as any broken autostart does (non-zero, no signal).
TEST_P(HostileScript, IsRefusedWithALineAndTheServerEndsNormally)
{
    const BadScript& c = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("outside.as"), "root:x:0:0:root:/root:/bin/bash\n");
    writeFile(dir.file(kAutostart), c.text + "\nvoid Configure() {}\nvoid InitializeGame() {}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    const auto status = orv.waitForExit(defaultTimeout);
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exited && status->code != 0) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(hasLine(orv.outputLines(), c.line)) << orv.output();
    EXPECT_EQ(orv.output().find("root:x"), std::string::npos) << orv.output();
}

INSTANTIATE_TEST_SUITE_P(
    Autostart, HostileScript,
    ::testing::Values(
        BadScript{"IncludeOutsideTheDataFolder", "#include \"../../outside.as\"",
                  "Refused script include '../../outside.as': outside the data and mods folders"},
        BadScript{"NestedFiveThousandDeep",
                  "int deep() { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }",
                  "Script nested too deeply: more than 128 levels of brackets"}),
    [](const testing::TestParamInfo<BadScript>& info) { return std::string(info.param.name); });

} // namespace

} // namespace hostile_input_e2e_test
