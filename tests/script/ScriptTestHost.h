#pragma once
// A script host for tests: a scratch data directory with script files, the
// file index over it, a console that keeps its lines, and a started engine.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/Application.h"
#include "game/WorldTask.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "gfx/script/ScriptImageBudget.h"
#include "game/GamePropertyTables.h"
#include "data/FileMatcher.h"
#include "net/session/Net.h"
#include "script/ScriptFile.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "support/OrvProcess.h"
#include "app/ProcessRole.h"

namespace scripttest {

struct Line
{
    std::string text;
    u32 colour;
};

class CaptureConsole : public CConsole
{
public:
    void writeLine(std::string_view text, SColor colour) override { lines.push_back({std::string(text), colour.color}); }
    std::vector<Line> lines;

    std::string joined() const
    {
        std::string all;
        for (const Line& l : lines)
            all += l.text + "\n";
        return all;
    }
    bool has(const std::string& text) const
    {
        for (const Line& l : lines)
            if (l.text == text)
                return true;
        return false;
    }
};

// Values that test scripts hand back through "void record(int)".
inline std::vector<long long>& recorded()
{
    static std::vector<long long> values;
    return values;
}
inline void recordValue(long long value) { recorded().push_back(value); }

class ScriptHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char buffer[4096];
        previousDirectory = ::getcwd(buffer, sizeof buffer);
        // The data directory is a folder of this case's own scratch folder,
        // so that what the host writes beside it ("../Manual") stays there too.
        scratch = std::make_unique<orvtest::TempDir>();
        root = std::filesystem::path(scratch->path()) / "data";
        std::filesystem::create_directories(root);
        ASSERT_EQ(::chdir(root.c_str()), 0);
        console = std::make_unique<CaptureConsole>();
        setConsole(console.get());
        scriptHostSettings() = ScriptHostSettings{};
        scriptHostSettings().timeoutScripts = &timeoutScripts;
        net = std::make_unique<CNet>();
        processRole().hostsServer = true;
        recorded().clear();
        resetRefusalLines();
        resetScriptImageBudget();
    }

    void TearDown() override
    {
        system.reset();
        setConsole(nullptr);
        console.reset();
        net.reset();
        getFileIndex().engineFiles.clear();
        CFileMatcher::ClearModFiles();
        scriptHostSettings() = ScriptHostSettings{};
        worldAlive = false;
        gameModuleAlive = false;
        if (!previousDirectory.empty())
            (void)::chdir(previousDirectory.c_str());
        scratch.reset();
    }

    // Writes a data file and puts it in the file index.
    void write(const std::string& path, const std::string& text)
    {
        std::filesystem::path full = root / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
        getFileIndex().engineFiles = files;
        CFileMatcher::ClearModFiles(); // forgets cached searches

    }

    void setServer(bool hosting) { processRole().hostsServer = hosting; }

    void start()
    {
        using namespace AngelScript;
        system = std::make_unique<CScriptSystem>();
        AngelScript::asIScriptEngine* engine = manager().getEngine();
        ASSERT_NE(engine, nullptr);
        engine->RegisterGlobalFunction("void record(int64)", asFUNCTION(recordValue), AngelScript::asCALL_CDECL);
    }

    CScriptManager& manager() { return system->getManager(); }
    AngelScript::asIScriptEngine* engine() { return manager().getEngine(); }

    // Runs "void main()" of a script whose text is the body after a
    // "check(bool ok, int id)" that records the ids of failed checks; the
    // ids recorded.
    std::vector<long long> runChecks(const std::string& name, const std::string& body)
    {
        write("Scripts/" + name + ".as", std::string(kCheckPrelude) + body);
        if (!system)
            start();
        CScriptFile* file = manager().FindOrCreateScript(name);
        EXPECT_FALSE(file->broken) << console->joined();
        recorded().clear();
        file->CallByDecl("void main()");
        return recorded();
    }
    static constexpr const char* kCheckPrelude = "void check(bool ok, int id) { if (!ok) record(id); }\n";
    // The console lines that hold the text.
    size_t linesWith(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& line : console->lines)
            n += line.text.find(text) != std::string::npos;
        return n;
    }

    std::unique_ptr<orvtest::TempDir> scratch;
    std::filesystem::path root;
    std::string previousDirectory;
    std::vector<std::string> files;
    std::unique_ptr<CaptureConsole> console;
    std::unique_ptr<CNet> net;
    std::unique_ptr<CScriptSystem> system;
    // g_timeoutscripts as the script host reads it.
    float timeoutScripts = 0;
};

} // namespace scripttest
