// Mod files end to end: our client binary, lacking a mod file our server
// uses, downloads it in fragments during the join, writes it under its mods
// folder, joins again and plays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/FreePort.h"
#include "data/BitStream.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"
#include "support/PatternBytes.h"

namespace file_transfer_e2e_test {

using namespace orvtest;

namespace {

// Holds the folders and the port for one server and client pair but starts neither process; each
// test launches them itself. Declare it before the OrvProcess objects that run in its folders, so
// that those are destroyed first.
struct ModdedServer
{
    TempDir serverDir;
    TempDir clientDir;
    int port = 0;

    // A server with the mod "testmod" holding the given files (path below the mod -> bytes).
    explicit ModdedServer(const std::vector<std::pair<std::string, std::string>>& files, const std::string& config)
    {
        prepareServerDir(serverDir.path());
        prepareServerDir(clientDir.path());
        for (const auto& [path, bytes] : files) {
            // A path such as Sounds/tone.ogg becomes Mods/testmod/Sounds/tone.ogg. Its parent
            // folder has to be created before the write, since the mod folders are made here as
            // needed.
            const std::string full = serverDir.file("Mods/testmod/" + path);
            std::filesystem::create_directories(std::filesystem::path(full).parent_path());
            writeFile(full, bytes);
        }
        // Only the server's folder gets the mod files and this list. The client's folder stays as
        // prepared, which is what leaves it with something to download.
        writeFile(serverDir.file("mods.cfg"), "testmod = tester:testmod\n");
        writeFile(serverDir.file("autoconfig.cfg"), config);
        port = freePort();
    }
};

// Counts matching lines, not occurrences: a line that holds the text twice adds one.
size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const auto& line : lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

TEST(FileTransferE2E, AClientMissingAModFileDownloadsItInFragmentsJoinsAgainAndPlays)
{
    // 70000 bytes against the configured chunk size of 16384 make four full chunks (65536) and
    // 4464 bytes over, so the file cannot travel as a single fragment.
    const std::string sound = patternBytes(70000, 7);
    // The zero-length file is a case of its own. It is a named std::string because both pairs in
    // the loop below must have the same type; a bare literal there would not compile.
    const std::string empty;
    ModdedServer game({{"Sounds/tone.ogg", sound}, {"Sounds/silence.ogg", empty}}, "n_file_chunk_size = 16384\n");
    OrvProcess server(game.serverDir.path(), {"port", std::to_string(game.port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    // A server with a mod loaded reports itself modded.
    const auto serverLines = server.outputLines();
    // The line count stands for "not found", and std::min keeps the first match. If the checking
    // line is missing, the first comparison below fails, because banner can be no larger than the
    // count; if only the banner is missing, the second one fails.
    size_t checking = serverLines.size(), banner = serverLines.size();
    for (size_t i = 0; i < serverLines.size(); ++i) {
        if (serverLines[i].find("Checking is server modded...") != std::string::npos)
            checking = std::min(checking, i);
        if (serverLines[i].find("**** This is a modded server ****") != std::string::npos)
            banner = std::min(banner, i);
    }
    EXPECT_LT(checking, banner) << server.output();
    EXPECT_LT(banner, serverLines.size()) << server.output();

    OrvProcess client(game.clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(client.waitForLine("DOWNLOADS COMPLETE - RECONNECTING...")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    EXPECT_TRUE(server.waitForLine("SENDING 2 FILES")) << server.output();

    // Taken after the second join, so the counts cover both connections: a file downloaded again
    // on the way back in would show as 2.
    const auto lines = client.outputLines();
    EXPECT_EQ(countLines(lines, "File download complete: ../Mods/testmod/Sounds/tone.ogg"), 1u) << client.output();
    EXPECT_EQ(countLines(lines, "File download complete: ../Mods/testmod/Sounds/silence.ogg"), 1u) << client.output();
    // The second join finds no mod file missing: it waits for scripts only.
    EXPECT_EQ(countLines(lines, "Waiting for files..."), 1u) << client.output();
    EXPECT_EQ(countLines(lines, "Waiting for scripts..."), 1u) << client.output();

    for (const auto& [name, bytes] : {std::pair{"tone.ogg", sound}, std::pair{"silence.ogg", empty}}) {
        const std::string written = game.clientDir.file(std::string("Mods/testmod/Sounds/") + name);
        const auto read = readFile(written);
        ASSERT_TRUE(read.has_value()) << written;
        // The comparison sits inside EXPECT_TRUE so that a mismatch reports the two sizes instead
        // of dumping 70000 bytes.
        EXPECT_TRUE(*read == bytes) << name << ": " << read->size() << " bytes, expected " << bytes.size();
        struct stat st {};
        // lstat does not follow links, so a symbolic link at this path would fail the regular file
        // check even if its target had the right bytes.
        ASSERT_EQ(::lstat(written.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits. The file must be readable and writable by its owner and have no other bit set.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    // No temporary file is left beside them.
    EXPECT_EQ(listDir(game.clientDir.file("Mods/testmod/Sounds")),
              (std::vector<std::string>{"silence.ogg", "tone.ogg"}));

    client.interrupt();
    EXPECT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}

TEST(FileTransferE2E, FileRequestsAreHonouredOnlyAfterTheFileListAndOnlyForListedNames)
{
    const std::string sound = patternBytes(5000, 3);
    ModdedServer game({{"Sounds/tone.ogg", sound}}, "");
    OrvProcess server(game.serverDir.path(), {"port", std::to_string(game.port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));
    // Builds a request: packet id 150, the file name, then a tag byte. The tag 9 is arbitrary to
    // the test, which expects the same value back in the fragment.
    auto request = [](const std::string& name) {
        CBitStream packet;
        packet.write_u8(150);
        packet.write_string(name);
        packet.write_u8(9);
        return packet;
    };

    // Before the join: refused, nothing sent.
    ProtocolClient early;
    ASSERT_TRUE(early.connect(game.port));
    auto first = early.waitFor(1);
    ASSERT_TRUE(first.has_value());
    u32 key = 0;
    // The key is read only to reach the flag behind it. The compression setting has to be stored
    // in the client before it sends its request.
    ASSERT_TRUE(first->saferead_u32(key) && first->saferead_bool(early.compression));
    early.send(request("../Mods/testmod/Sounds/tone.ogg"));
    // Waiting for the refusal first means the two seconds of silence checked next begin after the
    // server has handled the request.
    ASSERT_TRUE(server.waitForLine("File request from a peer that has not joined; refused")) << server.output();
    EXPECT_FALSE(early.waitFor(151, std::chrono::seconds(2)).has_value());

    // After the file list: names the server never listed are refused, a listed one is sent.
    ProtocolClient joining;
    ASSERT_TRUE(joining.connect(game.port));
    ASSERT_TRUE(joining.joinUntil(JoinStep::ResourcesSent, build)) << server.output();
    // This name starts inside the mod but resolves to the autoconfig.cfg that ModdedServer wrote,
    // so the file exists and the refusal cannot come from a missing one.
    joining.send(request("../Mods/testmod/../../autoconfig.cfg"));
    joining.send(request("../Mods/testmod/Sounds/other.ogg"));
    // Both refusals must appear before the listed name is requested on the same connection, which
    // also shows that a refused request does not cost the peer its later ones.
    ASSERT_TRUE(server.waitForLines("File request for a file the server does not list; refused", 2)) << server.output();
    joining.send(request("../Mods/testmod/Sounds/tone.ogg"));
    auto fragment = joining.waitFor(151);
    ASSERT_TRUE(fragment.has_value()) << server.output();
    std::string name;
    // offset and index start at 1 because the expected value is 0; the zeros checked below can
    // then only come from the packet.
    u32 offset = 1, size = 0, index = 1, count = 0, length = 0;
    u8 tag = 0;
    // The reads follow the packet's field order, and && stops at the first one that fails. size is
    // that of the whole file and length that of this fragment; both are 5000 here because one
    // fragment carries everything.
    ASSERT_TRUE(fragment->saferead_string(name) && fragment->saferead_u32(offset) && fragment->saferead_u32(size) &&
                fragment->saferead_u32(index) && fragment->saferead_u32(count) && fragment->saferead_u8(tag) &&
                fragment->saferead_u32(length));
    EXPECT_EQ(name, "../Mods/testmod/Sounds/tone.ogg");
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(tag, 9);
    EXPECT_EQ(length, 5000u);

    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}


// More files than the server sends a peer at once: a mod of a hundred small
// files and one of a thousand. The server keeps its bound on the files on
// their way to the peer and sends the next as each goes out; the client gets
// every one, joins again and plays.
TEST(FileTransferE2E, AClientLackingElevenHundredModFilesGetsEveryOneAndPlays)
{
    TempDir serverDir, clientDir;
    prepareServerDir(serverDir.path());
    prepareServerDir(clientDir.path());
    std::vector<std::pair<std::string, std::string>> files;
    // Each file's content starts with its mod and number, so no two are alike and bytes stored
    // under a wrong name would be noticed. The pattern's length runs from 0 to 96 and wraps: n97
    // gets an empty pattern again and holds just its prefix.
    for (const auto& [mod, count] : {std::pair<std::string, int>{"hundred", 100}, {"thousand", 1000}})
        for (int i = 0; i < count; ++i)
            files.push_back({mod + "/Sounds/n" + std::to_string(i) + ".ogg",
                             mod + " " + std::to_string(i) + " " + patternBytes(size_t(i % 97), unsigned(i))});
    for (const auto& [path, bytes] : files) {
        const std::string full = serverDir.file("Mods/" + path);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        writeFile(full, bytes);
    }
    writeFile(serverDir.file("mods.cfg"), "hundred = tester:hundred\nthousand = tester:thousand\n");
    const int port = freePort();
    OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();

    OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(client.waitForLine("DOWNLOADS COMPLETE - RECONNECTING...")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    // Joining alone is not enough: the server must also report a spawned character before the
    // client's output is examined.
    ASSERT_TRUE(server.waitForLine("spawned as character of team")) << server.output();

    const auto lines = client.outputLines();
    EXPECT_EQ(countLines(lines, "File download complete: "), files.size()) << client.output();
    EXPECT_EQ(countLines(lines, "Cancelled file downloads"), 0u) << client.output();
    // The second join finds no mod file missing.
    EXPECT_EQ(countLines(lines, "Waiting for files..."), 1u) << client.output();
    // Matches are tallied and compared once, so a broken transfer gives one failure instead of up
    // to 1100. A file that is absent yields no value, which compares unequal even to short
    // contents.
    size_t same = 0;
    for (const auto& [path, bytes] : files)
        same += readFile(clientDir.file("Mods/" + path)) == bytes ? 1 : 0;
    EXPECT_EQ(same, files.size());

    client.interrupt();
    EXPECT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}

} // namespace file_transfer_e2e_test
