/*
 * Fills a buffer from an open descriptor, looping because a single read may return fewer bytes
 * than were asked for.
 */
#include "data/FileRead.h"

#include <unistd.h>

#include <cerrno>

size_t readUpTo(int fd, void* buffer, size_t size)
{
    char* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}
