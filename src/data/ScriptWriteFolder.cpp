#include "data/ScriptWriteFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"

namespace {

std::string g_scriptWriteFolder;

void refuseScriptWrite(const char* kind, const std::string& text) { printRefusalLine(kind, ConsoleColour::WARNING, text); }

// Makes each folder of the path that is missing (the path ends with "/").
bool makeScriptWriteFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        struct stat st {};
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

std::string scriptWriteFolderFor(const std::string& serverAddress)
{
    std::string leaf;
    for (char c : serverAddress.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        leaf.push_back(plain ? c : '-');
    }
    if (leaf.empty() || leaf[0] == '.')
        leaf.insert(0, "server");
    return "../Cache/Servers/" + leaf + "/";
}

void confineScriptWrites(const std::string& serverAddress) { g_scriptWriteFolder = scriptWriteFolderFor(serverAddress); }

void releaseScriptWrites() { g_scriptWriteFolder.clear(); }

bool scriptWritesConfined() { return receivedCodeRunning(); }

const std::string& scriptWriteFolder() { return g_scriptWriteFolder; }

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
    return name.back() != ' ' && name.back() != '.';
}

std::string scriptWritePath(const std::string& name, const char* what)
{
    if (g_scriptWriteFolder.empty()) {
        refuseScriptWrite("script write folder", std::string(what) + " refused: the server's scripts have no folder");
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

bool admitScriptWrite(const std::string& path, std::size_t bytes, const char* what)
{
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
            if (::lstat((g_scriptWriteFolder + name).c_str(), &st) != 0)
                continue;
            if (++files > kScriptWriteFolderFiles)
                break;
            if (name == leaf) {
                replaces = true;
                continue;
            }
            held += S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0;
        }
        ::closedir(dir);
    }
    if (!replaces && files + 1 > kScriptWriteFolderFiles) {
        refuseScriptWrite("script write files", std::string(what) + " refused: " + g_scriptWriteFolder + " holds " +
                                         std::to_string(files) + " files, the most a joined server's scripts may keep");
        return false;
    }
    if (bytes > kScriptWriteFolderBytes || held > kScriptWriteFolderBytes - bytes) {
        refuseScriptWrite("script write bytes", std::string(what) + " refused: " + std::to_string(bytes) + " bytes beside " +
                                         std::to_string(held) + " in " + g_scriptWriteFolder + " would pass the " +
                                         std::to_string(kScriptWriteFolderBytes >> 20) +
                                         " MiB a joined server's scripts may keep");
        return false;
    }
    return true;
}
