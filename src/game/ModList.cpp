/*
 * Reads mod names and their references from configuration text, chooses the configuration file
 * from the command line, and registers the files of mod directories for searching. Names are
 * checked both when parsed and again in LoadMod, so a name that reaches the loader by another way
 * meets the same rule. The loader remembers directories rather than names, and loading or clearing
 * mods also drops team textures and cached searches.
 */
#include "game/ModList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "game/Application.h"
#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "console/Console.h"

namespace {
// Changes A to Z only, whatever the locale; bytes of multi-byte characters stay as they are.
std::string lowerAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool directoryOpens(const std::string& path)
{
    // Opening proves that the path is a directory and that it can be read; the handle is closed at
    // once.
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

template <typename... Args>
void consolePrint(SColor colour, const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printf(colour, format, args...);
}
} // namespace

const std::vector<std::string>& modFileExtensions()
{
    // Written without the dot, and built once, so the returned reference stays valid between
    // calls.
    static const std::vector<std::string> extensions = {"cfg", "as",  "png", "ogg",  "xml", "ttf",
                                                        "json", "obj", "mtl", "frag", "vert"};
    return extensions;
}

bool isValidModName(std::string_view name)
{
    // These two would name the mods directory itself or its parent instead of a folder inside it.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character; the cast keeps such names valid.
        const unsigned char u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
    });
}

ModList parseModList(std::string_view text)
{
    ModList mods;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline still counts; pos then lands past the end and stops the
        // loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        // The comment goes before "=" is looked for, so "#foo=1" is skipped and "foo= # note"
        // gives foo an empty value.
        const size_t comment = line.find('#');
        if (comment != std::string_view::npos)
            line = line.substr(0, comment);
        const size_t equals = line.find('=');
        if (trimBlanks(line).empty() || equals == std::string_view::npos)
            continue;
        const std::string name(trimBlanks(line.substr(0, equals)));
        const std::string_view value = trimBlanks(line.substr(equals + 1));
        if (!isValidModName(name)) {
            consolePrint(ConsoleColour::WARNING, "Mod list: refusing mod name '%s' (not a plain directory name)",
                         name);
            continue;
        }
        ModReference ref;
        // The last colon splits the value: "Ab:CD:12" gives prefix "ab:cd" and suffix "12".
        // Without a colon the reference keeps its defaults.
        const size_t colon = value.rfind(':');
        if (colon != std::string_view::npos) {
            ref.refPrefix = lowerAscii(value.substr(0, colon));
            ref.refSuffix = lowerAscii(value.substr(colon + 1));
        }
        // When a name occurs twice, the later line replaces the earlier one.
        mods[name] = ref;
    }
    return mods;
}

std::string chooseModListFile(int argc, char** argv)
{
    std::string file = "mods.cfg";
    for (int i = 0; i < argc; ++i) {
        // The word counts with or without the dash, and the last pair wins: "mods a.cfg -mods
        // b.cfg" yields b.cfg.
        if (!argv[i] || (std::strcmp(argv[i], "mods") != 0 && std::strcmp(argv[i], "-mods") != 0))
            continue;
        if (i + 1 < argc && argv[i + 1]) {
            // Stepping over the file name keeps a file that is itself called "mods" from being
            // read as another option.
            file = argv[++i];
            std::printf("### Using mod config %s\n", file.c_str());
        } else {
            std::printf("### Warning: mods argument set but no file specified!\n");
        }
    }
    std::fflush(stdout);
    return file;
}

bool CModLoader::LoadMod(const std::string& modsDir, const std::string& name, bool verbose)
{
    if (!isValidModName(name)) {
        consolePrint(ConsoleColour::WARNING, "Refusing to load mod '%s': not a plain directory name", name);
        return false;
    }
    // modsDir must end with a slash, since the name is appended directly: "Mods/" and "foo" give
    // "Mods/foo/".
    const std::string directory = modsDir + name + "/";
    if (verbose)
        consolePrint(ConsoleColour::GAME, "Loading mod: %s", name);
    if (!directoryOpens(directory)) {
        if (verbose)
            consolePrint(ConsoleColour::WARNING, "Mod directory %s missing!", directory);
        return false;
    }
    // A repeated load reports success without adding the files twice. The comparison is on the
    // full path text, so another spelling of the same directory counts as a different mod.
    if (std::find(loadedMods.begin(), loadedMods.end(), directory) != loadedMods.end()) {
        if (verbose)
            consolePrint(ConsoleColour::WARNING, "Mod %s already loaded!", directory);
        return true;
    }
    loadedMods.push_back(directory);

    core::array<core::stringc> extensions;
    for (const std::string& extension : modFileExtensions())
        extensions.push_back(extension.c_str());
    core::array<core::stringc> files;
    // The listing gets the directory without its trailing slash.
    const core::stringc listed(directory.substr(0, directory.size() - 1).c_str());
    if (FindFiles(files, listed, extensions, true) < 0) {
        if (verbose)
            consolePrint(ConsoleColour::ERROR, "CFileMatcher::InitFiles: AddMod FindFiles error");
        return false;
    }

    CApplication* app = getApplication();
    const bool debug = app && app->g_debug != 0;
    for (u32 i = 0; i < files.size(); ++i) {
        std::string path = files[i].c_str();
        // The listing starts with "./": searches see "../Mods/...".
        if (path.rfind("./", 0) == 0)
            path.erase(0, 2);
        addModFile(path);
        // The hash is recorded under the same shortened path that was just added. A failure
        // affects only the message; the file stays registered and the load goes on.
        const bool readable = recordFileHash(path);
        if (!verbose)
            continue;
        if (!readable)
            consolePrint(ConsoleColour::WARNING, "Couldn't find mod file: %s", path);
        else if (CConsole* console = debug ? getConsole() : nullptr)
            console->printfDefault("Mod file added: %s", path);
    }
    // Done after all files are added, so that searches made from now on cannot be answered with
    // results from before this mod.
    releaseTeamTextures();
    clearSearchCache();
    return true;
}

void CModLoader::ClearModList()
{
    // Forgetting the directories lets LoadMod add them again; if they stayed, it would return
    // early as already loaded and register no files.
    loadedMods.clear();
    releaseTeamTextures();
    clearModFiles();
    clearSearchCache();
}
