/*
 * Names temporary files and clears leftovers by recognising those names again. The name check is
 * purely textual, so the clean-up pairs it with a file type check before deleting. Folders wait on
 * an explicit stack, and whatever cannot be opened, examined or removed is passed over without an
 * error. A change to the naming pattern must be made in the check as well, or leftovers will stay.
 */
#include "app/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
bool allOf(const std::string& text, size_t from, size_t to, bool (*accept)(char))
{
    // An empty range fails, so a name lacking its process id or serial, such as ".a.tmp-1", is not
    // taken for ours.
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
    // The process id keeps processes apart; the atomic counter gives threads of one process
    // different names.
    static std::atomic<unsigned> serial{0};
    return "." + name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

bool isOwnTemporaryName(const std::string& name)
{
    if (name.size() < 4 || name[0] != '.')
        return false;
    // ".<name>.part-XXXXXXXX"
    const size_t part = name.rfind(".part-");
    // The 6 is the length of ".part-" and the 8 that of its suffix, which must end the name. A
    // position above 1 means at least one character stands between the leading dot and the marker.
    if (part != std::string::npos && part > 1 && name.size() == part + 6 + 8 &&
        allOf(name, part + 6, name.size(), isLetterOrDigit))
        return true;
    // ".<name>.tmp<pid>-<serial>"
    const size_t dash = name.rfind('-');
    // The search runs backwards from the last dash. In ".a.tmp12-3" the dash is at 8 and the
    // marker at 2, leaving "12" and "3" to be checked as digits.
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
        // O_NOFOLLOW refuses a folder path whose last part is a link, even if the entry was
        // swapped after it was listed.
        const int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* listing = ::fdopendir(fd); // owns fd from here on
        if (!listing) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // The listing says what each entry is (a link is a link, never
            // what it leads to); only an entry it leaves unknown is asked for.
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // Anything neither folder nor regular file is lumped under DT_LNK, which both
                // branches below ignore.
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                if (recurse)
                    pending.push_back(dirPath + "/" + name);
            } else if (type == DT_REG && isOwnTemporaryName(name)) {
                // Looked at once more right before it goes: only a regular
                // file is removed, never a link put in its place meanwhile.
                struct stat info {};
                if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                    ::unlinkat(fd, name, 0) == 0)
                    removed.push_back(dirPath + "/" + name);
            }
        }
        ::closedir(listing);
    }
    return removed;
}
