/*
 * Puts new content in place by writing a temporary file and renaming it over the target. The first
 * function walks the folders through descriptors and flushes before renaming; the second takes
 * both paths as given. Both use the same write loop.
 */
#include "data/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/ScopedFd.h"
#include "app/TempFiles.h"

namespace {
std::string errorText(int error) { return std::strerror(error); }

// 0, or the errno of the write that failed (EFBIG beyond the file-size limit,
// ENOSPC on a full disk; a write that takes nothing counts as ENOSPC).
int writeAll(int fd, const char* bytes, size_t size)
{
    // A write may take only part: if 4 of 10 bytes go in, the pointer moves by 4 and 6 remain.
    // Size 0 succeeds at once.
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        bytes += n;
        size -= size_t(n);
    }
    return 0;
}

} // namespace

bool replaceFileWithoutLinks(const std::string& path, const void* bytes, size_t size, std::string& why, unsigned mode)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty and "." parts are skipped, so "a//./b.cfg" gives "a" and "b.cfg".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
    }
    // The emptiness test comes first because back() is undefined on an empty vector or string.
    if (parts.empty() || parts.back() == ".." || path.back() == '/') {
        why = "not a file name";
        return false;
    }
    const std::string name = parts.back();
    parts.pop_back();

    ScopedFd dir(::open(!path.empty() && path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        why = errorText(errno);
        return false;
    }
    // Each folder is opened relative to the one before, so renaming a folder already passed does
    // not redirect the later steps.
    for (const std::string& part : parts) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(dir.fd, part.c_str(), flags);
        // EEXIST means another process made the folder in between; it is then opened under the
        // same no-link rule.
        if (next < 0 && errno == ENOENT && (::mkdirat(dir.fd, part.c_str(), 0777) == 0 || errno == EEXIST))
            next = ::openat(dir.fd, part.c_str(), flags);
        if (next < 0) {
            // Saved first, since building the message could change errno.
            const int error = errno;
            why = "folder " + part + ": " +
                  (error == ELOOP || error == ENOTDIR ? std::string("a link or not a folder") : errorText(error));
            return false;
        }
        dir.reset(next);
    }

    // A fresh temporary name beside the target; an existing one (a leftover,
    // or a link someone planted) is never reused.
    std::string temporary;
    ScopedFd file(-1);
    for (int attempt = 0; attempt < 16 && file.fd < 0; ++attempt) {
        temporary = temporaryNameFor(name);
        file.reset(::openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             static_cast<mode_t>(mode & 07777)));
        // Only a taken name leads to another attempt; other errors end the call.
        if (file.fd < 0 && errno != EEXIST) {
            why = errorText(errno);
            return false;
        }
    }
    if (file.fd < 0) {
        why = "no free temporary file name";
        return false;
    }
    // The error arrives by value, so the close and unlink here cannot overwrite it.
    auto fail = [&](int error) {
        file.reset(-1);
        ::unlinkat(dir.fd, temporary.c_str(), 0);
        why = errorText(error);
        return false;
    };
    if (const int error = writeAll(file.fd, static_cast<const char*>(bytes), size))
        return fail(error);
    if (::fsync(file.fd) != 0)
        return fail(errno);
    const int fd = file.fd;
    // Taken out of the ScopedFd so that the result of close can be checked and the descriptor is
    // not closed twice.
    file.fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0)
        return fail(errno);
    ::fsync(dir.fd); // the rename itself reaches the disk
    return true;
}

bool writeNewFileThenRename(const std::string& temporary, const std::string& path, const void* bytes, size_t size)
{
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // No unlink here: the name may belong to a file this call did not make.
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, static_cast<const char*>(bytes), size) == 0;
    // Closed even after a failed write, so the descriptor does not leak.
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}
