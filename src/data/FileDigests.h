#pragma once
// The MD5 digest text of data files, kept for the life of the process with
// what each file was when it was read (device, inode, size, modification and
// change times to the nanosecond). A start hashes every data file for the
// file index and then hashes each script file again, up to four times, for
// the content cache: the later requests for a file that is still the one
// that was read are answered without reading it again. The file index keeps
// them in the program's cache folder for the next start too
// ("Cache/filedigests.bin"), where each is again handed out only for a file
// that is still the one it was read from.
//
// A digest is kept only when its file's last change (its change time, which
// nothing but a change sets, and its modification time) lies far enough
// before the read began that any later write gives the file a later change
// time: 100 ms on a file system that stamps changes to below the
// millisecond from the kernel's clock (whose stamps step by a clock tick at
// most), two seconds on one with coarser stamps. So a kept digest is never
// that of older content.
#include <memory>
#include <string>

struct FileDigest
{
    std::string hex;     // 32 lowercase hex digits; empty when the file cannot be opened
    bool failed = false; // the file could not be opened (MD5Digest::failed)
    bool read = false;   // the file was read for this answer (not a kept digest)
};

inline constexpr int kFileDigestSettleSeconds = 2;
inline constexpr int kFileDigestFineSettleMilliseconds = 100;
inline constexpr size_t kMaxKeptFileDigests = 65536;
// The file kept in the program's cache folder, and its bound.
inline constexpr const char* kKeptFileDigestsName = "filedigests.bin";
inline constexpr size_t kMaxKeptFileDigestsFileBytes = size_t(16) << 20;

// Digests kept with their files' identities. One store serves the process
// (keptFileDigests); a test makes its own to stand for another process.
class KeptFileDigests
{
public:
    KeptFileDigests();
    ~KeptFileDigests();
    KeptFileDigests(const KeptFileDigests&) = delete;
    KeptFileDigests& operator=(const KeptFileDigests&) = delete;

    // The digest of the file's content now, as MD5Digest::HashFile gives it.
    // Safe to call from several threads at once.
    FileDigest digestOf(const std::string& path);

    // The kept digests between starts: a file of the program's cache folder
    // holding, for the data folder it was written in, each kept digest with
    // its file's identity. Loading adds its digests (each still checked
    // against the file when asked for, as any kept one); a file that fails its
    // checks is refused with one line (once a process) and every file is
    // read. Saving writes a new file under a temporary name and renames it,
    // only when the kept digests changed since the last load or save and
    // only into a folder that is there; it holds the digests this store
    // handed out or read.
    void load(const std::string& file, const std::string& dataFolder);
    void save(const std::string& file, const std::string& dataFolder);

private:
    struct Kept;
    struct State;
    std::unique_ptr<State> state;
};

KeptFileDigests& keptFileDigests();

// keptFileDigests().digestOf(path).
FileDigest dataFileDigest(const std::string& path);
