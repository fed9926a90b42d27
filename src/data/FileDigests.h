#pragma once
// The MD5 digest text of data files, kept for the life of the process with
// what each file was when it was read (device, inode, size, modification and
// change times to the nanosecond). A start hashes every data file for the
// file index and then hashes each script file again, up to four times, for
// the content cache: the later requests for a file that is still the one
// that was read are answered without reading it again.
//
// A digest is kept only when the file did not change while it was read and
// its last change lies kSettleSeconds or more before the read began. Any
// write after that gives the file a later change time, so a kept digest is
// never that of older content (file systems with coarse time stamps, two
// seconds at most, included).
#include <string>

struct FileDigest
{
    std::string hex;     // 32 lowercase hex digits; empty when the file cannot be opened
    bool failed = false; // the file could not be opened (MD5Digest::failed)
    bool read = false;   // the file was read for this answer (not a kept digest)
};

inline constexpr int kFileDigestSettleSeconds = 2;
inline constexpr size_t kMaxKeptFileDigests = 65536;

// The digest of the file's content now, as MD5Digest::HashFile gives it.
// Safe to call from several threads at once.
FileDigest dataFileDigest(const std::string& path);
