#include "app/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "app/ScopedFd.h"

namespace {
bool allOf(const std::string& text, size_t from, size_t to, bool (*accept)(char))
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!accept(text[i]))
            return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::string temporaryNameFor(const std::string& name)
{
    static std::atomic<unsigned> serial{0};
    return "." + name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

bool isOwnTemporaryName(const std::string& name)
{
    if (name.size() < 4 || name[0] != '.')
        return false;
    // ".<name>.part-XXXXXXXX"
    const size_t part = name.rfind(".part-");
    if (part != std::string::npos && part > 1 && name.size() == part + 6 + 8 &&
        allOf(name, part + 6, name.size(), isLetterOrDigit))
        return true;
    // ".<name>.tmp<pid>-<serial>"
    const size_t dash = name.rfind('-');
    const size_t tmp = name.rfind(".tmp", dash);
    return dash != std::string::npos && tmp != std::string::npos && tmp > 1 &&
           allOf(name, tmp + 4, dash, isDigit) && allOf(name, dash + 1, name.size(), isDigit);
}

std::vector<std::string> removeStaleTemporaries(const std::string& folder, bool recurse)
{
    std::vector<std::string> removed;
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string dirPath = pending.back();
        pending.pop_back();
        ScopedFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0)
            continue;
        DIR* listing = ::fdopendir(::dup(dir.fd));
        if (!listing)
            continue;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat info {};
            if (::fstatat(dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                if (recurse)
                    pending.push_back(dirPath + "/" + name);
            } else if (S_ISREG(info.st_mode) && isOwnTemporaryName(name) && ::unlinkat(dir.fd, name.c_str(), 0) == 0) {
                removed.push_back(dirPath + "/" + name);
            }
        }
        ::closedir(listing);
    }
    return removed;
}
