#pragma once
// Text log files: lines appended to a file, each optionally echoed to
// standard output. Every line is flushed as it is written, so a crash or a
// second Ctrl+C loses nothing already logged.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

class CLogFile
{
public:
    // With a path, opens it for appending (created when missing). When the
    // open fails nothing is printed; the lines are kept (up to a limit) and
    // written out by a later successful reopen(), so a log opened before its
    // directory exists loses nothing.
    // An owner-only log (the chat's) is created readable and writable by
    // its owner alone, and made so when it exists already.
    CLogFile(const char* path, bool echo, bool ownerOnly = false);
    virtual ~CLogFile();

    // Appends the file text and a newline to the file, then prints the screen
    // text on standard output (when echoing).
    virtual void write(std::string_view fileText, std::string_view screenText);
    // The same text for both; control characters are removed first.
    virtual void write(std::string_view text);

    template <typename... Args>
    void printf(const char* format, const Args&... args)
    {
        write(formatPrintf(format, fmt::make_printf_args(args...)));
    }

    // Tries the open again when the file is not open yet (e.g. the directory
    // has been created since); writes the lines kept meanwhile. True when open.
    bool reopen();

    bool isOpen() const { return stream.is_open(); }
    const std::string& getPath() const { return path; }

    bool echo;

protected:
    static std::string formatPrintf(const char* format, fmt::printf_args args);

private:
    // Opens the stream on the path for appending.
    void openStream();

    std::string path;
    bool ownerOnly = false;
    std::ofstream stream;
    std::vector<std::string> pending;
    size_t pendingBytes = 0;
};

// The process's one application log ("Logs/app.txt"); its destructor clears
// the global pointer.
class CAppLogFile : public CLogFile
{
public:
    CAppLogFile(const char* path, bool echo);
    ~CAppLogFile() override;
};

// The application log, or null before it is created and after it is gone.
CAppLogFile* getAppLog();
void setAppLog(CAppLogFile* log);

// Whether a failed open through CFileHandle is reported in the application log.
extern bool reportFileOpenErrors;

// Owns a FILE* returned by an open call; reports failed opens (see above).
class CFileHandle
{
public:
    explicit CFileHandle(std::FILE* file);
    ~CFileHandle();
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool isOpen() const { return file != nullptr; }
    std::FILE* get() const { return file; }
    void close();

private:
    std::FILE* file;
};
