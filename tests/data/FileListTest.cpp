/*
 * Checks the list of file hashes that a server sends to a joining client, and what the client does
 * with it. server_WriteFileList turns the server's hashes into a bit stream; client_RecdFileList
 * reads it, fills the client's maps and names the files to request. RemoveFilesNotInList then
 * moves mod files that the list lacks into a backup folder. That last step needs a list that was
 * read to its end, and leaves the folder alone after a failed read. Unusual and broken lists are
 * built by hand with writeRawEntry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "ConsoleCapture.h"
#include "FileFixtures.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"

namespace fs = std::filesystem;

namespace {
// The listed names as the join keeps them for every mod folder.
std::unordered_set<std::string> keepOf(const std::vector<std::string>& listed)
{
    return std::unordered_set<std::string>(listed.begin(), listed.end());
}


// Takes a copy, so the caller's list keeps its order. Used to compare lists without depending on
// the order in which the entries were written.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// One entry of the list: a 16-bit name length, the name's bytes without a terminator, then the
// 32-bit hash. The caller writes the 16-bit entry count first, and may choose one that does not
// fit what follows.
void writeRawEntry(CBitStream& bs, const std::string& name, u32 hash)
{
    bs.write_u16(u16(name.size()));
    for (char c : name)
        bs.write_u8(u8(c));
    bs.write_u32(hash);
}

// A data folder "Base" beside "Mods" and "old", entered as at game time.
class FileListTest : public testing::Test
{
protected:
    // Base has to exist before it can be entered, so cwd is a pointer filled in here and not a
    // member initialised up front. The folder old is not created, so a move into it has to make
    // it.
    FileListTest()
    {
        fs::create_directories(dir.path / "Base");
        fs::create_directories(dir.path / "Mods");
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path / "Base");
    }
    // Goes back to the former working directory while dir still exists.
    ~FileListTest() override { cwd.reset(); }

    // Reads what the server wrote into a fresh client cache.
    bool receive(CBitStream& bs, CContentCache& client, std::vector<std::string>& toRequest,
                 std::vector<std::string>& listed)
    {
        // The stream was just written, so it is rewound to let the reader start at the entry
        // count.
        bs.ResetBitIndex();
        return client_RecdFileList(client, bs, toRequest, listed);
    }

    ScratchDir dir;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    ConsoleCapture console;
};

} // namespace

TEST_F(FileListTest, ListRoundTripRequestsWhatDiffers)
{
    filetest::writeFile("Scripts/a.as", "void main() {}");
    CContentCache server;
    server.RecordFileHash("Scripts/a.as");
    // These three have no file on disk. Their recorded hashes are sent as they stand, while the
    // script is hashed anew.
    server.fileHashes["../Mods/m/knight.png"] = 11;
    server.fileHashes["../Mods/m/same.cfg"] = 22;
    server.fileHashes["../Mods/m/changed.cfg"] = 33;
    const u32 scriptHash = server.fileHashes["Scripts/a.as"];

    // The script changes after it was recorded: it is listed with its current content's hash.
    filetest::writeFile("Scripts/a.as", "void main() { print(1); }");
    CBitStream bs;
    server_WriteFileList(server, bs);

    CContentCache client;
    // Only same.cfg agrees, 22 on both sides. changed.cfg differs, 33 against 34, knight.png is
    // unknown to the client, and the script has the hash from before the edit, so three of the
    // four files are requested.
    client.fileHashes["../Mods/m/same.cfg"] = 22;
    client.fileHashes["../Mods/m/changed.cfg"] = 34;
    client.fileHashes["Scripts/a.as"] = scriptHash;
    std::vector<std::string> toRequest, listed;
    ASSERT_TRUE(receive(bs, client, toRequest, listed));

    EXPECT_EQ(sorted(listed), (std::vector<std::string>{"../Mods/m/changed.cfg", "../Mods/m/knight.png",
                                                        "../Mods/m/same.cfg", "Scripts/a.as"}));
    EXPECT_EQ(sorted(toRequest),
              (std::vector<std::string>{"../Mods/m/changed.cfg", "../Mods/m/knight.png", "Scripts/a.as"}));
    EXPECT_EQ(client.requestedFiles.size(), 3u);
    EXPECT_EQ(client.serverFileHashes.at("../Mods/m/knight.png"), 11u);
    EXPECT_EQ(client.serverFileHashes.at("Scripts/a.as"), FileContentHash("Scripts/a.as"));
    EXPECT_NE(client.serverFileHashes.at("Scripts/a.as"), scriptHash);
}

TEST_F(FileListTest, UnreadableScriptIsListedWithHashZero)
{
    CContentCache server;
    // Recorded but never written to disk. Scripts are hashed again when the list is written, so 0
    // goes out and not 1234.
    server.fileHashes["Scripts/gone.as"] = 1234;
    CBitStream bs;
    server_WriteFileList(server, bs);
    CContentCache client;
    std::vector<std::string> toRequest, listed;
    ASSERT_TRUE(receive(bs, client, toRequest, listed));
    EXPECT_EQ(client.serverFileHashes.at("Scripts/gone.as"), 0u);
}

TEST_F(FileListTest, AtMost8192Files)
{
    CContentCache server;
    // Exactly the limit: f0.png to f8191.png all go out.
    for (u32 i = 0; i < 8192; ++i)
        server.fileHashes["f" + std::to_string(i) + ".png"] = i;
    CBitStream full;
    server_WriteFileList(server, full);
    CContentCache client;
    std::vector<std::string> toRequest, listed;
    ASSERT_TRUE(receive(full, client, toRequest, listed));
    EXPECT_EQ(listed.size(), 8192u);

    server.fileHashes["one-more.png"] = 1;
    CBitStream none;
    server_WriteFileList(server, none);
    // With one file over the limit nothing is written, not even the count, instead of a shortened
    // list.
    EXPECT_EQ(none.getBitsUsed(), 0u);
    EXPECT_EQ(console.count(" ---- TOO MUCH FILES TO SEND ---- "), 1u);
}

TEST_F(FileListTest, ReaderEdgeCases)
{
    CBitStream twice;
    // The count fits the three entries, but one name is repeated and one is empty. Both are
    // accepted: listed keeps the repeat, toRequest has the name once, and the later hash, 2, wins.
    twice.write_u16(3);
    writeRawEntry(twice, "a.png", 1);
    writeRawEntry(twice, "a.png", 2);
    writeRawEntry(twice, "", 3);
    CContentCache client;
    std::vector<std::string> toRequest, listed;
    ASSERT_TRUE(receive(twice, client, toRequest, listed));
    EXPECT_EQ(listed, (std::vector<std::string>{"a.png", "a.png", ""}));
    EXPECT_EQ(toRequest, (std::vector<std::string>{"a.png", ""}));
    EXPECT_EQ(client.serverFileHashes.at("a.png"), 2u);

    CBitStream empty;
    toRequest.clear();
    listed.clear();
    // A stream without even a count is a failed read, unlike a list with a count of 0.
    EXPECT_FALSE(receive(empty, client, toRequest, listed));

    CBitStream cut;
    cut.write_u16(2);
    writeRawEntry(cut, "b.png", 5);
    cut.write_u16(40); // a name longer than what follows
    cut.write_u8('x');
    listed.clear();
    EXPECT_FALSE(receive(cut, client, toRequest, listed));
    // b.png was complete before the break and stays in listed, so the return value, not the list,
    // tells whether the read succeeded.
    EXPECT_EQ(listed, std::vector<std::string>{"b.png"});
    // The same client has read a whole list above; the failed one must leave the flag false.
    EXPECT_FALSE(client.fileListComplete);
}

TEST_F(FileListTest, UnsafeNamesFailTheList)
{
    // These names climb upwards with either kind of slash, start at a root or a drive, or lead up
    // to a folder other than Mods.
    for (const char* name : {"../../etc/passwd", "/etc/passwd", "\\server\\share", "C:/x.png", "../Mods/../x.png",
                             "a/../../b.png", "../Mods/m/..\\..\\x", "../Base/a.png"})
    {
        CBitStream bs;
        bs.write_u16(1);
        // Count, length and hash are well formed, so only the name can make the read fail.
        writeRawEntry(bs, name, 1);
        CContentCache client;
        std::vector<std::string> toRequest, listed;
        EXPECT_FALSE(receive(bs, client, toRequest, listed)) << name;
        EXPECT_TRUE(toRequest.empty()) << name;
        EXPECT_FALSE(client.fileListComplete) << name;
    }
    // Two dots inside a name are no step upwards, blanks are allowed, and the empty name passes as
    // it does in the reader test above.
    for (const char* name : {"Scripts/a.as", "../Mods/m/sub dir/a b.png", "a..b.png", ""})
        EXPECT_TRUE(isSafeListedName(name)) << name;
}

TEST_F(FileListTest, UnlistedModFilesMoveToTheBackupFolder)
{
    filetest::writeFile("../Mods/m/keep.png", "keep");
    filetest::writeFile("../Mods/m/sub dir/a b.png", "spaced");
    filetest::writeFile("../Mods/m/junk.cfg", "junk 1");
    filetest::writeFile("../Mods/other/untouched.cfg", "other mod");

    CContentCache client;
    CBitStream bs;
    bs.write_u16(1);
    // The hash plays no part in the move: a file is kept for its name alone.
    writeRawEntry(bs, "../Mods/m/keep.png", 1);
    std::vector<std::string> toRequest, listed;
    ASSERT_TRUE(receive(bs, client, toRequest, listed));

    testing::internal::CaptureStdout();
    RemoveFilesNotInList(client, "../Mods/m", keepOf(listed));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MOVING UNUSED FILE:\n../Mods/m/junk.cfg to ../old/Mods/m/junk.cfg"), std::string::npos) << out;

    EXPECT_EQ(filetest::readFile("../Mods/m/keep.png"), "keep");
    EXPECT_FALSE(fs::exists("../Mods/m/junk.cfg"));
    EXPECT_FALSE(fs::exists("../Mods/m/sub dir/a b.png"));
    EXPECT_EQ(filetest::readFile("../old/Mods/m/junk.cfg"), "junk 1");
    // Blanks are dropped from the folder part of the backup path, so sub dir becomes subdir, while
    // the file name keeps its own.
    EXPECT_EQ(filetest::readFile("../old/Mods/m/subdir/a b.png"), "spaced");
    EXPECT_TRUE(fs::exists("../Mods/other/untouched.cfg"));

    // A second unlisted file of the same name never replaces the first backup.
    filetest::writeFile("../Mods/m/junk.cfg", "junk 2");
    testing::internal::CaptureStdout();
    // The same folder with a trailing slash, which must make no difference.
    RemoveFilesNotInList(client, "../Mods/m/", keepOf(listed));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(filetest::readFile("../old/Mods/m/junk.cfg"), "junk 1");
    // The plain backup name is taken, so the second file gets the suffix .1.
    EXPECT_EQ(filetest::readFile("../old/Mods/m/junk.cfg.1"), "junk 2");
}

TEST_F(FileListTest, NothingMovesAfterAFailedListOrOutsideTheModFolders)
{
    filetest::writeFile("../Mods/m/junk.cfg", "junk");
    filetest::writeFile("../outside/secret.cfg", "secret");
    filetest::writeFile("Entities/knight.cfg", "base");
    // Both links lead to the same folder outside Mods. The first looks like a mod folder itself,
    // the second lies inside a real one.
    fs::create_directory_symlink(dir.path / "outside", dir.path / "Mods" / "linked");
    fs::create_directory_symlink(dir.path / "outside", dir.path / "Mods" / "m" / "inner");

    CContentCache client;
    std::vector<std::string> listed;
    // No list read yet, and then a list cut short: nothing is removed.
    RemoveFilesNotInList(client, "../Mods/m", keepOf(listed));
    CBitStream cut;
    cut.write_u16(5);
    std::vector<std::string> toRequest;
    EXPECT_FALSE(client_RecdFileList(client, cut, toRequest, listed));
    RemoveFilesNotInList(client, "../Mods/m", keepOf(listed));
    EXPECT_TRUE(fs::exists("../Mods/m/junk.cfg"));

    CBitStream good;
    // A count of 0 is a whole, valid list. From here on moves are allowed and nothing is on the
    // keep list, so the files below stay only if the folder itself is refused.
    good.write_u16(0);
    good.ResetBitIndex();
    ASSERT_TRUE(client_RecdFileList(client, good, toRequest, listed));
    testing::internal::CaptureStdout();
    for (const char* folder : {"../Mods/../Base", "../Mods/", "../Base", "Entities", "/tmp", "../Mods/C:x",
                               "../Mods/linked"})
        RemoveFilesNotInList(client, folder, keepOf(listed));
    EXPECT_TRUE(fs::exists("Entities/knight.cfg"));
    EXPECT_TRUE(fs::exists("../outside/secret.cfg"));
    EXPECT_TRUE(fs::exists("../Mods/m/junk.cfg"));

    // Inside a real mod folder a link to elsewhere is neither followed nor moved.
    RemoveFilesNotInList(client, "../Mods/m", keepOf(listed));
    testing::internal::GetCapturedStdout();
    // junk.cfg moves now, which shows that the calls above were refused for their folders and not
    // for the list.
    EXPECT_FALSE(fs::exists("../Mods/m/junk.cfg"));
    EXPECT_TRUE(fs::exists("../outside/secret.cfg"));
    EXPECT_TRUE(fs::is_symlink("../Mods/m/inner"));
}
