#include "data/FileDigests.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/Md5.h"

namespace {

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

Identity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFile(const Identity& a, const Identity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && sameTime(a.modified, b.modified) &&
           sameTime(a.changed, b.changed);
}

// Whether t lies at least the settle time before since.
bool settledBefore(const timespec& t, const timespec& since)
{
    const time_t limit = since.tv_sec - kFileDigestSettleSeconds;
    return t.tv_sec < limit || (t.tv_sec == limit && t.tv_nsec <= since.tv_nsec);
}

struct Kept
{
    Identity identity;
    std::string hex;
};

std::mutex g_mutex;
std::unordered_map<std::string, Kept>& kept()
{
    static std::unordered_map<std::string, Kept> digests;
    return digests;
}

} // namespace

FileDigest dataFileDigest(const std::string& path)
{
    FileDigest result;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        auto it = kept().find(path);
        if (it != kept().end()) {
            const Kept known = it->second;
            lock.unlock();
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && sameFile(known.identity, identityOf(now))) {
                result.hex = known.hex;
                return result;
            }
        }
    }

    result.read = true;
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.failed = true;
        return result;
    }
    struct stat before {};
    const bool known = ::fstat(fd, &before) == 0;
    MD5Digest md5;
    result.hex = md5.HashDescriptor(fd);
    ::close(fd);

    // A write while the file was read gives it a change time after the one
    // taken here, so the digest kept under this identity is never handed out
    // for the content that write made.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (known && S_ISREG(before.st_mode) && settledBefore(before.st_ctim, began) &&
        settledBefore(before.st_mtim, began)) {
        if (kept().size() >= kMaxKeptFileDigests)
            kept().clear();
        kept()[path] = Kept{identityOf(before), result.hex};
    } else {
        kept().erase(path);
    }
    return result;
}
