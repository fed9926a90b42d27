#include "console/AppConsole.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/TempFiles.h"
#include "app/TextUtils.h"
#include "console/ConsoleColour.h"
#include "console/ConsoleCommand.h"
#include "console/GameProperty.h"

namespace {
CAppConsole* g_appConsole = nullptr;
} // namespace

CAppConsole* getAppConsole() { return g_appConsole; }

CAppConsole::CAppConsole()
{
    g_appConsole = this;
    setConsole(this);
}

CAppConsole::~CAppConsole()
{
    // Cleared first: the commands are destroyed with the registry afterwards
    // and must find no table to record into.
    if (g_appConsole == this)
        g_appConsole = nullptr;
}

void CAppConsole::setConfigValue(std::string_view name, std::string_view value)
{
    if (!isStorableConfigValue(value)) {
        print(fmt::format("Not recording {}: its value holds a line end or \"#\", which the autoconfig file cannot "
                          "keep; the file keeps the value recorded before",
                          name),
              ConsoleColour::WARNING);
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            values[i] = std::string(value);
            return;
        }
    }
    names.emplace_back(name);
    values.emplace_back(value);
}

std::string CAppConsole::getConfigValue(std::string_view name) const
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return values[i];
    return {};
}

std::string CAppConsole::buildConfigText()
{
    for (const auto& entry : getCommands())
        entry.second->recordConfigValue();

    std::string text = "# BEGIN CONFIG VARIABLES\n";
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The file never keeps blanks at either end; a value of several lines
        // has its comment after the last one, where the reader's trimming
        // takes the padding away again.
        const std::string_view value = trimBlanks(values[i]);
        std::string comment;
        // A recorded name that is no command (a menu option, say) gets an empty comment.
        if (const CConsoleCommand* command = tryFindCommand(name))
            for (const std::string& line : command->getDescription())
                comment += line;
        const long padding = std::max(1L, 70L - static_cast<long>(name.size()) - static_cast<long>(value.size()));
        text += name;
        text += " = ";
        text += value;
        text.append(static_cast<size_t>(padding), ' ');
        text += "# ";
        // A description line must not break the file's line structure.
        for (char c : comment)
            text += (c == '\n' || c == '\r') ? ' ' : c;
        text += '\n';
    }
    text += "# END OF CONFIG";
    return text;
}

bool CAppConsole::DumpConfig(const std::string& path)
{
    if (writePrivateFileAtomically(path, buildConfigText()))
        return true;
    const int error = errno;
    print(fmt::format("Could not write the autoconfig file {}: {}; the file was left as it was", path,
                      std::strerror(error)),
          ConsoleColour::ERROR);
    return false;
}

bool writePrivateFileAtomically(const std::string& givenPath, std::string_view text)
{
    // A symbolic link stays: the file it leads to is the one replaced.
    std::string path = givenPath;
    struct stat link {};
    if (::lstat(givenPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* target = ::realpath(givenPath.c_str(), nullptr);
        if (!target)
            return false;
        path = target;
        std::free(target);
    }
    // A fresh temporary beside the file, of our own recognisable name.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder + temporaryNameFor(leaf);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const char* data = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (written == 0) {
            errno = ENOSPC;
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}
