#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "data/FileDigests.h"
#include "data/Md5.h"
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
            // Changed just now: not kept, so read again each time.
            EXPECT_TRUE(dataFileDigest(paths[i]).read) << c.name;
        }
    }
}

// A file changed within the settle time is read at every request, and a path
// that names no regular file answers as MD5Digest::HashFile does.
TEST(FileDigests, FreshFilesAreReadEveryTimeAndOddPathsAnswerAsTheDigestDoes)
{
    ScratchDir dir;
    const std::string fresh = dir.file("fresh.txt");
    filetest::writeFile(fresh, "just written");
    for (int i = 0; i < 3; ++i) {
        const FileDigest digest = dataFileDigest(fresh);
        EXPECT_TRUE(digest.read);
        EXPECT_EQ(digest.hex, md5OfFile(fresh));
    }
    const FileDigest missing = dataFileDigest(dir.file("missing.txt"));
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.hex, "");
    const FileDigest folder = dataFileDigest(dir.path.string());
    EXPECT_FALSE(folder.failed);
    EXPECT_EQ(folder.hex, md5OfFile(dir.path.string()));
}
