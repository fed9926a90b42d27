// Loading and saving config files by name (the script-facing file operations).
#include "data/ConfigFile.h"

#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "data/FileMatcher.h"
#include "data/FileReplace.h"
#include "data/ScriptWriteFolder.h"

namespace {

// The first match of the name in the file index, or empty.
std::string findInFileIndex(const std::string& path)
{
    CFileMatcher matcher;
    matcher.search(path);
    return matcher.getFirst();
}

// A name whose extension (the text after its last ".") is not exactly "cfg"
// gets ".cfg" appended.
std::string withCfgExtension(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot + 1, std::string::npos, "cfg") == 0)
        return name;
    return name + ".cfg";
}

// A relative name that stays below the directory it is joined to: not empty,
// no leading separator, no "..", "./", ".\" or ":".
bool isPlainRelativeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    for (const char* bad : {"..", "./", ".\\", ":"})
        if (name.find(bad) != std::string::npos)
            return false;
    return true;
}

void warn(const char* format, const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, format, text.c_str());
}

const std::string cacheDir = "../Cache/";

// The file a script may read for the path: the path itself when it is a
// plain relative name below the cache directory, otherwise its first match in
// the file index (which holds only data and mod files). "" when refused or not
// found; a refusal prints its line with the name the script gave.
std::string scriptReadablePath(const std::string& path, const std::string& name)
{
    // A joined server's scripts read the game's data and their own folder.
    const ScriptRead read = scriptReadPath(path, "A config file's load");
    if (read.place == ScriptReadPlace::Refused)
        return std::string();
    if (read.place == ScriptReadPlace::File)
        return read.path;
    if (receivedCodeRunning())
        return findInFileIndex(path);
    if (path.compare(0, cacheDir.size(), cacheDir) == 0) {
        // Directly below the cache directory only: the rest must be a plain
        // relative name, so no script can reach autoconfig.cfg or the like.
        if (!isPlainRelativeName(path.substr(cacheDir.size()))) {
            warn("Cannot load files from a different directory than Cache (%s)", name);
            return std::string();
        }
        return path;
    }
    return findInFileIndex(path);
}

} // namespace

bool ConfigFile::loadFile(const std::string& name)
{
    std::string path = scriptReadablePath(withCfgExtension(name), name);
    if (path.size() < 2)
        return false;
    return ReadFile(path);
}

ConfigFile* ConfigFile::CreateFromFile(const std::string& name)
{
    std::string path = scriptReadablePath(name, name);
    if (path.size() < 2) {
        ConfigFile* empty = Create();
        empty->fileName = name;
        empty->endMarker = "EndConfigFile"; // as an object read from a file
        empty->failed = true;
        printConfigFileNotFound(name);
        return empty;
    }
    return Create(path);
}

bool ConfigFile::saveFile(const std::string& name) const
{
    if (scriptWritesConfined()) {
        const std::string path = scriptWritePath(withCfgExtension(name), "A config file's save");
        if (path.empty())
            return false;
        const std::string text = FileText();
        if (!admitScriptWrite(path, text.size(), "A config file's save"))
            return false;
        std::string why;
        if (!replaceFileWithoutLinks(path, text.data(), text.size(), why)) {
            warn("Could not save config file: %s", why);
            return false;
        }
        return true;
    }
    if (name.empty()) {
        warn("prevented saving unsafe config file %s!", name);
        return false;
    }
    if (!isPlainRelativeName(name)) {
        warn("Cannot save files in a different directory than Cache (%s)", name);
        warn("prevented saving unsafe config file %s!", name);
        return false;
    }
    return WriteFile(cacheDir + withCfgExtension(name));
}
