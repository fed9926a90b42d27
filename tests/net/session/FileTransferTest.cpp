// The file transfer on its own: a sender's fragments (captured instead of
// sent) are fed to a receiver; what the receiver writes, refuses and reports.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "net/session/FileTransfer.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "support/CapturingConsole.h"
#include "support/OrvProcess.h"
#include "support/PatternBytes.h"

using namespace orvtest;

namespace {

// One fragment as the tests see it, with its fields in the order they travel in the packet. Tests
// fill it by position, so {name, 0, 4, 0, 1, 0, "abcd"} is offset 0, size 4, index 0, count 1, tag
// 0; moving a field would silently change every such line.
struct Fragment
{
    std::string name;
    u32 offset = 0, size = 0, index = 0, count = 0;
    u8 tag = 0;
    std::string bytes;
};

// Builds what client_RecdFragment is handed: the stream from the name onward, without the type
// byte that readFragment takes off the sender's packets first. The order of the writes has to
// match the order of the reads there.
CBitStream fragmentPacket(const Fragment& f, const u32* lengthOverride = nullptr)
{
    CBitStream packet;
    packet.write_string(f.name);
    packet.write_u32(f.offset);
    packet.write_u32(f.size);
    packet.write_u32(f.index);
    packet.write_u32(f.count);
    packet.write_u8(f.tag);
    // The override lets the length field disagree with the bytes that follow, for instance 100
    // claimed with 10 present.
    const u32 length = lengthOverride ? *lengthOverride : static_cast<u32>(f.bytes.size());
    packet.write_u32(length);
    // The bit index is moved past the copied bytes by hand, and it counts bits: 10 bytes move it
    // by 80. An empty file's fragment has no bytes and ends at its length field.
    if (!f.bytes.empty()) {
        packet.putBytes(f.bytes.data(), static_cast<u32>(f.bytes.size()));
        packet.SetBitIndex(packet.getBitIndex() + static_cast<u32>(f.bytes.size()) * 8);
    }
    // Rewound so that the receiver starts reading at the name.
    packet.ResetBitIndex();
    return packet;
}

// Takes the stream by value, so rewinding and reading here leave the caller's read position alone.
Fragment readFragment(CBitStream packet)
{
    packet.ResetBitIndex();
    Fragment f;
    u8 type = 0;
    u32 length = 0;
    EXPECT_TRUE(packet.saferead_u8(type));
    EXPECT_EQ(type, PACKET_FILE_FRAGMENT);
    // The chain stops at the first read that fails, and the fields after it keep their zeros.
    EXPECT_TRUE(packet.saferead_string(f.name) && packet.saferead_u32(f.offset) && packet.saferead_u32(f.size) &&
                packet.saferead_u32(f.index) && packet.saferead_u32(f.count) && packet.saferead_u8(f.tag) &&
                packet.saferead_u32(length));
    // The payload is taken straight from the buffer. Dividing the bit index by 8 gives its first
    // byte because the index stands on a byte boundary here.
    f.bytes.assign(reinterpret_cast<const char*>(packet.getBytes()) + packet.getBitIndex() / 8, length);
    return f;
}

// A server folder and a client folder, each with its data directory "Base"
// beside "Mods"; the sender's packets are collected, not sent.
struct Transfer : ::testing::Test
{
    TempDir dir;
    CapturingConsole console;
    CNet net;
    // These peers are never connected to an ENet host. The transfer tests use their addresses to
    // tell who a packet goes to or comes from.
    ENetPeer serverPeer{};
    ENetPeer otherPeer{};
    ENetPeer clientPeer{};
    // Holds a copy of every stream given to the send hook, with the peer it was meant for, in
    // sending order.
    std::vector<std::pair<_ENetPeer*, CBitStream>> sent;

    void SetUp() override
    {
        setConsole(&console);
        // The client gets no "Mods" folder: the receiver makes the folders it needs, and several
        // tests take a missing client/Mods/m as proof that nothing was written.
        std::filesystem::create_directories(dir.file("server/Base"));
        std::filesystem::create_directories(dir.file("server/Mods"));
        std::filesystem::create_directories(dir.file("client/Base"));
        // File names start with "../Mods/" and are resolved from this folder, so "../Mods/m/a.ogg"
        // is server/Mods/m/a.ogg. "Base" has to exist for the ".." to lead anywhere.
        net.fileTransfer->baseDir = dir.file("server/Base");
        net.fileTransfer->send = [this](CBitStream& stream, _ENetPeer* peer) { sent.emplace_back(peer, stream); };
    }
    void TearDown() override
    {
        // serverPeer is declared after net and so is destroyed before it. Clearing the pointer
        // keeps the session's destructor from finding a peer that is already gone.
        net.serverPeer = nullptr;
        setConsole(nullptr);
    }

    void serverFile(const std::string& below, const std::string& bytes)
    {
        const std::string full = dir.file("server/Mods/" + below);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        writeFile(full, bytes);
    }
    std::string clientPath(const std::string& below) const { return dir.file("client/Mods/" + below); }

    // The receiver: the same session as a client of serverPeer.
    CFileTransfer& receiver()
    {
        // One CFileTransfer plays both parts, and from here on its names resolve in the client
        // folder. A test that sends from the server folder has to do so before it calls this.
        net.serverPeer = &serverPeer;
        net.fileTransfer->baseDir = dir.file("client/Base");
        return *net.fileTransfer;
    }
    // Runs a whole send to clientPeer under tag 3 and returns its fragments in order.
    std::vector<Fragment> sendAll(const std::string& name, s32 chunk)
    {
        CFileTransfer& sender = *net.fileTransfer;
        sender.chunkSize = chunk;
        EXPECT_TRUE(sender.server_SendFile(name, 3, &clientPeer));
        // The job goes out over several ticks. The bound makes a sender that never finishes end in
        // a failed check instead of a hang.
        for (int tick = 0; tick < 100000 && sender.outgoingCount() > 0; ++tick)
            sender.Update();
        std::vector<Fragment> out;
        for (auto& [peer, stream] : sent) {
            EXPECT_EQ(peer, &clientPeer);
            out.push_back(readFragment(stream));
        }
        // Emptied so that a second call in the same test returns the second file's fragments
        // alone.
        sent.clear();
        return out;
    }
    // Looks for the text anywhere in any captured line, so a line printed early in a test still
    // counts later unless the test clears the console in between.
    bool printed(const std::string& text) const
    {
        for (const auto& line : console.texts())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST(FileTransferRules, PathsExtensionsAndCharacters)
{
    struct Case
    {
        std::string path;
        bool inside, sendable, plain;
    };
    // Each refused path fails exactly one of the three rules, so no rule covers for another. The
    // explicit length 17 keeps the zero byte and ".png" in the string; without it the path would
    // end at "a.sh". With it the extension counts as sendable, and just the character rule refuses
    // the name. Extensions are compared without regard to case, and a bare trailing dot is refused
    // too.
    const std::vector<Case> cases = {
        {"../Mods/a/b.png", true, true, true},
        {"../Mods/a/../../x", false, true, true},
        {"../Mods/D:x", false, true, true},
        {"../Mods/./x", false, true, true},
        {"Mods/a.png", false, true, true},
        {"../Mods/run.EXE", true, false, true},
        {"../Mods/run.sh", true, false, true},
        {"../Mods/run.", true, false, true},
        {"../Mods/run.Scr", true, false, true},
        {"../Mods/readme", true, true, true},
        {std::string("../Mods/a.sh\0.png", 17), true, true, false},
        {"../Mods/a\nb.png", true, true, false},
        {"../Mods/a\\b.png", true, true, false},
        {"../Mods/a//b.png", true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isInsideMods(c.path), c.inside) << c.path;
        EXPECT_EQ(hasSendableExtension(c.path), c.sendable) << c.path;
        EXPECT_EQ(hasPlainCharacters(c.path), c.plain) << c.path;
    }
}

TEST_F(Transfer, AFileGoesInFragmentsOfTheChunkAndArrivesWholeWithOwnerOnlyMode)
{
    // 70000 bytes in chunks of 32768 are two full fragments and a last one of 70000 - 65536 =
    // 4464.
    const std::string bytes = patternBytes(70000, 1);
    serverFile("m/Sounds/a.ogg", bytes);
    const auto fragments = sendAll("../Mods/m/Sounds/a.ogg", 32768);
    ASSERT_EQ(fragments.size(), 3u);
    const u32 lengths[] = {32768, 32768, 4464};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(fragments[i].index, i);
        EXPECT_EQ(fragments[i].count, 3u);
        EXPECT_EQ(fragments[i].size, 70000u);
        EXPECT_EQ(fragments[i].offset, i * 32768u);
        EXPECT_EQ(fragments[i].tag, 3);
        EXPECT_EQ(fragments[i].bytes.size(), lengths[i]);
    }
    CFileTransfer& in = receiver();
    // The request has to come first: fragments of a file that is not pending are refused.
    in.requestDownload("../Mods/m/Sounds/a.ogg");
    for (size_t i = 0; i < fragments.size(); ++i) {
        // Checked before each fragment goes in, the last included, so the target name may appear
        // only once the file is whole.
        EXPECT_FALSE(std::filesystem::exists(clientPath("m/Sounds/a.ogg"))) << "written before the last fragment";
        CBitStream packet = fragmentPacket(fragments[i]);
        EXPECT_TRUE(in.client_RecdFragment(packet, &serverPeer));
    }
    // A missing file reads as "?", which differs from the expected bytes, so the check fails with
    // a message.
    EXPECT_EQ(readFile(clientPath("m/Sounds/a.ogg")).value_or("?"), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(clientPath("m/Sounds/a.ogg").c_str(), &st), 0);
    // The mask drops the file type bits but keeps the set-id and sticky bits, so 0600 means that
    // none of those is set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(in.pending.empty());
    EXPECT_EQ(in.failedCount, 0u);
    EXPECT_TRUE(printed("File download complete: ../Mods/m/Sounds/a.ogg"));
    // The folder holds the finished file alone: the part file used while receiving is gone.
    EXPECT_EQ(listDir(clientPath("m/Sounds")), (std::vector<std::string>{"a.ogg"}));
}

TEST_F(Transfer, AFileThePlayerHadIsMovedToTheBackupFolderBeforeTheDownloadTakesItsPlace)
{
    const std::string servers = patternBytes(40000, 2);
    serverFile("m/Sounds/a.ogg", servers);
    // 40000 bytes in chunks of 16384 give three fragments, the last of 7232 bytes, so the player's
    // copy is looked at before each of three receipts.
    const auto fragments = sendAll("../Mods/m/Sounds/a.ogg", 16384);
    CFileTransfer& in = receiver();
    // The player's own copy, and a backup of an earlier join already there.
    const std::string players = patternBytes(900, 5);
    std::filesystem::create_directories(std::filesystem::path(clientPath("m/Sounds/a.ogg")).parent_path());
    writeFile(clientPath("m/Sounds/a.ogg"), players);
    std::filesystem::create_directories(dir.file("client/old/Mods/m/Sounds"));
    writeFile(dir.file("client/old/Mods/m/Sounds/a.ogg"), "earlier");
    in.requestDownload("../Mods/m/Sounds/a.ogg");
    for (const Fragment& fragment : fragments) {
        // The player's file stays until the last fragment is in.
        EXPECT_EQ(readFile(clientPath("m/Sounds/a.ogg")).value_or("?"), players);
        CBitStream packet = fragmentPacket(fragment);
        EXPECT_TRUE(in.client_RecdFragment(packet, &serverPeer));
    }
    EXPECT_EQ(readFile(clientPath("m/Sounds/a.ogg")).value_or("?"), servers);
    // The backup name was taken, so the player's copy gets ".1" added and the earlier backup keeps
    // its content.
    EXPECT_EQ(readFile(dir.file("client/old/Mods/m/Sounds/a.ogg.1")).value_or("?"), players);
    EXPECT_EQ(readFile(dir.file("client/old/Mods/m/Sounds/a.ogg")).value_or("?"), "earlier");
    EXPECT_EQ(in.failedCount, 0u);
    EXPECT_TRUE(printed("The server replaced 1 of your own mod files with its own; yours are kept below ../old/Mods/: "
                        "../Mods/m/Sounds/a.ogg"));
    EXPECT_TRUE(in.replacedFiles.empty()) << "said once";
}

TEST_F(Transfer, ALargeFileAndAnEmptyFileArriveWhole)
{
    // 16777217 is 512 * 32768 + 1, so the 513th fragment carries a single byte. A 32-bit float
    // cannot hold this number: a count worked out in float would come to 512 and lose that byte.
    const std::string large = patternBytes(16777217, 2);
    serverFile("m/big.ogg", large);
    serverFile("m/empty.ogg", "");
    const auto bigFragments = sendAll("../Mods/m/big.ogg", 32768);
    ASSERT_EQ(bigFragments.size(), 513u);
    EXPECT_EQ(bigFragments.back().bytes.size(), 1u);
    const auto emptyFragments = sendAll("../Mods/m/empty.ogg", 32768);
    // An empty file still travels as one fragment without bytes; that fragment is what makes the
    // receiver create the file.
    ASSERT_EQ(emptyFragments.size(), 1u);
    EXPECT_EQ(emptyFragments[0].count, 1u);
    EXPECT_TRUE(emptyFragments[0].bytes.empty());

    CFileTransfer& in = receiver();
    in.requestDownload("../Mods/m/big.ogg");
    in.requestDownload("../Mods/m/empty.ogg");
    for (const auto& f : bigFragments) {
        CBitStream packet = fragmentPacket(f);
        in.client_RecdFragment(packet, &serverPeer);
    }
    CBitStream packet = fragmentPacket(emptyFragments[0]);
    in.client_RecdFragment(packet, &serverPeer);
    const auto read = readFile(clientPath("m/big.ogg"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 16777217u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 16 MB strings.
    EXPECT_TRUE(*read == large);
    // The "?" for a missing file tells it apart from one that arrived empty.
    EXPECT_EQ(readFile(clientPath("m/empty.ogg")).value_or("?"), "");
    EXPECT_TRUE(in.pending.empty());
}

TEST_F(Transfer, FragmentsFromAnotherPeerOrOfFilesNotAskedForWriteNothing)
{
    CFileTransfer& in = receiver();
    in.requestDownload("../Mods/m/a.ogg");
    // Valid in itself: four bytes, the whole file, in one fragment. The sending peer is the sole
    // reason for refusing it.
    Fragment f{"../Mods/m/a.ogg", 0, 4, 0, 1, 0, "abcd"};
    CBitStream fromOther = fragmentPacket(f);
    // True is returned for refused fragments as well, so the result does not tell whether anything
    // was accepted; the tests look at the disk, the counts and the console for that.
    EXPECT_TRUE(in.client_RecdFragment(fromOther, &otherPeer));
    Fragment unasked{"../Mods/m/b.ogg", 0, 4, 0, 1, 0, "abcd"};
    CBitStream notAsked = fragmentPacket(unasked);
    EXPECT_TRUE(in.client_RecdFragment(notAsked, &serverPeer));
    EXPECT_FALSE(std::filesystem::exists(clientPath("m")));
    EXPECT_TRUE(printed("not our server"));
    EXPECT_TRUE(printed("not asked for"));
    // A stray packet from another peer does not use up the request; the real server can still
    // deliver the file.
    EXPECT_TRUE(in.isPending("../Mods/m/a.ogg"));
    // A session without a server connection takes no fragment either.
    net.serverPeer = nullptr;
    CBitStream again = fragmentPacket(f);
    in.client_RecdFragment(again, &serverPeer);
    EXPECT_FALSE(std::filesystem::exists(clientPath("m")));
}

// A hostile server repeats refused fragments as fast as it can send them:
// the client's console gets a few lines a second, each of bounded length.
TEST_F(Transfer, RefusedFragmentsRepeatedPrintFewLinesOfBoundedLength)
{
    CFileTransfer& in = receiver();
    // 60014 characters, far above the 400 allowed for a printed line below, so the receiver has to
    // shorten the name it prints.
    const std::string longName = "../Mods/m/" + std::string(60000, 'n') + ".ogg";
    const auto start = std::chrono::steady_clock::now();
    // Each round brings three kinds of refusal: a file not asked for, a wrong peer, and a packet
    // that ends after its name.
    for (int i = 0; i < 500; ++i) {
        Fragment unasked{longName, 0, 4, 0, 1, 0, "abcd"};
        CBitStream notAsked = fragmentPacket(unasked);
        EXPECT_TRUE(in.client_RecdFragment(notAsked, &serverPeer));
        CBitStream fromOther = fragmentPacket(unasked);
        EXPECT_TRUE(in.client_RecdFragment(fromOther, &otherPeer));
        CBitStream shortOne;
        shortOne.write_string("x");
        shortOne.ResetBitIndex();
        EXPECT_TRUE(in.client_RecdFragment(shortOne, &serverPeer));
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> lines = console.texts();
    EXPECT_TRUE(printed("not asked for"));
    // 1,500 refusals: a few lines a second at most, however long they took.
    EXPECT_LE(lines.size(), 6u * (size_t(seconds) + 2)) << seconds << " s";
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 400u) << line.substr(0, 120);
    EXPECT_FALSE(std::filesystem::exists(clientPath("m")));
}

TEST_F(Transfer, NamesAreCheckedAgainOnReceipt)
{
    // The length 19 keeps the zero byte and the ".png" behind it in the first name. The dot after
    // \x01 ends the escape, as it is no hex digit.
    const std::vector<std::string> names = {std::string("../Mods/m/a.sh\0.png", 19), "../Mods/m/../../x.png",
                                            "../Mods/m/D:x.png", "../Mods/m/run.sh", "../Mods/m/a\x01.png"};
    CFileTransfer& in = receiver();
    for (const std::string& name : names) {
        in.requestDownload(name); // as a damaged client list could hold it
        Fragment f{name, 0, 4, 0, 1, 0, "abcd"};
        CBitStream packet = fragmentPacket(f);
        EXPECT_TRUE(in.client_RecdFragment(packet, &serverPeer));
        // A name refused on receipt settles its request as failed, so the client does not go on
        // waiting for a file it will not take.
        EXPECT_FALSE(in.isPending(name)) << name;
    }
    EXPECT_EQ(in.failedCount, names.size());
    EXPECT_FALSE(std::filesystem::exists(clientPath("m")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
    EXPECT_EQ(in.incomingCount(), 0u);
}

TEST_F(Transfer, CountSizeAndChunkLiesEndTheJobWithALineAndLeaveNoFile)
{
    struct Case
    {
        const char* what;
        std::vector<Fragment> fragments;
    };
    const std::string n = "../Mods/m/a.ogg";
    // Size 100 in chunks of 10 makes ten fragments, so counts of 5, 11 and 0 are refused on the
    // first one. The rows with two fragments open with a good one and go wrong on the second, when
    // a job is already running. In the short last fragment, 15 bytes leave 5 after the first 10,
    // and 4 arrive.
    const std::vector<Case> cases = {
        {"count too small", {{n, 0, 100, 0, 5, 0, std::string(10, 'x')}}},
        {"count too large", {{n, 0, 100, 0, 11, 0, std::string(10, 'x')}}},
        {"count zero", {{n, 0, 100, 0, 0, 0, std::string(10, 'x')}}},
        {"chunk below 1", {{n, 0, 100, 0, 1, 0, std::string()}}},
        {"chunk above size", {{n, 0, 4, 0, 1, 0, std::string(10, 'x')}}},
        {"size changes", {{n, 0, 100, 0, 10, 0, std::string(10, 'x')}, {n, 10, 90, 1, 10, 0, std::string(10, 'x')}}},
        {"offset skips", {{n, 0, 100, 0, 10, 0, std::string(10, 'x')}, {n, 20, 100, 1, 10, 0, std::string(10, 'x')}}},
        {"index skips", {{n, 0, 100, 0, 10, 0, std::string(10, 'x')}, {n, 10, 100, 2, 10, 0, std::string(10, 'x')}}},
        {"first fragment missing", {{n, 10, 100, 1, 10, 0, std::string(10, 'x')}}},
        {"short last fragment", {{n, 0, 15, 0, 2, 0, std::string(10, 'x')}, {n, 10, 15, 1, 2, 0, std::string(4, 'x')}}},
        {"too big", {{n, 0, 100000001, 0, 200, 0, std::string(10, 'x')}}},
    };
    for (const Case& c : cases) {
        CFileTransfer& in = receiver();
        // All cases share one session. This starts the failure count afresh; without it the
        // expected count of 1 would hold for the first case alone.
        in.beginJoinDownloads();
        in.requestDownload(n);
        // Cleared so that the line looked for below was printed by this case.
        console.printed.clear();
        for (const Fragment& f : c.fragments) {
            CBitStream packet = fragmentPacket(f);
            EXPECT_TRUE(in.client_RecdFragment(packet, &serverPeer)) << c.what;
        }
        EXPECT_FALSE(in.isPending(n)) << c.what;
        EXPECT_EQ(in.failedCount, 1u) << c.what;
        EXPECT_EQ(in.incomingCount(), 0u) << c.what;
        EXPECT_FALSE(console.printed.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(clientPath("m/a.ogg"))) << c.what;
        // A case whose first fragment was good may have made the folder for its part file. The
        // folder may stay, but nothing may be left in it.
        if (std::filesystem::exists(clientPath("m")))
            EXPECT_TRUE(listDir(clientPath("m")).empty()) << c.what;
    }
}

TEST_F(Transfer, AFragmentHoldingFewerBytesThanItSaysIsDropped)
{
    CFileTransfer& in = receiver();
    in.requestDownload("../Mods/m/a.ogg");
    Fragment f{"../Mods/m/a.ogg", 0, 100, 0, 1, 0, std::string(10, 'x')};
    // The packet claims 100 bytes and holds 10. Size and count fit the claim, so the missing bytes
    // are what gets it dropped.
    const u32 claimed = 100;
    CBitStream packet = fragmentPacket(f, &claimed);
    EXPECT_TRUE(in.client_RecdFragment(packet, &serverPeer));
    EXPECT_EQ(in.incomingCount(), 0u);
    // Unlike a lie about count or size, a cut-off packet leaves the request open and does not
    // start a job.
    EXPECT_TRUE(in.isPending("../Mods/m/a.ogg"));
    EXPECT_FALSE(std::filesystem::exists(clientPath("m/a.ogg")));
}

TEST_F(Transfer, TheBytesOneServerCanMakeAClientWriteAreCapped)
{
    CFileTransfer& in = receiver();
    const u32 size = 100000000;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "../Mods/m/f" + std::to_string(i) + ".ogg";
        in.requestDownload(name);
        // 100000000 / 500000 gives the count of 200 that fits this first fragment. The three
        // fragments carry 1.5 MB together, so the cap works on the sizes announced and not on the
        // bytes received: 200 MB pass, 300 MB do not.
        Fragment f{name, 0, size, 0, size / 500000, 0, std::string(500000, 'x')};
        CBitStream packet = fragmentPacket(f);
        in.client_RecdFragment(packet, &serverPeer);
    }
    EXPECT_EQ(in.incomingCount(), 2u);
    EXPECT_EQ(in.failedCount, 1u);
    EXPECT_TRUE(printed("exceed"));
    // Cancelled downloads leave nothing on disk.
    in.CancelAll();
    EXPECT_TRUE(listDir(clientPath("m")).empty());
}

TEST_F(Transfer, ALinkInTheModsFolderIsNotFollowed)
{
    std::filesystem::create_directories(dir.file("client/Mods"));
    std::filesystem::create_directories(dir.file("outside"));
    // The link is a folder in the middle of the path, not the file itself, so the receiver has to
    // refuse links at every step down to the target.
    std::filesystem::create_directory_symlink(dir.file("outside"), clientPath("m"));
    CFileTransfer& in = receiver();
    in.requestDownload("../Mods/m/a.ogg");
    Fragment f{"../Mods/m/a.ogg", 0, 4, 0, 1, 0, "abcd"};
    CBitStream packet = fragmentPacket(f);
    in.client_RecdFragment(packet, &serverPeer);
    EXPECT_TRUE(listDir(dir.file("outside")).empty());
    EXPECT_EQ(in.failedCount, 1u);
    EXPECT_TRUE(printed("Could not open file for download: ../Mods/m/a.ogg"));
}

TEST_F(Transfer, TheSenderRefusesLinksRepeatsAndJobsBeyondItsCaps)
{
    serverFile("m/real.ogg", "abc");
    std::filesystem::create_symlink(dir.file("server/Mods/m/real.ogg"), dir.file("server/Mods/m/link.ogg"));
    CFileTransfer& sender = *net.fileTransfer;
    // Taking the job looks at the name and the caps. The file itself is opened in Update, which
    // finds the link and ends the job with nothing sent.
    ASSERT_TRUE(sender.server_SendFile("../Mods/m/link.ogg", 0, &clientPeer));
    sender.Update();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(sender.outgoingCount(), 0u);

    EXPECT_TRUE(sender.server_SendFile("../Mods/m/real.ogg", 0, &clientPeer));
    // The same file for the same peer is refused while its job is waiting; another peer may have
    // it at the same time.
    EXPECT_FALSE(sender.server_SendFile("../Mods/m/real.ogg", 0, &clientPeer));
    EXPECT_TRUE(printed("File already downloading: ../Mods/m/real.ogg"));
    EXPECT_FALSE(sender.server_SendFile("../Mods/m/run.sh", 0, &clientPeer));
    EXPECT_TRUE(printed("Cannot send executables: ../Mods/m/run.sh"));
    EXPECT_FALSE(sender.server_SendFile("Base/Rules/x.cfg", 0, &clientPeer));

    // Starts at 1 because real.ogg already holds one of the peer's places. These files do not
    // exist, which does not matter as long as Update is not called.
    for (u32 i = 1; i < FileTransferLimits::kMaxJobsPerPeer; ++i)
        EXPECT_TRUE(sender.server_SendFile("../Mods/m/n" + std::to_string(i) + ".ogg", 0, &clientPeer));
    EXPECT_FALSE(sender.server_SendFile("../Mods/m/one-more.ogg", 0, &clientPeer));
    // The same name passes for another peer, which shows that the refusal above came from the cap
    // per peer.
    EXPECT_TRUE(sender.server_SendFile("../Mods/m/one-more.ogg", 0, &otherPeer));
    sender.CancelPeer(&clientPeer);
    EXPECT_EQ(sender.outgoingCount(), 1u);
    EXPECT_FALSE(sender.hasJobsFor(&clientPeer));
}

TEST_F(Transfer, JobsAreCappedInAll)
{
    CFileTransfer& sender = *net.fileTransfer;
    const u32 peersNeeded = FileTransferLimits::kMaxJobsTotal / FileTransferLimits::kMaxJobsPerPeer;
    // The one peer more has no jobs of its own, so the total cap alone can refuse it. The vector
    // is not resized afterwards, so the addresses that identify the peers stay valid.
    std::vector<ENetPeer> peers(peersNeeded + 1);
    for (u32 p = 0; p < peersNeeded; ++p)
        for (u32 i = 0; i < FileTransferLimits::kMaxJobsPerPeer; ++i)
            ASSERT_TRUE(sender.server_SendFile("../Mods/m/n" + std::to_string(i) + ".ogg", 0, &peers[p]));
    EXPECT_EQ(sender.outgoingCount(), size_t(FileTransferLimits::kMaxJobsTotal));
    EXPECT_FALSE(sender.server_SendFile("../Mods/m/n0.ogg", 0, &peers[peersNeeded]));
    EXPECT_TRUE(printed("Too many files being sent"));
}

TEST_F(Transfer, AChunkBelowOneSendsNothing)
{
    serverFile("m/a.ogg", "abc");
    CFileTransfer& sender = *net.fileTransfer;
    sender.chunkSize = 0;
    // The job is taken whatever the chunk size is. Update checks that and ends the job, which
    // could otherwise never move forward.
    ASSERT_TRUE(sender.server_SendFile("../Mods/m/a.ogg", 0, &clientPeer));
    sender.Update();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(sender.outgoingCount(), 0u);
    EXPECT_TRUE(printed("below 1"));
}

TEST_F(Transfer, NineJobsWithEightAtOnceTheNinthStartsInTheTickOneEnds)
{
    serverFile("m/short.ogg", std::string(10, 's'));
    for (int i = 0; i < 8; ++i)
        serverFile("m/long" + std::to_string(i) + ".ogg", std::string(100, 'l'));
    CFileTransfer& sender = *net.fileTransfer;
    // With chunks of 10 the short file is one fragment and each long file is ten, so just the
    // first job ends in the first tick.
    sender.chunkSize = 10;
    sender.simultaneous = 8;
    ASSERT_TRUE(sender.server_SendFile("../Mods/m/short.ogg", 0, &clientPeer));
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(sender.server_SendFile("../Mods/m/long" + std::to_string(i) + ".ogg", 0, &clientPeer));
    ASSERT_TRUE(sender.server_SendFile("../Mods/m/long7.ogg", 0, &clientPeer));
    sender.Update();
    // The first job sent its only fragment and ended; the ninth moved up and was served too.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(readFragment(sent.back().second).name, "../Mods/m/long7.ogg");
    sent.clear();
    // Eight long files remain for eight places, and each sends one fragment in this tick.
    sender.Update();
    EXPECT_EQ(sent.size(), 8u);
}

} // namespace

// A peer gone in the middle of a transfer: the sender drops that peer's jobs
// (the session does so when the peer goes) and sends it nothing more, while
// another peer's file goes on; a client whose server went leaves no part of
// the file on disk.
TEST_F(Transfer, APeerGoneInTheMiddleOfATransferIsSentNothingMoreAndLeavesNoPartialFile)
{
    const std::string bytes = patternBytes(70000, 2);
    serverFile("m/a.ogg", bytes);
    CFileTransfer& sender = *net.fileTransfer;
    sender.chunkSize = 32768;
    ASSERT_TRUE(sender.server_SendFile("../Mods/m/a.ogg", 0, &clientPeer));
    ASSERT_TRUE(sender.server_SendFile("../Mods/m/a.ogg", 0, &otherPeer));
    // One tick serves both peers, a fragment each, so the same file runs as two separate jobs.
    sender.Update();
    ASSERT_EQ(sent.size(), 2u);
    std::vector<Fragment> first;
    for (auto& [peer, stream] : sent)
        if (peer == &clientPeer)
            first.push_back(readFragment(stream));
    ASSERT_EQ(first.size(), 1u);
    sent.clear();
    sender.CancelPeer(&clientPeer);
    EXPECT_FALSE(sender.hasJobsFor(&clientPeer));
    // The other peer has had one fragment of three, so two more ticks finish its file. Ten is room
    // enough without risking an endless loop.
    for (int tick = 0; tick < 10 && sender.outgoingCount() > 0; ++tick)
        sender.Update();
    ASSERT_EQ(sent.size(), 2u);
    for (auto& [peer, stream] : sent)
        EXPECT_EQ(peer, &otherPeer);

    // The receiving side of the peer that went: one fragment of three in.
    CFileTransfer& in = receiver();
    in.requestDownload("../Mods/m/a.ogg");
    CBitStream packet = fragmentPacket(first[0]);
    EXPECT_TRUE(in.client_RecdFragment(packet, &serverPeer));
    EXPECT_EQ(in.incomingCount(), 1u);
    EXPECT_FALSE(listDir(clientPath("m")).empty()) << "the part being received is kept beside the target";
    // Ending the connection also drops the running job, the open requests and the part file, so
    // the next join starts with none of them.
    net.DisconnectClient();
    EXPECT_EQ(in.incomingCount(), 0u);
    EXPECT_TRUE(in.pending.empty());
    EXPECT_TRUE(listDir(clientPath("m")).empty()) << "a partial download stays on disk";
    // A fragment that still comes from the server that went writes nothing.
    net.serverPeer = nullptr;
    CBitStream late = fragmentPacket(first[0]);
    EXPECT_TRUE(in.client_RecdFragment(late, &serverPeer));
    EXPECT_TRUE(listDir(clientPath("m")).empty());
}
