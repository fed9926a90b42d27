// Fuzzes the script builder: the preprocessor (conditions, defines, #BRK,
// metadata, includes) and the loading of included files, over a scratch data
// folder with a mods folder beside it and a file outside both. No include may
// load the outside file, and no text nested past the limit may reach a module.
// Runs in the scratch data folder (removed at exit), as the server runs in Base;
// corpus folders and artifact paths given relative to where it was started
// are made absolute first, and crash inputs go where it was started unless
// -artifact_prefix= names another place.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <angelscript.h>

#include "app/ProcessRole.h"
#include "support/ScratchFolder.h"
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
    void writeLine(std::string_view, SColor) override {}
};

const char* const kOutsideMarker = "OUTSIDE_THE_DATA_FOLDER";

fs::path& scratchRoot()
{
    static fs::path root;
    return root;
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
        scratchRoot() = makeScratchFolder("orv-fuzz-builder-");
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

// The scratch folder becomes the working directory, so the corpus folders
// and files named on the command line, relative to where the fuzzer was
// started, are made absolute before libFuzzer reads its arguments.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    kept.reserve(size_t(*argc) + 1);
    const char* const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-seed_inputs=", "-dict="};
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        auto absolute = [](const std::string& p) {
            return p.empty() || p[0] == '/' ? p : (fs::current_path() / p).string();
        };
        if (i > 0 && !arg.empty() && arg[0] != '-') {
            arg = absolute(arg);
        } else {
            for (const char* flag : pathFlags) {
                const std::string f = flag;
                if (arg.rfind(f, 0) != 0)
                    continue;
                std::string value = arg.substr(f.size()), out;
                if (f == "-seed_inputs=") {
                    // A comma separated list of files.
                    size_t start = 0;
                    while (start <= value.size()) {
                        size_t end = value.find(',', start);
                        if (end == std::string::npos)
                            end = value.size();
                        if (!out.empty())
                            out += ',';
                        out += absolute(value.substr(start, end - start));
                        start = end + 1;
                    }
                } else if (f == "-artifact_prefix=" && !value.empty() && value.back() == '/') {
                    out = absolute(value.substr(0, value.size() - 1)) + "/";
                } else {
                    out = absolute(value);
                }
                arg = f + out;
            }
        }
        kept.push_back(arg);
    }
    // Crash inputs go where the fuzzer was started, not into the scratch
    // folder that is removed at exit.
    bool prefixGiven = false;
    for (const std::string& arg : kept)
        prefixGiven = prefixGiven || arg.rfind("-artifact_prefix=", 0) == 0 || arg.rfind("-exact_artifact_path=", 0) == 0;
    if (!prefixGiven)
        kept.push_back("-artifact_prefix=" + fs::current_path().string() + "/");
    for (std::string& arg : kept)
        args.push_back(arg.data());
    args.push_back(nullptr);
    *argv = args.data();
    return 0;
}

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
