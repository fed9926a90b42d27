/*
 * Builds small tar archives in memory, has ExtractTarGz unpack them and checks what is then on
 * disk. makeTar joins the headers from makeHeader with padded file data, and gzip compresses the
 * result; some tests alter the bytes after that. The fixture stores the archive beside the target
 * folder "mod" in a scratch directory, so anything that leaves the target can still be found. Two
 * kinds of trouble are kept apart: an entry that is not acceptable is skipped with a message and
 * the rest is unpacked, while a damaged archive fails as a whole and leaves the earlier files as
 * they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "data/TarGzExtract.h"
#include "FileFixtures.h"

namespace fs = std::filesystem;

namespace {

// One archive member. The tests fill it by position, so the order of the fields must stay as it
// is.
struct Entry
{
    std::string name;
    std::string data;
    unsigned mode = 0644;
    // The tar type flag: '0' is a file, '1' a hard link, '2' a symbolic link and '5' a folder.
    // Only type '0' gets its data written.
    char type = '0';
    std::string linkName = "";
    // The header's second name field, which a reader puts before the name with a slash:
    // "with/prefix" and "name.txt" give with/prefix/name.txt.
    std::string prefix = "";
    // A fixed time in the past, so a file that kept it can be told from one stamped at unpacking.
    unsigned long mtime = 1600000000;
};

// Writes width - 1 octal digits with leading zeros and leaves the field's last byte alone: mode
// 0644 in a field of 8 becomes "0000644" followed by the NUL already there. The value must fit in
// those digits.
void putOctal(std::string& block, size_t offset, size_t width, unsigned long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%0*lo", int(width - 1), value);
    std::memcpy(&block[offset], text, width - 1);
}

// Fills one 512-byte ustar header at the fixed offsets of the format. The checksum has to come
// last, since it covers the other fields.
std::string makeHeader(const Entry& e)
{
    std::string block(512, '\0');
    std::memcpy(&block[0], e.name.data(), std::min<size_t>(e.name.size(), 100));
    putOctal(block, 100, 8, e.mode);
    putOctal(block, 108, 8, 0);
    putOctal(block, 116, 8, 0);
    // Links and folders have no data blocks after them, so their size must be 0 or a reader would
    // take the next header for data.
    putOctal(block, 124, 12, e.type == '0' ? e.data.size() : 0);
    putOctal(block, 136, 12, e.mtime);
    block[156] = e.type;
    // Copied whole, unlike the name and the prefix, so a link name has to fit the field's 100
    // bytes.
    std::memcpy(&block[157], e.linkName.data(), e.linkName.size());
    std::memcpy(&block[257], "ustar", 5);
    std::memcpy(&block[345], e.prefix.data(), std::min<size_t>(e.prefix.size(), 155));
    // The format sums the header as if the checksum field held eight spaces. The bytes are added
    // as unsigned, so one above 127 does not lower the sum.
    std::memset(&block[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block)
        sum += c;
    // A width of 7 writes six digits, and the last two bytes of the field keep their spaces.
    putOctal(block, 148, 7, sum);
    return block;
}

std::string makeTar(const std::vector<Entry>& entries)
{
    std::string tar;
    for (const Entry& e : entries)
    {
        tar += makeHeader(e);
        if (e.type == '0')
        {
            tar += e.data;
            // Pads the data to a full block: 513 bytes get 511 more. The outer remainder makes the
            // padding 0 rather than 512 when the size is already a multiple of 512.
            tar.append((512 - e.data.size() % 512) % 512, '\0');
        }
    }
    // Two blocks of zeros mark the end of a tar archive.
    tar.append(1024, '\0');
    return tar;
}

std::string gzip(const std::string& data)
{
    z_stream s{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflate is called only once, so the buffer must hold the whole result from the start.
    std::string out(deflateBound(&s, uLong(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Gives the permission bits with setuid, setgid and sticky. A path that cannot be read gives a
// value no mode can have, so a comparison with a real mode fails.
unsigned modeOf(const fs::path& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xffffffffu;
}

class TarGzExtract : public testing::Test
{
protected:
    std::string archive(const std::string& bytes, const std::string& name = "pack.tar.gz")
    {
        const std::string path = dir.file(name);
        filetest::writeFile(path, bytes);
        return path;
    }
    // The trailing slash belongs to the target as it is passed to ExtractTarGz.
    std::string target() const { return (dir.path / "mod").string() + "/"; }
    bool extract(const std::string& archivePath) { return ExtractTarGz(archivePath.c_str(), target().c_str()); }
    fs::path out(const std::string& rel) const { return dir.path / "mod" / rel; }

    // Looks for leftover scratch folders directly inside the target, known by the start of their
    // name. The target must exist, or the listing throws.
    bool noScratchLeft() const
    {
        for (const auto& e : fs::directory_iterator(dir.path / "mod"))
            if (e.path().filename().string().rfind(".unpacking-", 0) == 0)
                return false;
        return true;
    }

    ScratchDir dir;
};

} // namespace

TEST_F(TarGzExtract, GoodArchiveUnpacksFilesFoldersAndLinks)
{
    // One byte more than a block, so the data runs into a second block and needs padding.
    const std::string big(513, 'x');
    const std::vector<Entry> entries = {
        {"Sprites/", "", 0755, '5'},
        {"Sprites/knight.png", "png-bytes"},
        {"deep/er/path.cfg", "a = 1\n"},   // folders not listed: created on the way
        {"empty.txt", "", 0600},
        {"big.bin", big},
        {"twice//over\\here.as", "void f() {}"},
        {"hard.cfg", "", 0644, '1', "deep/er/path.cfg"},
        {"soft.cfg", "", 0644, '2', "empty.txt"},
        {"name.txt", "joined", 0644, '0', "", "with/prefix"},
    };
    ASSERT_TRUE(extract(archive(gzip(makeTar(entries)))));

    EXPECT_EQ(filetest::readFile(out("Sprites/knight.png")), "png-bytes");
    EXPECT_EQ(filetest::readFile(out("deep/er/path.cfg")), "a = 1\n");
    EXPECT_TRUE(fs::exists(out("empty.txt")));
    EXPECT_EQ(fs::file_size(out("empty.txt")), 0u);
    EXPECT_EQ(modeOf(out("empty.txt")), 0600u);
    EXPECT_EQ(filetest::readFile(out("big.bin")), big);
    // The doubled slash counts as one and the backslash separates folders too.
    EXPECT_EQ(filetest::readFile(out("twice/over/here.as")), "void f() {}");
    // A hard link names its target from the archive's root, so the content is that of
    // deep/er/path.cfg; the symbolic link below keeps its text unchanged.
    EXPECT_EQ(filetest::readFile(out("hard.cfg")), "a = 1\n");
    EXPECT_TRUE(fs::is_symlink(out("soft.cfg")));
    EXPECT_EQ(fs::read_symlink(out("soft.cfg")), "empty.txt");
    EXPECT_EQ(filetest::readFile(out("with/prefix/name.txt")), "joined");

    struct stat st;
    ASSERT_EQ(stat(out("big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
    EXPECT_TRUE(noScratchLeft());
}

TEST_F(TarGzExtract, ModesLoseSetuidSetgidAndSticky)
{
    const std::vector<Entry> entries = {
        {"tool.sh", "#!/bin/sh\n", 04755},
        {"group.sh", "#!/bin/sh\n", 02750},
        {"shared/", "", 03777, '5'},
    };
    ASSERT_TRUE(extract(archive(gzip(makeTar(entries)))));
    EXPECT_EQ(modeOf(out("tool.sh")), 0755u);
    EXPECT_EQ(modeOf(out("group.sh")), 0750u);
    // Only the three special bits are checked for the folder, not its ordinary permissions.
    EXPECT_EQ(modeOf(out("shared")) & 07000u, 0u);
}

TEST_F(TarGzExtract, EntriesLeavingTheTargetAreSkipped)
{
    // The paths differ in how far they climb: a/../../ ends one level up, b/c/../../../../ two.
    // Two others are absolute, one of them by a backslash, and the links point outside by a
    // relative or an absolute target.
    const std::vector<Entry> entries = {
        {"../escaped.txt", "bad"},
        {"a/../../escaped2.txt", "bad"},
        {"../../escaped3.txt", "bad"},
        {"b/c/../../../../escaped4.txt", "bad"},
        {"/etc-abs.txt", "bad"},
        {"\\back-abs.txt", "bad"},
        {"ok/file.txt", "good"},
        {"uplink", "", 0644, '2', "../escaped.txt"},
        {"abslink", "", 0644, '2', "/etc/passwd"},
        {"hardup", "", 0644, '1', "ok/../../x"},
        {"after.txt", "still read"},
    };
    testing::internal::CaptureStderr();
    // Skipped entries do not make the extraction fail, and after.txt shows that reading goes on
    // behind them.
    ASSERT_TRUE(extract(archive(gzip(makeTar(entries)))));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("skipping ../escaped.txt"), std::string::npos) << err;

    // Entries are unpacked in a scratch folder inside the target: one ".."
    // too many lands in the target itself, two in the folder above it.
    for (const char* name : {"escaped.txt", "escaped2.txt"})
        EXPECT_FALSE(fs::exists(out(name))) << name;
    for (const char* name : {"escaped3.txt", "escaped4.txt"})
        EXPECT_FALSE(fs::exists(dir.path / name)) << name;
    // Nor anywhere else in this case's folder.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().rfind("escaped", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(out("etc-abs.txt")));
    EXPECT_FALSE(fs::exists(out("back-abs.txt")));
    // symlink_status looks at the link itself. A plain exists follows it and would report a link
    // to a missing file as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out("uplink"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out("abslink"))));
    EXPECT_FALSE(fs::exists(out("hardup")));
    EXPECT_EQ(filetest::readFile(out("ok/file.txt")), "good");
    EXPECT_EQ(filetest::readFile(out("after.txt")), "still read");
}

// A symbolic link to its own folder would make every listing of the tree
// loop: such links are skipped; a link to a sibling inside stays.
TEST_F(TarGzExtract, LinksToTheirOwnFolderAreSkipped)
{
    // Three spellings of the same folder, so a comparison with "." alone would let two of them
    // through.
    const std::vector<Entry> entries = {
        {"sub/file.txt", "x"},
        {"dot", "", 0644, '2', "."},
        {"sub/dotslash", "", 0644, '2', "./"},
        {"sub/dots", "", 0644, '2', "././/."},
        {"sibling", "", 0644, '2', "sub/file.txt"},
        {"after.txt", "still read"},
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(extract(archive(gzip(makeTar(entries)))));
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* name : {"dot", "sub/dotslash", "sub/dots"})
    {
        EXPECT_FALSE(fs::exists(fs::symlink_status(out(name)))) << name;
        EXPECT_NE(err.find(std::string("skipping link ") + name + " to its own folder"), std::string::npos) << err;
    }
    EXPECT_TRUE(fs::is_symlink(out("sibling")));
    EXPECT_EQ(filetest::readFile(out("after.txt")), "still read");
}

TEST_F(TarGzExtract, OverlongNamesAreSkippedNotCut)
{
    // A target path near the limit: a long entry would have to be cut to fit.
    std::string deep = dir.path.string();
    // Each turn adds 101 characters, so the path ends between 3850 and 3950. The long entry needs
    // 159 more (150 of prefix, a slash and 8 of name), the short one only 9.
    while (deep.size() < 3850)
        deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    Entry longEntry{"long.txt", "long"};
    longEntry.prefix = std::string(150, 'p');
    const std::vector<Entry> entries = {longEntry, {"short.txt", "fits"}};
    const std::string path = archive(gzip(makeTar(entries)));
    testing::internal::CaptureStderr();
    // Called directly, because the fixture's extract always unpacks into "mod".
    const bool ok = ExtractTarGz(path.c_str(), (deep + "/").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    EXPECT_NE(err.find("name too long"), std::string::npos) << err;
    EXPECT_EQ(filetest::readFile(deep + "/short.txt"), "fits");
    // A name cut to fit would have left a second file here.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(deep))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(TarGzExtract, DamagedArchivesFailAndKeepThePreviousFiles)
{
    const std::string good = gzip(makeTar({{"config.cfg", std::string(3000, 'n')}, {"added.txt", "new"}}));

    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x55;
    std::string badCrc = good;
    // A gzip file ends with eight bytes, the CRC-32 and then the length, low byte first. So size -
    // 8 is the first byte of the CRC and size - 1 the last of the length.
    badCrc[good.size() - 8] ^= 1;
    std::string badLength = good;
    badLength[good.size() - 1] ^= 1;
    const std::string cut = good.substr(0, good.size() / 2);
    // The compressed data is complete here and only the final eight bytes are gone.
    const std::string noTrailer = good.substr(0, good.size() - 8);
    std::string plainCut = makeTar({{"config.cfg", std::string(3000, 'n')}});
    // Keeps the header and 1024 of the 3000 data bytes.
    plainCut.resize(512 + 1024);
    std::string badHeader = makeTar({{"config.cfg", "x"}});
    // Both header cases change a byte of the name without correcting the sum. Byte 99, the last of
    // the name field, is expected to make the file no tar at all, byte 0 to give a checksum error.
    badHeader[99] = 'z';
    std::string badChecksum = makeTar({{"config.cfg", "x"}});
    badChecksum[0] = 'k';
    std::string wrongMethod = good;
    // Byte 2 of a gzip header is the compression method, where 8 stands for deflate.
    wrongMethod[2] = 7;

    const struct
    {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"flipped byte", flipped, ""},
        {"bad CRC-32", badCrc, "CRC-32"},
        {"bad length", badLength, "CRC-32"},
        {"cut in half", cut, "truncated"},
        {"trailer missing", noTrailer, "truncated"},
        {"plain tar cut inside data", plainCut, "truncated"},
        {"invalid first header", badHeader, "not a valid tar file"},
        {"bad header checksum", badChecksum, "bad checksum"},
        {"other compression method", wrongMethod, "Unsupported compression type"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts over for each case, so that nothing left by the one before can make the checks
        // pass or fail.
        fs::remove_all(dir.path / "mod");
        filetest::writeFile(out("config.cfg"), "old");
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const bool ok = extract(archive(c.bytes, "damaged.tar.gz"));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(err.empty());
        // With a bad CRC the damage shows only at the very end, when config.cfg has already been
        // unpacked. The old content survives only if files reach their place after the whole
        // archive has been checked.
        EXPECT_EQ(filetest::readFile(out("config.cfg")), "old");
        EXPECT_FALSE(fs::exists(out("added.txt")));
        EXPECT_TRUE(noScratchLeft());
    }

    // A good archive afterwards is not affected by the failed ones.
    ASSERT_TRUE(extract(archive(good)));
    EXPECT_EQ(filetest::readFile(out("config.cfg")), std::string(3000, 'n'));
    EXPECT_EQ(filetest::readFile(out("added.txt")), "new");
}

TEST_F(TarGzExtract, GzipHeaderFieldsAndPlainTar)
{
    const std::string tar = makeTar({{"a.txt", "alpha"}});
    const std::string plain = gzip(tar);
    // Rebuild the member with a stored file name and a comment before the data.
    std::string named = plain.substr(0, 10);
    // Flag 8 announces a file name and 16 a comment, each ended by a NUL and placed after the ten
    // fixed bytes. The trailer stays valid, as its CRC covers only the unpacked data.
    named[3] = 8 | 16;
    named += std::string("pack.tar") + '\0' + "a comment" + '\0';
    named += plain.substr(10);
    ASSERT_TRUE(extract(archive(named)));
    EXPECT_EQ(filetest::readFile(out("a.txt")), "alpha");

    // An archive without gzip compression is accepted as it is.
    ASSERT_TRUE(extract(archive(makeTar({{"b.txt", "beta"}}), "plain.tar")));
    EXPECT_EQ(filetest::readFile(out("b.txt")), "beta");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(extract(dir.file("missing.tar.gz")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.tar.gz"), std::string::npos);
}

TEST_F(TarGzExtract, SymbolicLinkInTargetIsReplacedNotFollowed)
{
    // A folder outside the target, reachable through a link that sits in the target.
    fs::create_directories(dir.path / "outside");
    fs::create_directories(dir.path / "mod");
    fs::create_directory_symlink(dir.path / "outside", out("Sprites"));
    // The archive does not list Sprites/ itself, so the folder is needed only on the way to the
    // file, just where a link in its place could be followed.
    ASSERT_TRUE(extract(archive(gzip(makeTar({{"Sprites/a.png", "img"}})))));
    EXPECT_FALSE(fs::exists(dir.path / "outside" / "a.png"));
    EXPECT_FALSE(fs::is_symlink(out("Sprites")));
    EXPECT_EQ(filetest::readFile(out("Sprites/a.png")), "img");
}
