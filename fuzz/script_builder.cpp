// Fuzzes the script builder: the preprocessor (conditions, defines, #BRK,
// metadata, includes) and the loading of included files, over a scratch data
// folder with a mods folder beside it and a file outside both. No include may
// load the outside file, and no text nested past the limit may reach a module.
// Runs in the scratch data folder (removed at exit), as the server runs in Base;
// pass -artifact_prefix= to keep crash inputs elsewhere.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <angelscript.h>

#include "app/ProcessRole.h"
#include "console/Console.h"
#include "data/FileMatcher.h"
#include "net/session/Net.h"
#include "script/ScriptManager.h"
#include "script/ScriptModuleBuilder.h"
#include "script/ScriptNesting.h"
#include "script/ScriptSource.h"
#include "script/ScriptSystem.h"

namespace fs = std::filesystem;

namespace {

struct QuietConsole : CConsole
{
    void print(std::string_view, SColor) override {}
};

const char* const kOutsideMarker = "OUTSIDE_THE_DATA_FOLDER";

fs::path& scratchRoot()
{
    static fs::path root;
    return root;
}

void removeScratch()
{
    std::error_code ec;
    if (!scratchRoot().empty())
        fs::remove_all(scratchRoot(), ec);
}

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Host
{
    QuietConsole console;
    CNet net;
    std::unique_ptr<CScriptSystem> system;

    Host()
    {
        std::string pattern = (fs::temp_directory_path() / "orv-fuzz-builder-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        scratchRoot() = pattern;
        std::atexit(removeScratch);
        const fs::path root = scratchRoot();
        write(root / "Base/Scripts/lib/shared.as", "int shared() { return 1; }\n");
        write(root / "Base/Scripts/lib/flags.as", "#define SERVER_ONLY\n#include \"shared\"\n");
        write(root / "Base/Scripts/other.as", "#include \"lib/shared.as\"\nvoid other() {}\n");
        write(root / "Mods/m/modded.as", "void modded() {}\n");
        write(root / "outside.as", std::string("// ") + kOutsideMarker + "\n");
        write(root / "Base/Scripts/main.as", "void main() {}\n");
        if (::chdir((root / "Base").c_str()) != 0)
            std::abort();
        setConsole(&console);
        processRole().hostsServer = true;
        getFileIndex().engineFiles = {"Scripts/lib/shared.as", "Scripts/lib/flags.as", "Scripts/other.as",
                                      "Scripts/main.as"};
        getFileIndex().modFiles = {"../Mods/m/modded.as"};
        system = std::make_unique<CScriptSystem>();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    CScriptManager& manager = host.system->getManager();
    write(scratchRoot() / "Base/Scripts/main.as", std::string(reinterpret_cast<const char*>(data), size));

    manager.ClearScripts();
    {
        CScriptModuleBuilder builder(manager);
        if (builder.BeginModule(manager.getEngine(), "fuzz") != 0)
            std::abort();
        builder.AddDefine("DOVEREV");
        builder.AddFile("Scripts/main.as");
    }
    // The marker reaches a source only from the outside file, unless the
    // input holds it itself.
    const bool inputHasMarker =
        std::string(reinterpret_cast<const char*>(data), size).find(kOutsideMarker) != std::string::npos;
    for (const auto& [key, source] : manager.getSources()) {
        if (!source)
            continue;
        if (!inputHasMarker && source->text.find(kOutsideMarker) != std::string::npos)
            __builtin_trap(); // an include read a file outside the data and mods folders
        int row = 0, column = 0;
        if (findExcessScriptNesting(source->text, row, column))
            __builtin_trap(); // a text nested too deeply was kept for a module
    }
    manager.getEngine()->DiscardModule("fuzz");
    return 0;
}
