/*
 * Downloads a file into a ".tmp" neighbour of its target and moves it into place once the
 * transfer, the closing of the file and any requested digest check have succeeded. The address
 * helpers come first in that path: a refused URL ends the call before the disk or the network is
 * touched. libcurl then feeds the reply through the write callback into a Sink, which holds the
 * size cap. The last stage swaps, renames or copies the temporary file over the target, falling
 * back from one way to the next. One easy handle serves successive downloads of an object, so its
 * options are reset after each transfer, and the outcome fields describe the latest call.
 */
#include "web/HttpDownload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "data/Md5.h"
#include "web/CurlLibrary.h"
#include "web/Updater.h"

namespace {

// Compared with the whole target path, not its last part: "Orv" and "./Orv" each need an entry,
// and "bin/Orv" matches none, so it takes the plain rename.
const char* const kExecutables[] = {"Orv", "Rurader", "Orv.exe", "./Orv", "./Rurader", "./Orv.exe"};
const char* const kScripts[] = {"dedicatedserver.sh", "createversion.sh", "dedicatedserver.bat",
                                "./dedicatedserver.sh", "./createversion.sh", "./dedicatedserver.bat"};

template <size_t N>
bool isOneOf(const std::string& text, const char* const (&names)[N])
{
    for (const char* name : names)
        if (text == name)
            return true;
    return false;
}

// lstat looks at the link itself, so a symbolic link whose destination is gone still counts as
// present.
bool pathExists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

int systemRename(const char* from, const char* to) { return std::rename(from, to); }

// The host part of an http(s) URL, lower-cased, brackets of an IPv6 address kept.
std::string hostOf(const std::string& url, size_t schemeLength)
{
    std::string rest = url.substr(schemeLength);
    const size_t end = rest.find_first_of("/?#");
    if (end != std::string::npos)
        rest.resize(end);
    if (const size_t at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    // An IPv6 address has colons of its own, so it must be handled before the port is cut at the
    // first colon. An unclosed bracket gives an empty host, which isAllowedServiceUrl refuses for
    // both schemes.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        return close == std::string::npos ? std::string() : rest.substr(0, close + 1);
    }
    if (const size_t colon = rest.find(':'); colon != std::string::npos)
        rest.resize(colon);
    for (char& c : rest)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return rest;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.d.d.d, digits and dots only.
    if (host.rfind("127.", 0) != 0)
        return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

} // namespace

// Arguments go straight to snprintf, so pass C strings and numbers that fit the format, not
// std::string objects. Up to 511 characters fit the stack buffer; a longer text is formatted a
// second time into a string of the exact size, with one byte more for the terminating zero, which
// is then dropped.
template <typename... Args>
void CCurl::say(const char* format, const Args&... args) const
{
    char small[512];
    std::string text;
    const int n = std::snprintf(small, sizeof(small), format, args...);
    if (n < 0)
        return;
    if (size_t(n) < sizeof(small)) {
        text.assign(small, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::snprintf(text.data(), text.size(), format, args...);
        text.resize(size_t(n));
    }
    if (output) {
        output(text.c_str());
    } else {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
}

// The state of one transfer, handed to writeCallback through CURLOPT_WRITEDATA. A limit of 0 means
// no cap.
struct CCurl::Sink
{
    std::FILE* file = nullptr;
    long long written = 0;
    long long limit = 0;
};

bool isAllowedServiceUrl(const std::string& url)
{
    // Spaces and control characters are refused anywhere in the address. The cast keeps bytes from
    // 0x80 up from comparing as negative where char is signed.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    if (startsWithNoCase(url, "https://"))
        return !hostOf(url, 8).empty();
    if (startsWithNoCase(url, "http://"))
        return isLoopbackHost(hostOf(url, 7));
    return false;
}

void followRedirectsOnlyToHttps(void* curlEasyHandle, long maxRedirects)
{
    CURL* easy = static_cast<CURL*>(curlEasyHandle);
    curlLibrary().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curlLibrary().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curlLibrary().easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
}

bool copyFile(const char* source, const char* destination)
{
    std::ifstream in(source, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty source
    // skips the insertion and still counts as a whole copy.
    if (in.peek() != std::ifstream::traits_type::eof())
        out << in.rdbuf();
    // Buffered bytes are pushed out before the state is judged, so a full disk shows here as a
    // failure; the close is judged again for the same reason.
    out.flush();
    const bool whole = !out.fail() && !in.bad();
    out.close();
    return whole && !out.fail();
}

CCurl::FileOps CCurl::defaultFileOps() { return FileOps{&systemRename, &copyFile}; }

// A null handle afterwards means that no global initialisation is left to undo: a failed easy_init
// undoes it here. The destructor therefore cleans up only when there is a handle, and downloadFile
// reports CURLE_FAILED_INIT without one.
CCurl::CCurl()
{
    if (curlLibrary().global_init(CURL_GLOBAL_ALL) != 0) {
        std::fputs("curl_global_init() failed\n", stderr);
        return;
    }
    handle = curlLibrary().easy_init();
    if (!handle) {
        std::fputs("curl_easy_init() failed\n", stderr);
        curlLibrary().global_cleanup();
    }
}

CCurl::~CCurl()
{
    if (handle) {
        curlLibrary().easy_cleanup(static_cast<CURL*>(handle));
        curlLibrary().global_cleanup();
    }
}

// libcurl ends the transfer with a write error when the returned count differs from the bytes it
// offered, so each refusal here returns 0.
size_t CCurl::writeCallback(char* data, size_t size, size_t count, void* sinkPointer)
{
    auto* sink = static_cast<Sink*>(sinkPointer);
    const size_t bytes = size * count;
    if (bytes == 0 || !sink || !sink->file)
        return 0;
    // The cap is tested before writing, so no part of the chunk that would pass it is stored. With
    // a limit of 100 and 90 written, 10 more bytes are taken and 11 are refused.
    if (sink->limit > 0 && sink->written + static_cast<long long>(bytes) > sink->limit)
        return 0;
    const size_t done = std::fwrite(data, 1, bytes, sink->file);
    sink->written += static_cast<long long>(done);
    return done == bytes ? bytes : 0;
}

void CCurl::downloadFile(const char* baseUrl, const char* name, const char* dir, int timeoutSeconds,
                         const char* expectedMd5)
{
    // Both outcome fields are set before the first return, so a call with a null argument reports
    // a failure and not the previous download's result.
    executableUpdated = false;
    result = 1;
    if (!baseUrl || !name || !dir)
        return;
    // Nothing is put between the two parts, so baseUrl must bring its own trailing slash.
    const std::string url = std::string(baseUrl) + name;
    const std::string target = *dir ? std::string(dir) + "/" + name : std::string(name);
    const std::string temporary = target + ".tmp";

    if (!handle) {
        result = CURLE_FAILED_INIT;
        return;
    }
    if (!isAllowedServiceUrl(url)) {
        say("CCurl: Refused %s: only https (or http to this machine) is used\n", url.c_str());
        result = CURLE_UNSUPPORTED_PROTOCOL;
        return;
    }

    // Having no leftover to remove is the normal case: it sets ENOENT, which is 2 on Linux and
    // passes this test.
    if (std::remove(temporary.c_str()) != 0 && errno >= 4) {
        say("CCurl: Remove failed %s (err %i)\n", temporary.c_str(), errno);
        result = 1;
        return;
    }
    // Creates the parent directories one level at a time: "maps/x/a.txt.tmp" makes "maps", then
    // "maps/x". mkdir results are ignored because existing directories fail too; a directory that
    // is really unavailable shows when the file is opened.
    for (size_t i = 3; i < temporary.size(); ++i)
        if (temporary[i] == '/' || temporary[i] == '\\')
            ::mkdir(temporary.substr(0, i).c_str(), 0777);

    Sink sink;
    sink.limit = maxBytes;
    sink.file = std::fopen(temporary.c_str(), "w+b");
    if (!sink.file) {
        say("CCurl: Failed to create file %s (err: %i)\n", name, errno);
        result = 1;
        return;
    }

    CURL* curl = static_cast<CURL*>(handle);
    // Only the scheme the address was allowed with; a redirection only to https.
    const char* protocols = startsWithNoCase(url, "https://") ? "https" : "http";
    curlLibrary().easy_setopt(curl, CURLOPT_URL, url.c_str());
    curlLibrary().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curlLibrary().easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curlLibrary().easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    // Makes an HTTP status of 400 or above a failed transfer; otherwise the server's error page
    // would be stored as the file.
    curlLibrary().easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curlLibrary().easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    // Keeps libcurl from using signals for its time-outs, which matters when the download runs on
    // a worker thread.
    curlLibrary().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    followRedirectsOnlyToHttps(curl, 3L);
    curlLibrary().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurl::writeCallback);
    // The handle now points at a local variable, so both ways on from the transfer call easy_reset
    // before this function returns.
    curlLibrary().easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    say("Downloading %s...\n", url.c_str());
    CUpdater* updater = getUpdater();
    if (updater)
        updater->statusText = name;
    result = static_cast<int>(curlLibrary().easy_perform(curl));
    // Closing writes out what stdio still buffers, so a full disk may first show here. It must
    // also come before the digest is read and the file is renamed.
    const bool closed = std::fclose(sink.file) == 0;
    sink.file = nullptr;
    if (updater)
        updater->statusText.clear();
    if (result == 0 && !closed)
        result = CURLE_WRITE_ERROR;

    if (result != 0) {
        if (std::remove(temporary.c_str()) != 0) {
            say("\nRemove failed %s\n", temporary.c_str());
        } else {
            say("\nCURL Error: %s%s\n", curlLibrary().easy_strerror(static_cast<CURLcode>(result)), "");
        }
        curlLibrary().easy_reset(curl);
        return;
    }
    curlLibrary().easy_reset(curl);

    if (expectedMd5) {
        MD5Digest md5;
        const std::string digest = md5.HashFile(temporary.c_str());
        // The comparison is exact, so expectedMd5 must be spelled as HashFile spells a digest. On
        // a mismatch the temporary file goes and the target has not been touched.
        if (md5.failed || digest != expectedMd5) {
            say("CCurl: %s does not match its listed digest\n", name);
            std::remove(temporary.c_str());
            result = 1;
            return;
        }
    }

    say("file %s\n", target.c_str());
    if (replaceTarget(target, temporary))
        result = 0;
}

// Tries up to three ways in order: move the old file aside and rename (executables and scripts),
// rename over the target, and copy over it with a backup. Each failing way sets result to 1 before
// returning false, so the caller only has to handle success.
bool CCurl::replaceTarget(const std::string& target, const std::string& temporary)
{
    const bool executable = isOneOf(target, kExecutables);
    const bool script = isOneOf(target, kScripts);
    if (executable || script) {
        // The old file is moved aside first, so that a running program keeps
        // its file; when the new one cannot take its place the old one is
        // put back.
        const std::string aside = executable ? target + ".tmp2" : std::string("sh.tmp");
        if (executable)
            say("EXECUTABLE %s\n", target.c_str());
        // On a first installation there is nothing to move aside, and nothing to put back later.
        const bool hadTarget = pathExists(target);
        if (!hadTarget || fileOps.rename(target.c_str(), aside.c_str()) == 0) {
            if (executable)
                say("Renaming %s\n", target.c_str());
            if (fileOps.rename(temporary.c_str(), target.c_str()) == 0) {
                ::chmod(target.c_str(), 0700);
                say("%s", executable ? "UPDATED EXECUTABLE\n" : "UPDATED BATCH FILE\n");
                executableUpdated = executable;
                return true;
            }
            // When the old file returns to its place, control drops to the plain rename below.
            // When it cannot be renamed back it is copied back, and the call ends there as a
            // failure.
            if (hadTarget && fileOps.rename(aside.c_str(), target.c_str()) != 0) {
                if (fileOps.copy(aside.c_str(), target.c_str()))
                    ::chmod(target.c_str(), 0700);
                else
                    say("Could not put %s back; the old file is %s\n", target.c_str(), aside.c_str());
                result = 1;
                return false;
            }
        }
    }

    // Any other file, and an executable or script whose swap failed: the
    // rename replaces the target in one step.
    if (fileOps.rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    // Saved now because the remove and copy calls below may overwrite errno before the final
    // message prints it.
    const int renameError = errno;

    // The copy writes over the target: keep a backup to restore from.
    const std::string backup = target + ".bak";
    bool backedUp = false;
    if (pathExists(target)) {
        if (std::remove(backup.c_str()) != 0 && errno >= 3) {
            say("Remove failed %s (err %i)\n", backup.c_str(), errno);
            result = 1;
            return false;
        }
        // Copying truncates its destination at once, so without a complete backup the target is
        // left alone.
        if (!fileOps.copy(target.c_str(), backup.c_str())) {
            say("Move failed %s (err %i)\n", target.c_str(), errno);
            result = 1;
            return false;
        }
        backedUp = true;
    }
    if (fileOps.copy(temporary.c_str(), target.c_str()))
        return true;

    if (backedUp && !fileOps.copy(backup.c_str(), target.c_str()))
        say("Could not restore %s; the old content is in %s\n", target.c_str(), backup.c_str());
    say("Rename failed %s to %s (err %i)\n", temporary.c_str(), target.c_str(), renameError);
    if (target == "./Orv") {
        ::chmod(temporary.c_str(), 0700);
        say("\nPlease rename %s.tmp to %s\nor run ./rungame.sh or dedicatedserver.sh\n", "Orv", "Orv");
    } else if (target == "./Rurader") {
        ::chmod(temporary.c_str(), 0700);
        say("\nPlease rename %sdedi.tmp to %sdedi\nor run ./rungame.sh or dedicatedserver.sh\n", "Orv", "Orv");
    }
    result = 1;
    return false;
}
