#pragma once
// Blocking HTTP file downloads over libcurl, and the file copy beside them.
// This is the one place of the program that fetches over HTTP; the policy on
// which addresses may be used (https, or plain http to this machine only)
// lives here too.
#include <string>

// True when `url` may carry requests: https, or plain http to a loopback
// address (127.x.x.x, localhost, [::1]).
bool isAllowedServiceUrl(const std::string& url);

// The redirect rule of every transfer of the program, set on a libcurl easy
// handle: a redirect is followed only to an https address (any host may
// serve https; plain http is never a redirect's target, so a loopback
// address cannot hand a transfer on to plain http elsewhere), and at most
// maxRedirects of them.
void followRedirectsOnlyToHttps(void* curlEasyHandle, long maxRedirects);

// Copies source to destination (created or truncated); false when either
// cannot be opened or the copy cannot be written whole.
bool copyFile(const char* source, const char* destination);

class CCurl
{
public:
    CCurl();
    ~CCurl();
    CCurl(const CCurl&) = delete;
    CCurl& operator=(const CCurl&) = delete;

    // Fetches baseUrl + name into dir/name (name alone when dir is empty)
    // through name + ".tmp". With expectedMd5 the content must have that
    // digest before anything on disk is replaced. Executables and shell
    // scripts of the installation are swapped so that a running program can
    // be replaced; a failed swap puts the old file back. Outcome in `result`
    // (0, the libcurl code of a failed transfer, or 1 for a local failure)
    // and `executableUpdated`.
    void downloadFile(const char* baseUrl, const char* name, const char* dir, int timeoutSeconds,
                      const char* expectedMd5 = nullptr);

    // libcurl's write function: sink is a CCurl::Sink.
    static size_t writeCallback(char* data, size_t size, size_t count, void* sink);

    struct Sink;

    // The file steps of a swap, replaceable by tests to make one fail.
    struct FileOps
    {
        int (*rename)(const char* from, const char* to);
        bool (*copy)(const char* from, const char* to);
    };
    static FileOps defaultFileOps();
    FileOps fileOps = defaultFileOps();

    void* handle = nullptr;
    int result = 0;
    bool executableUpdated = false;
    // Where the download's messages go: null prints them on standard output
    // (a worker thread hands in the console's print queue).
    void (*output)(const char* text) = nullptr;
    // Upper bound of a download's size in bytes (0: none).
    long long maxBytes = 0;

private:
    template <typename... Args>
    void say(const char* format, const Args&... args) const;
    // Puts the checked temporary file in place of target; false (and result 1)
    // when it could not, with the old target kept.
    bool replaceTarget(const std::string& target, const std::string& temporary);
};
