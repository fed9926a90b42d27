#include "data/FileDigests.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/LogFile.h"
#include "app/TempFiles.h"
#include "console/Console.h"
#include "data/FileRead.h"
#include "data/FileReplace.h"
#include "data/Md5.h"
#include "data/Sha512.h"

// What a file was when its digest was read (a named namespace: the kept
// entries of the store's state hold it).
namespace keptdigests {
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};
} // namespace keptdigests

namespace {

using keptdigests::Identity;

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
bool settledBefore(const timespec& t, const timespec& since, long settleNanoseconds)
{
    const long long limit = (long long)since.tv_sec * 1000000000LL + since.tv_nsec - settleNanoseconds;
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec <= limit;
}

// How long a change must lie in the past before a digest may be kept: a file
// system that stamps changes from the kernel's clock gives change times with
// digits below the millisecond, and its stamps step by a clock tick at most;
// one whose change times fall on whole milliseconds may step by up to two
// seconds.
long settleNanoseconds(const timespec& changed)
{
    return changed.tv_nsec % 1000000 != 0 ? kFileDigestFineSettleMilliseconds * 1000000L
                                          : kFileDigestSettleSeconds * 1000000000L;
}

} // namespace

struct KeptFileDigests::Kept
{
    keptdigests::Identity identity;
    std::string hex;
    bool used = false; // asked for or read by this store (only those are saved)
};

struct KeptFileDigests::State
{
    std::mutex mutex;
    std::unordered_map<std::string, Kept> kept;
    size_t savedCount = 0;       // entries the file held when it was last loaded or saved
    bool storedSinceSave = false; // a digest was read and kept (or dropped) since then
};

KeptFileDigests::KeptFileDigests() : state(std::make_unique<State>()) {}
KeptFileDigests::~KeptFileDigests() = default;

KeptFileDigests& keptFileDigests()
{
    static KeptFileDigests store;
    return store;
}

FileDigest dataFileDigest(const std::string& path) { return keptFileDigests().digestOf(path); }

FileDigest KeptFileDigests::digestOf(const std::string& path)
{
    FileDigest result;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        auto it = state->kept.find(path);
        if (it != state->kept.end()) {
            const Kept known = it->second;
            lock.unlock();
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && sameFile(known.identity, identityOf(now))) {
                std::lock_guard<std::mutex> relock(state->mutex);
                if (auto again = state->kept.find(path); again != state->kept.end())
                    again->second.used = true;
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
    std::lock_guard<std::mutex> lock(state->mutex);
    const long settle = settleNanoseconds(before.st_ctim);
    if (known && S_ISREG(before.st_mode) && settledBefore(before.st_ctim, began, settle) &&
        settledBefore(before.st_mtim, began, settle)) {
        if (state->kept.size() >= kMaxKeptFileDigests)
            state->kept.clear();
        state->kept[path] = Kept{identityOf(before), result.hex, true};
        state->storedSinceSave = true;
    } else if (state->kept.erase(path) != 0) {
        state->storedSinceSave = true;
    }
    return result;
}

namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'D', 'G', 'S', 'T', '\n'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kEntryFixedBytes = 2 + 8 * 7 + 32; // path length, identity, hex digits
constexpr size_t kMaxPathBytes = 4096;

void putU64(std::string& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char(value >> (8 * i)));
}

void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(value >> (8 * i)));
}

// Reads fields in order and fails (for good) on any read past the end.
struct Reader
{
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;

    bool take(size_t n)
    {
        ok = ok && size_t(end - at) >= n;
        return ok;
    }
    uint64_t u64()
    {
        if (!take(8))
            return 0;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(at[i]) << (8 * i);
        at += 8;
        return value;
    }
    uint32_t u32()
    {
        if (!take(4))
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(at[i]) << (8 * i);
        at += 4;
        return value;
    }
    uint16_t u16()
    {
        if (!take(2))
            return 0;
        const uint16_t value = uint16_t(at[0] | (at[1] << 8));
        at += 2;
        return value;
    }
    std::string text(size_t n)
    {
        if (!take(n))
            return {};
        std::string value(reinterpret_cast<const char*>(at), n);
        at += n;
        return value;
    }
};

bool isDigestText(const std::string& hex)
{
    if (hex.size() != 32)
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool validNanoseconds(long nanoseconds) { return nanoseconds >= 0 && nanoseconds < 1000000000; }

void sha512Of(const void* data, size_t length, unsigned char out[64])
{
    SHA512Digest sha;
    sha.Update(data, length);
    sha.Final(out);
}

void refuse(const std::string& file, const char* reason)
{
    static bool said = false;
    if (said)
        return;
    said = true;
    const std::string line = "File digests: refused " + file + " (" + reason + "); every data file is read";
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, "%s", line.c_str());
    else if (CLogFile* log = getAppLog())
        log->printf("%s", line.c_str());
}

// The whole file when it is a regular file of a sane size; nullopt-like
// empty with a reason otherwise (no reason: there is no file).
bool readWhole(const std::string& file, std::string& bytes, const char*& reason)
{
    reason = nullptr;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            reason = errno == ELOOP ? "a link" : "cannot be opened";
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok || !S_ISREG(info.st_mode))
        reason = "not a regular file";
    else if (size_t(info.st_size) > kMaxKeptFileDigestsFileBytes)
        reason = "too large";
    else {
        bytes.resize(size_t(info.st_size));
        if (readUpTo(fd, bytes.data(), bytes.size()) != bytes.size())
            reason = "cut short while read";
    }
    ::close(fd);
    return reason == nullptr;
}

} // namespace

void KeptFileDigests::load(const std::string& file, const std::string& dataFolder)
{
    std::string bytes;
    const char* reason = nullptr;
    if (!readWhole(file, bytes, reason)) {
        if (reason)
            refuse(file, reason);
        return;
    }
    const size_t headerBytes = sizeof kMagic + 4 + 4 + 4;
    if (bytes.size() < headerBytes + 64 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        refuse(file, "not a digest file");
        return;
    }
    unsigned char sum[64];
    sha512Of(bytes.data(), bytes.size() - 64, sum);
    if (std::memcmp(sum, bytes.data() + bytes.size() - 64, 64) != 0) {
        refuse(file, "its contents do not match their digest");
        return;
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    Reader in{begin + sizeof kMagic, begin + bytes.size() - 64};
    if (in.u32() != kFormatVersion)
        return; // another format: read every file and write it anew
    const uint32_t count = in.u32();
    const uint32_t folderBytes = in.u32();
    if (!in.ok || folderBytes > kMaxPathBytes || count > kMaxKeptFileDigests ||
        size_t(count) * kEntryFixedBytes > size_t(in.end - in.at)) {
        refuse(file, "a count or length past its bounds");
        return;
    }
    if (in.text(folderBytes) != dataFolder)
        return; // written for another data folder
    std::vector<std::pair<std::string, Kept>> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        const uint16_t pathBytes = in.u16();
        std::string path = in.text(pathBytes);
        Identity identity;
        identity.device = dev_t(in.u64());
        identity.inode = ino_t(in.u64());
        identity.size = off_t(in.u64());
        identity.modified.tv_sec = time_t(in.u64());
        identity.modified.tv_nsec = long(in.u64());
        identity.changed.tv_sec = time_t(in.u64());
        identity.changed.tv_nsec = long(in.u64());
        std::string hex = in.text(32);
        if (!in.ok || path.empty() || pathBytes > kMaxPathBytes || path.find('\0') != std::string::npos ||
            identity.size < 0 || !validNanoseconds(identity.modified.tv_nsec) ||
            !validNanoseconds(identity.changed.tv_nsec) || !isDigestText(hex)) {
            refuse(file, "a damaged entry");
            return;
        }
        entries.emplace_back(std::move(path), Kept{identity, std::move(hex), false});
    }
    if (!in.ok || in.at != in.end) {
        refuse(file, "more or less than its entries");
        return;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    for (auto& [path, entry] : entries)
        if (state->kept.size() < kMaxKeptFileDigests)
            state->kept.emplace(std::move(path), std::move(entry));
    state->savedCount = entries.size();
}

void KeptFileDigests::save(const std::string& file, const std::string& dataFolder)
{
    std::string out(kMagic, sizeof kMagic);
    size_t used = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        for (const auto& [path, entry] : state->kept)
            used += entry.used && path.size() <= kMaxPathBytes ? 1 : 0;
        if (!state->storedSinceSave && used == state->savedCount)
            return;
        if (dataFolder.size() > kMaxPathBytes)
            return;
        putU32(out, kFormatVersion);
        putU32(out, uint32_t(used));
        putU32(out, uint32_t(dataFolder.size()));
        out += dataFolder;
        for (const auto& [path, entry] : state->kept) {
            if (!entry.used || path.size() > kMaxPathBytes)
                continue;
            out.push_back(char(path.size() & 0xff));
            out.push_back(char(path.size() >> 8));
            out += path;
            putU64(out, uint64_t(entry.identity.device));
            putU64(out, uint64_t(entry.identity.inode));
            putU64(out, uint64_t(entry.identity.size));
            putU64(out, uint64_t(entry.identity.modified.tv_sec));
            putU64(out, uint64_t(entry.identity.modified.tv_nsec));
            putU64(out, uint64_t(entry.identity.changed.tv_sec));
            putU64(out, uint64_t(entry.identity.changed.tv_nsec));
            out += entry.hex;
        }
        state->storedSinceSave = false;
        state->savedCount = used;
    }
    unsigned char sum[64];
    sha512Of(out.data(), out.size(), sum);
    out.append(reinterpret_cast<const char*>(sum), 64);

    // Only into a folder that is there; the file's own name is replaced by
    // the rename, never followed.
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    writeNewFileThenRename(folder + "/" + temporaryNameFor(name), file, out.data(), out.size());
}
