/*
 * Looks at the name with lstat first, then opens it and judges the open descriptor with fstat, so
 * that the type and mode checks apply to the very file that is read. Once the open succeeds, every
 * path closes the descriptor, and only a complete read leaves anything in text.
 */
#include "app/AutoconfigFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

AutoconfigRead readAutoconfigText(const std::string& path, std::string& text, std::string& reason)
{
    text.clear();
    if (path.empty()) {
        reason = "the file name is empty";
        return AutoconfigRead::Failed;
    }
    struct stat entry {};
    // lstat does not follow links, so a dangling link passes here and fails at the open instead of
    // counting as Missing.
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT)
            return AutoconfigRead::Missing;
        reason = std::strerror(errno);
        return AutoconfigRead::Failed;
    }
    // Non-blocking, so that opening a FIFO returns at once; a regular file
    // reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        reason = S_ISLNK(entry.st_mode) && error == ENOENT ? "it is a symbolic link to nothing"
                                                           : std::strerror(error);
        return AutoconfigRead::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
    } else if (info.st_uid == ::geteuid() && !(info.st_mode & S_IRUSR)) {
        // A file of mode 0200 owned by this user is refused with "(mode 0200)", even for root,
        // whose open succeeds.
        reason = fmt::format("its owner may not read it (mode {:04o})", info.st_mode & 07777);
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got > 0) {
                text.append(buffer, static_cast<size_t>(got));
            } else if (got == 0) {
                ::close(fd);
                return AutoconfigRead::Read;
            } else if (errno != EINTR) {
                // A read interrupted by a signal (EINTR) is tried again.
                reason = std::strerror(errno);
                break;
            }
        }
    }
    ::close(fd);
    // A read error midway may have left part of the file in text.
    text.clear();
    return AutoconfigRead::Failed;
}
