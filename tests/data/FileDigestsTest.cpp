#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "data/FileDigests.h"
#include "data/Md5.h"
#include "data/Sha512.h"
#include "FileFixtures.h"

namespace {

std::string md5OfFile(const std::string& path)
{
    MD5Digest md5;
    return md5.HashFile(path.c_str());
}

// Waits (up to a generous limit) until every file's last change lies more
// than the settle time in the past, so that its digest may be kept.
bool waitUntilSettled(const std::vector<std::string>& paths)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        bool settled = true;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        for (const std::string& path : paths) {
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0 ||
                info.st_ctim.tv_sec + kFileDigestSettleSeconds + 1 > now.tv_sec)
                settled = false;
        }
        if (settled)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void setModificationTime(const std::string& path, const timespec& when)
{
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Whether the file's last change lies less than the shorter settle time in
// the past now (a loaded machine may stall a test for longer).
bool changedJustNow(const std::string& path)
{
    struct stat info {};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (::stat(path.c_str(), &info) != 0)
        return false;
    const long long age = ((long long)now.tv_sec - info.st_ctim.tv_sec) * 1000000000LL + now.tv_nsec - info.st_ctim.tv_nsec;
    return age < kFileDigestFineSettleMilliseconds * 1000000LL;
}

timespec modificationTime(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

} // namespace

// A kept digest is handed out only while the path still names the file it was
// read from, unchanged; every other case reads the file, and the answer is
// always the digest of what the file holds now.
TEST(FileDigests, AKeptDigestIsGivenOnlyForTheUnchangedFileItWasReadFrom)
{
    ScratchDir dir;
    struct Case
    {
        const char* name;
        void (*change)(const std::string& path, const std::string& spare);
        bool failed;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&, const std::string&) {}, false},
        {"rewritten in place with as many bytes and its old modification time",
         [](const std::string& path, const std::string&) {
             const timespec old = modificationTime(path);
             filetest::writeFile(path, "SETTLED CONTENT OF THIS FILE");
             setModificationTime(path, old);
         },
         false},
        {"replaced by another file of the same size and modification time",
         [](const std::string& path, const std::string& spare) {
             const timespec old = modificationTime(path);
             filetest::writeFile(spare, "settled content of this filE");
             setModificationTime(spare, old);
             ASSERT_EQ(std::rename(spare.c_str(), path.c_str()), 0);
         },
         false},
        {"grown", [](const std::string& path, const std::string&) { filetest::writeFile(path, "longer content now"); },
         false},
        {"removed", [](const std::string& path, const std::string&) { std::remove(path.c_str()); }, true},
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(cases); ++i) {
        paths.push_back(dir.file("file" + std::to_string(i) + ".txt"));
        filetest::writeFile(paths.back(), "settled content of this file");
    }
    ASSERT_TRUE(waitUntilSettled(paths));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const FileDigest first = dataFileDigest(paths[i]);
        EXPECT_TRUE(first.read) << cases[i].name;
        EXPECT_EQ(first.hex, md5OfFile(paths[i])) << cases[i].name;
        const FileDigest again = dataFileDigest(paths[i]);
        EXPECT_FALSE(again.read) << cases[i].name << ": a settled file's digest is kept";
        EXPECT_EQ(again.hex, first.hex) << cases[i].name;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        c.change(paths[i], dir.file("spare.txt"));
        const bool changed = i != 0;
        const FileDigest now = dataFileDigest(paths[i]);
        EXPECT_EQ(now.read, changed) << c.name;
        EXPECT_EQ(now.failed, c.failed) << c.name;
        EXPECT_EQ(now.hex, md5OfFile(paths[i])) << c.name;
        if (changed && !c.failed) {
            EXPECT_NE(now.hex, md5OfFile(paths[0])) << c.name;
            // Changed just now: not kept, so read again.
            const FileDigest next = dataFileDigest(paths[i]);
            if (changedJustNow(paths[i]))
                EXPECT_TRUE(next.read) << c.name;
            EXPECT_EQ(next.hex, now.hex) << c.name;
        }
    }
}

// A file changed within the settle time is read at every request, and a path
// that names no regular file answers as MD5Digest::HashFile does.
TEST(FileDigests, FreshFilesAreReadEveryTimeAndOddPathsAnswerAsTheDigestDoes)
{
    ScratchDir dir;
    const std::string fresh = dir.file("fresh.txt");
    // Written right before each look; an attempt the machine stalled for
    // longer than the settle time proves nothing and is made again.
    int proved = 0;
    for (int attempt = 0; attempt < 50 && proved < 3; ++attempt) {
        filetest::writeFile(fresh, "just written " + std::to_string(attempt));
        const FileDigest first = dataFileDigest(fresh);
        const FileDigest second = dataFileDigest(fresh);
        EXPECT_EQ(first.hex, md5OfFile(fresh));
        EXPECT_EQ(second.hex, first.hex);
        if (!changedJustNow(fresh))
            continue;
        EXPECT_TRUE(first.read);
        EXPECT_TRUE(second.read);
        ++proved;
    }
    EXPECT_EQ(proved, 3);
    const FileDigest missing = dataFileDigest(dir.file("missing.txt"));
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.hex, "");
    const FileDigest folder = dataFileDigest(dir.path.string());
    EXPECT_FALSE(folder.failed);
    EXPECT_EQ(folder.hex, md5OfFile(dir.path.string()));
}

namespace {

// The files of a data folder, settled, and their digests read by one store
// that saves them, as a start does.
struct KeptFolder
{
    ScratchDir data;
    ScratchDir cache;
    std::vector<std::string> paths;
    std::string file;

    explicit KeptFolder(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            paths.push_back(data.file("file" + std::to_string(i) + ".txt"));
            filetest::writeFile(paths.back(), "settled content of this file");
        }
        file = cache.file(kKeptFileDigestsName);
    }
    void readAndSave()
    {
        KeptFileDigests store;
        for (const std::string& path : paths)
            store.digestOf(path);
        store.save(file, data.path.string());
    }
};

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string signedFile(std::string body)
{
    SHA512Digest sha;
    sha.Update(body.data(), body.size());
    unsigned char sum[64];
    sha.Final(sum);
    return body + std::string(reinterpret_cast<const char*>(sum), 64);
}

} // namespace

// A later start (another store) answers from the kept file for the files that
// are unchanged and reads every other one; it writes the file again only
// when something changed, and never where there is no folder.
TEST(FileDigests, KeptDigestsReachTheNextStartOnlyForUnchangedFiles)
{
    KeptFolder folder(4);
    ASSERT_TRUE(waitUntilSettled(folder.paths));
    folder.readAndSave();
    ASSERT_NE(inodeOf(folder.file), 0u);

    {
        // Nothing changed: all answered from the file, which stays as it is.
        const ino_t before = inodeOf(folder.file);
        KeptFileDigests store;
        store.load(folder.file, folder.data.path.string());
        for (const std::string& path : folder.paths) {
            const FileDigest digest = store.digestOf(path);
            EXPECT_FALSE(digest.read) << path;
            EXPECT_EQ(digest.hex, md5OfFile(path)) << path;
        }
        store.save(folder.file, folder.data.path.string());
        EXPECT_EQ(inodeOf(folder.file), before);
    }
    {
        // Kept for another data folder: every file is read.
        KeptFileDigests store;
        store.load(folder.file, folder.data.path.string() + "/other");
        for (const std::string& path : folder.paths)
            EXPECT_TRUE(store.digestOf(path).read) << path;
    }

    // Changed between the starts: rewritten in place with its size and
    // modification time, replaced by a file of the same size and time, grown,
    // removed.
    const timespec old = modificationTime(folder.paths[0]);
    filetest::writeFile(folder.paths[0], "SETTLED CONTENT OF THIS FILE");
    setModificationTime(folder.paths[0], old);
    const std::string spare = folder.data.file("spare.txt");
    filetest::writeFile(spare, "settled content of this filE");
    setModificationTime(spare, modificationTime(folder.paths[1]));
    ASSERT_EQ(std::rename(spare.c_str(), folder.paths[1].c_str()), 0);
    filetest::writeFile(folder.paths[2], "longer content now");
    std::remove(folder.paths[3].c_str());
    {
        KeptFileDigests store;
        store.load(folder.file, folder.data.path.string());
        for (size_t i = 0; i < folder.paths.size(); ++i) {
            const FileDigest digest = store.digestOf(folder.paths[i]);
            EXPECT_TRUE(digest.read) << i;
            EXPECT_EQ(digest.failed, i == 3) << i;
            EXPECT_EQ(digest.hex, md5OfFile(folder.paths[i])) << i;
        }
        // Written anew (the changed files are too fresh to be kept).
        const ino_t before = inodeOf(folder.file);
        store.save(folder.file, folder.data.path.string());
        EXPECT_NE(inodeOf(folder.file), before);
    }

    // No folder: nothing is written, and nothing is left under another name.
    KeptFileDigests store;
    for (const std::string& path : folder.paths)
        store.digestOf(path);
    const std::string nowhere = folder.cache.file("missing/" + std::string(kKeptFileDigestsName));
    store.save(nowhere, folder.data.path.string());
    EXPECT_FALSE(std::filesystem::exists(folder.cache.file("missing")));
}

// A kept file that is not what a save writes is refused, and every file is
// read and given its own digest; a pipe or a link in its place is not waited
// on or followed.
TEST(FileDigests, AKeptFileThatFailsItsChecksIsRefusedAndEveryFileIsRead)
{
    KeptFolder folder(2);
    ASSERT_TRUE(waitUntilSettled(folder.paths));
    folder.readAndSave();
    const std::string good = filetest::readFile(folder.file);
    ASSERT_GT(good.size(), 64u + 20u);
    const std::string body = good.substr(0, good.size() - 64);
    const size_t countAt = 8 + 4;
    auto withCount = [&](uint32_t count) {
        std::string b = body;
        for (int i = 0; i < 4; ++i)
            b[countAt + i] = char(count >> (8 * i));
        return signedFile(b);
    };
    std::string badDigit = body;
    badDigit[body.size() - 1] = 'g'; // the last entry's last hex digit
    std::string otherVersion = body;
    otherVersion[8] = char(2);
    struct Case
    {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"other magic", "XXXXXXXX" + good.substr(8)},
        {"cut short", good.substr(0, good.size() - 10)},
        {"a changed byte", [&] { std::string b = good; b[good.size() / 2] ^= 1; return b; }()},
        {"more entries than it holds", withCount(3)},
        {"fewer entries than it holds", withCount(1)},
        {"a count past the bound", withCount(uint32_t(kMaxKeptFileDigests + 1))},
        {"a digest that is no hex text", signedFile(badDigit)},
        {"another format version", signedFile(otherVersion)},
        {"trailing bytes", signedFile(body + "x")},
    };
    for (const Case& c : cases) {
        filetest::writeFile(folder.file, c.content);
        KeptFileDigests store;
        store.load(folder.file, folder.data.path.string());
        for (const std::string& path : folder.paths) {
            const FileDigest digest = store.digestOf(path);
            EXPECT_TRUE(digest.read) << c.name;
            EXPECT_EQ(digest.hex, md5OfFile(path)) << c.name;
        }
    }

    // A pipe: not waited on.
    std::remove(folder.file.c_str());
    ASSERT_EQ(::mkfifo(folder.file.c_str(), 0600), 0);
    {
        KeptFileDigests store;
        store.load(folder.file, folder.data.path.string());
        EXPECT_TRUE(store.digestOf(folder.paths[0]).read);
    }
    // A link to a good file: not followed.
    std::remove(folder.file.c_str());
    const std::string elsewhere = folder.cache.file("elsewhere.bin");
    filetest::writeFile(elsewhere, good);
    std::filesystem::create_symlink(elsewhere, folder.file);
    {
        KeptFileDigests store;
        store.load(folder.file, folder.data.path.string());
        EXPECT_TRUE(store.digestOf(folder.paths[0]).read);
        // A save replaces the link itself; what it led to stays.
        store.digestOf(folder.paths[1]);
        store.save(folder.file, folder.data.path.string());
        EXPECT_FALSE(std::filesystem::is_symlink(folder.file));
        EXPECT_EQ(filetest::readFile(elsewhere), good);
    }
    // The good file again: its digests are used.
    std::remove(folder.file.c_str());
    filetest::writeFile(folder.file, good);
    KeptFileDigests store;
    store.load(folder.file, folder.data.path.string());
    EXPECT_FALSE(store.digestOf(folder.paths[0]).read);
}
