/*
 * Confines the file access of a joined server's scripts to one folder per server and limits how
 * much they may keep there. confineScriptWrites() sets the shared folder path and
 * releaseScriptWrites() clears it; writes are refused while it is empty. For a write,
 * scriptWritePath() turns a plain name into a path, then admitScriptWrite() checks that path,
 * makes the folder and measures its contents. Reads go through scriptReadPath(), which picks the
 * script's own folder, the index or a refusal.
 */
#include "data/ScriptWriteFolder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"

namespace {

// Empty while no server is joined, otherwise a path ending in "/", so a file name can be appended
// directly.
std::string g_scriptWriteFolder;

void refuseScriptWrite(const char* kind, const std::string& text) { printRefusalLine(kind, ConsoleColour::WARNING, text); }

// Makes each folder of the path that is missing (the path ends with "/").
bool makeScriptWriteFolders(const std::string& folder)
{
    // For "../Cache/Servers/a/" the parts are "..", "../Cache", "../Cache/Servers" and
    // "../Cache/Servers/a"; without the closing slash the last would not be made. Starting at 1
    // avoids an empty part for a path that begins with "/".
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        struct stat st {};
        // lstat() does not follow links, so a symbolic link in place of a folder counts as no
        // folder and fails.
        if (::lstat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(part.c_str(), 0775) != 0)
            return false;
    }
    return true;
}

} // namespace

// Letters, digits and dots stay and other characters become "-", so the result is a single folder
// name: "host:1234" gives "../Cache/Servers/host-1234/". Only the first 64 characters are used.
std::string scriptWriteFolderFor(const std::string& serverAddress)
{
    std::string leaf;
    for (char c : serverAddress.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        leaf.push_back(plain ? c : '-');
    }
    // An address of ".." would otherwise name the parent folder; it becomes "server..".
    if (leaf.empty() || leaf[0] == '.')
        leaf.insert(0, "server");
    return "../Cache/Servers/" + leaf + "/";
}

void confineScriptWrites(const std::string& serverAddress) { g_scriptWriteFolder = scriptWriteFolderFor(serverAddress); }

void releaseScriptWrites() { g_scriptWriteFolder.clear(); }

// Depends on whose code is running, not on whether a folder is set.
bool scriptWritesConfined() { return receivedCodeRunning(); }

const std::string& scriptWriteFolder() { return g_scriptWriteFolder; }

// Accepts printable ASCII without path separators or characters Windows reserves. "save.cfg"
// passes; "../save.cfg" fails on its first dot.
bool isPlainScriptFileName(const std::string& name)
{
    if (name.empty() || name.size() > kScriptWriteNameMax || name[0] == '.' || name[0] == ' ')
        return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '/' || c == '\\' || c == ':' || c == '"' || c == '*' || c == '?' ||
            c == '<' || c == '>' || c == '|')
            return false;
    }
    // Windows drops a trailing space or dot, so such a name could end up as a different file.
    return name.back() != ' ' && name.back() != '.';
}

// An empty result means refused, with the reason already printed. The length is tested before the
// general name check so that a long name gets its own message.
std::string scriptWritePath(const std::string& name, const char* what)
{
    if (g_scriptWriteFolder.empty()) {
        refuseScriptWrite("script write folder", std::string(what) + " refused: the server's scripts have no folder");
        return std::string();
    }
    if (name.size() > kScriptWriteNameMax) {
        refuseScriptWrite("script write name length",
                          std::string(what) + " refused: a name of " + std::to_string(name.size()) +
                              " bytes; a joined server's scripts write names of at most " +
                              std::to_string(kScriptWriteNameMax) + " bytes");
        return std::string();
    }
    if (!isPlainScriptFileName(name)) {
        refuseScriptWrite("script write name", std::string(what) +
                                        " refused: a joined server's scripts may write only plain file names "
                                        "(no folder, no control character, not empty, not starting with \".\")");
        return std::string();
    }
    return g_scriptWriteFolder + name;
}

namespace {

// Whether the name, read as a path, may reach a file outside Base/ and the
// mods: a root, a "~", a drive, or a ".." that does not begin "../Mods/".
bool reachesOutsideTheData(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\' || name[0] == '~'))
        return true;
    if (name.find(':') != std::string::npos)
        return true;
    // A leading "../Mods/" in any letter case is skipped, and the search covers the rest:
    // "../Mods/a/b.png" stays inside, "../Mods/../x" does not. Two dots within a name, as in
    // "a..b", count as outside too.
    const std::size_t from = ::strncasecmp(name.c_str(), "../mods/", 8) == 0 ? 8 : 0;
    return name.find("..", from) != std::string::npos;
}

// What a refusal line says of a name a script gave: at most 160 bytes.
std::string shownName(const std::string& name) { return name.size() > 160 ? name.substr(0, 160) + "..." : name; }

bool isRegularScriptFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

ScriptRead scriptReadPath(const std::string& name, const char* what)
{
    if (!receivedCodeRunning())
        return {ScriptReadPlace::Index, name};
    const std::string& folder = g_scriptWriteFolder;
    // Accepts a path that already carries the folder, such as one returned by scriptWritePath().
    // This has to come before reachesOutsideTheData(), which would refuse it for its leading "..".
    if (!folder.empty() && name.compare(0, folder.size(), folder) == 0 &&
        isPlainScriptFileName(name.substr(folder.size())))
        return {ScriptReadPlace::File, name};
    if (isPlainScriptFileName(name)) {
        // A file the scripts wrote themselves takes precedence over game data of the same name; a
        // link or a folder does not count.
        if (!folder.empty() && isRegularScriptFile(folder + name))
            return {ScriptReadPlace::File, folder + name};
        return {ScriptReadPlace::Index, name};
    }
    if (reachesOutsideTheData(name)) {
        printNamedLineASecond("script read outside its data", name, ConsoleColour::WARNING,
                              std::string(what) + " refused: " + shownName(name) +
                                  " is outside the game's data; a joined server's scripts read Base/, its mods "
                                  "and their own folder " +
                                  (folder.empty() ? std::string("below ../Cache/Servers/") : folder));
        return {ScriptReadPlace::Refused, std::string()};
    }
    return {ScriptReadPlace::Index, name};
}

bool admitScriptWrite(const std::string& path, std::size_t bytes, const char* what)
{
    // The empty test matters because an empty prefix would match any path. The search for another
    // "/" keeps out subfolders.
    if (g_scriptWriteFolder.empty() || path.compare(0, g_scriptWriteFolder.size(), g_scriptWriteFolder) != 0 ||
        path.find('/', g_scriptWriteFolder.size()) != std::string::npos) {
        refuseScriptWrite("script write outside its folder", std::string(what) + " refused: outside " + g_scriptWriteFolder);
        return false;
    }
    if (!makeScriptWriteFolders(g_scriptWriteFolder)) {
        refuseScriptWrite("script write folder", std::string(what) + " refused: " + g_scriptWriteFolder + " could not be made");
        return false;
    }
    const std::string leaf = path.substr(g_scriptWriteFolder.size());
    std::size_t files = 0;
    std::size_t held = 0;
    bool replaces = false;
    if (DIR* dir = ::opendir(g_scriptWriteFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            // An entry that disappears between listing and lstat() is skipped.
            if (::lstat((g_scriptWriteFolder + name).c_str(), &st) != 0)
                continue;
            if (++files > kScriptWriteFolderFiles)
                break;
            // The file being replaced counts as a file, but its old size is left out because the
            // new content takes its place.
            if (name == leaf) {
                replaces = true;
                continue;
            }
            held += S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0;
        }
        ::closedir(dir);
    }
    // With a limit of 128, a new file is admitted beside 127 others and refused beside 128, while
    // replacing one of 128 passes.
    if (!replaces && files + 1 > kScriptWriteFolderFiles) {
        refuseScriptWrite("script write files", std::string(what) + " refused: " + g_scriptWriteFolder + " holds " +
                                         std::to_string(files) + " files, the most a joined server's scripts may keep");
        return false;
    }
    // Testing bytes first keeps the unsigned subtraction from wrapping. With a 32 MiB limit,
    // writing 2 MiB beside 30 is admitted and beside 31 refused.
    if (bytes > kScriptWriteFolderBytes || held > kScriptWriteFolderBytes - bytes) {
        refuseScriptWrite("script write bytes", std::string(what) + " refused: " + std::to_string(bytes) + " bytes beside " +
                                         std::to_string(held) + " in " + g_scriptWriteFolder + " would pass the " +
                                         std::to_string(kScriptWriteFolderBytes >> 20) +
                                         " MiB a joined server's scripts may keep");
        return false;
    }
    return true;
}
