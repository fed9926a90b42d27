/*
 * Appends lines to a file, flushing each one, and holds them in memory while the file cannot be
 * opened. Formatted and single-text lines pass through the two-text write, which picks the stream
 * or the pending list and then echoes; reopen later moves the pending lines into the file. The
 * process-wide log pointer lets CFileHandle report failed opens.
 */
#include "app/LogFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/PrintfFormat.h"
#include "app/TextUtils.h"

namespace {
CAppLogFile* g_appLog = nullptr;
// Lines kept for a log file that could not be opened yet.
constexpr size_t MAX_PENDING_BYTES = 1 << 20;
} // namespace

bool reportFileOpenErrors = false;

CAppLogFile* getAppLog() { return g_appLog; }
void setAppLog(CAppLogFile* log) { g_appLog = log; }

CLogFile::CLogFile(const char* path, bool echo, bool ownerOnly)
    : echo(echo)
    , path(path ? path : "")
    , ownerOnly(ownerOnly)
{
    if (!this->path.empty())
        openStream();
}

void CLogFile::openStream()
{
    if (ownerOnly) {
        // The mode counts only when the file is created, so fchmod sets it again for an existing
        // one. A symbolic link as the last path component fails the open, which leaves the stream
        // closed.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    stream.open(path, std::ios::out | std::ios::app);
}

CLogFile::~CLogFile() = default;

void CLogFile::write(std::string_view fileText, std::string_view screenText)
{
    // The file first: a line seen on the screen is already on disk when the
    // process is ended right after it.
    if (stream.is_open()) {
        stream << fileText << '\n';
        stream.flush();
    } else if (!path.empty() && pendingBytes < MAX_PENDING_BYTES) {
        // The limit is tested before the line is added, so the last one kept may pass it. Later
        // lines are still echoed but no longer kept.
        pending.emplace_back(fileText);
        pendingBytes += fileText.size() + 1;
    }
    if (echo) {
        fmt::print("{}\n", screenText);
        std::fflush(stdout);
    }
}

void CLogFile::write(std::string_view text)
{
    if (!hasControlCharacters(text)) {
        write(text, text);
        return;
    }
    const std::string clean = stripControlCharacters(text);
    write(clean, clean);
}

bool CLogFile::reopen()
{
    if (stream.is_open())
        return true;
    if (path.empty())
        return false;
    stream.clear();
    openStream();
    if (!stream.is_open())
        return false;
    // The kept lines go out before any new one, which preserves the order of logging.
    for (const std::string& line : pending)
        stream << line << '\n';
    stream.flush();
    pending.clear();
    pendingBytes = 0;
    return true;
}

std::string CLogFile::formatPrintf(const char* format, fmt::printf_args args) { return formatPrintfText(format, args); }

CAppLogFile::CAppLogFile(const char* path, bool echo)
    : CLogFile(path, echo)
{
}

CAppLogFile::~CAppLogFile()
{
    // Destroying a log that is not the registered one leaves the pointer alone.
    if (g_appLog == this)
        g_appLog = nullptr;
}

CFileHandle::CFileHandle(std::FILE* file)
    : file(file)
{
    if (!file && reportFileOpenErrors) {
        // Saved before any other call can change errno; the handle must therefore be built
        // directly from the failed open's result.
        const int error = errno;
        if (CAppLogFile* log = getAppLog())
            log->printf("File open error: %s", std::strerror(error));
    }
}

CFileHandle::~CFileHandle() { close(); }

void CFileHandle::close()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}
