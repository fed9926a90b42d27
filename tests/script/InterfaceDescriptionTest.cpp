/*
 * Starts a script engine on a temporary folder, shuts it down, and checks the text files that the
 * shutdown leaves in Manual/interface. The description is written when system is reset, so each
 * test first lays out its folders, then calls start(), then resets system, and reads the results
 * only after that. The scripts must be written before enterDataDirectory(), since that call copies
 * them into the data folder and makes it the current directory. The files are compared as a map
 * from relative path to full contents.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "game/GameModule.h"
#include "script/ScriptInterfaceDescription.h"
#include "ScriptTestHost.h"

namespace {

namespace fs = std::filesystem;

// Keys are paths relative to folder, such as "Objects/Vec2f.txt", so two trees compare equal only
// when both the set of files and their bytes match. A folder that does not exist makes the
// iterator throw.
std::map<std::string, std::string> readTree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[fs::relative(entry.path(), folder).string()] = text.str();
    }
    return files;
}

class InterfaceDescription : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The parent has to be there beforehand: the description is written into Manual/interface,
        // but Manual itself is not created for it.
        fs::create_directories(root / "Manual");
    }
    // The data directory is the current one, beside the manual's folder.
    void enterDataDirectory()
    {
        // Creates data as a sibling of Manual. Scripts are copied as they stand at this call, and
        // the existence check lets tests without any scripts use it too.
        fs::create_directories(root / "data");
        if (fs::exists(root / "Scripts"))
            fs::copy(root / "Scripts", root / "data/Scripts", fs::copy_options::recursive);
        ASSERT_EQ(::chdir((root / "data").c_str()), 0);
    }
    fs::path folder() const { return root / "Manual/interface"; }
    std::string heading() const
    {
        // The game's build number.
        return "--- SCRIPT INTERFACE FOR BUILD 3850 ---\n";
    }
};

TEST_F(InterfaceDescription, EveryShutdownWritesTheSameFiles)
{
    write("Scripts/crate.as", "void onInit( CBlob@ this ) {}\n");
    enterDataDirectory();
    start();
    manager().FindOrCreateScript("crate");
    system.reset(); // shutdown writes the description
    const auto first = readTree(folder());
    ASSERT_FALSE(first.empty());

    for (const char* name : {"Objects.txt", "Functions.txt", "TypeDefs.txt", "Enums.txt", "Variables.txt", "Hooks.txt"})
        ASSERT_EQ(first.count(name), 1u) << name;
    // rfind with position 0 can only match at the start of the text, so this is a "starts with"
    // test.
    for (const auto& [name, text] : first)
        EXPECT_EQ(text.rfind(heading(), 0), 0u) << name;

    const std::string& objects = first.at("Objects.txt");
    EXPECT_NE(objects.find(heading() + "-- OBJECT TYPES --\n\n"), std::string::npos);
    // A value type lists its constructors with parameter names, a method with
    // its declaration, all indented, and its own class file unindented.
    EXPECT_NE(objects.find("\nVec2f\n"), std::string::npos);
    EXPECT_NE(objects.find("\t<constructor>(float, float)\n"), std::string::npos);
    ASSERT_EQ(first.count("Objects/Vec2f.txt"), 1u);
    const std::string& vec = first.at("Objects/Vec2f.txt");
    EXPECT_EQ(vec.rfind(heading() + "-- CLASS 'Vec2f' --\n\n", 0), 0u);
    EXPECT_NE(vec.find("\nfloat x\nfloat y\n\n"), std::string::npos) << vec;
    EXPECT_NE(vec.find("\n<constructor>(float, float)\n"), std::string::npos) << vec;
    // First and last match coincide when the constructor is listed no more than once.
    EXPECT_EQ(vec.find("<constructor>(const Vec2f&in)"), vec.rfind("<constructor>(const Vec2f&in)")); // no other behaviours
    EXPECT_EQ(vec.find("\t"), std::string::npos);
    EXPECT_NE(first.at("Functions.txt").find("\nstring getCurrentScriptName()\n"), std::string::npos);
    EXPECT_NE(first.at("Enums.txt").find("\nScript::RunFlags\n\ttick_sleeping\n\ttick_onscreen\n"), std::string::npos);
    // A namespaced variable: the namespace stands before the type.
    EXPECT_NE(first.at("Variables.txt").find("\nMaths::float Pi\n"), std::string::npos)
        << first.at("Variables.txt");
    const std::string& hooks = first.at("Hooks.txt");
    EXPECT_NE(hooks.find(heading() + "-- ENGINE HOOKS --\n\n"), std::string::npos);
    EXPECT_NE(hooks.find("\nvoid onInit( CBlob@ this )\n"), std::string::npos);
    // 'b' sorts before 'v'. Were there no bool hook, find would give npos, the largest value, and
    // the comparison would fail.
    EXPECT_LT(hooks.find("\nbool "), hooks.find("\nvoid ")); // byte order

    // A second engine life with the same registrations rewrites identical files.
    start();
    manager().FindOrCreateScript("crate");
    system.reset();
    EXPECT_EQ(readTree(folder()), first);
}

// The heading carries the running game module's build number.
TEST_F(InterfaceDescription, TheHeadingNamesTheGameModulesBuild)
{
    enterDataDirectory();
    CGameModule game;
    // Set before the engine starts, and game stays alive until after the reset that writes the
    // heading. The other tests create no game module and get 3850.
    game.gameVersion = 4021;
    start();
    system.reset();
    const auto files = readTree(folder());
    ASSERT_EQ(files.count("Functions.txt"), 1u);
    EXPECT_EQ(files.at("Functions.txt").rfind("--- SCRIPT INTERFACE FOR BUILD 4021 ---\n", 0), 0u);
}

TEST_F(InterfaceDescription, AMissingParentFolderWritesNothing)
{
    fs::remove_all(root / "Manual");
    enterDataDirectory();
    start();
    system.reset();
    EXPECT_FALSE(fs::exists(root / "Manual"));
}

} // namespace
