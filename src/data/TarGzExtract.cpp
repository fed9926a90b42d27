/*
 * Unpacks a tar archive, gzip-compressed or plain, into a scratch folder and then moves the result
 * into the target. TarExtractor::run picks a reader by the first two bytes; both readers cut the
 * data into 512-byte blocks and hand them in order to ProcessTarBlock, which takes a block as file
 * data while m_remaining is above zero and as a header otherwise. Entries are written as they are
 * read, before the gzip checksum at the end is known, so the scratch folder must stay apart from
 * the target until run has succeeded. Only then does moveIntoPlace merge the tree.
 */
#include "data/TarGzExtract.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

namespace {

constexpr size_t kBlock = 512;
// A multiple of kBlock (64 blocks), so a full window never splits a tar block.
constexpr size_t kWindow = 32768;
// Longest entry path (target directory and name) we create; longer ones are skipped, never cut.
constexpr size_t kMaxEntryPath = 4000;
constexpr mode_t kModeMask = 0777; // no setuid, setgid or sticky bit from an archive

// BLOCK_INVALID ends the whole extraction; an entry that is merely skipped still returns BLOCK_OK.
enum BlockResult { BLOCK_OK = 0, BLOCK_INVALID = 1 };

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// True when any part between separators is exactly "..".
bool hasDotDotPart(const std::string& name)
{
    // Compares whole parts, so "a/../b" and "a\.." match while "a..b" and "..." do not.
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return true;
        start = end + 1;
    }
    return false;
}

// True when the name holds only "." parts and separators: a symbolic link
// with it names its own folder, a loop for whatever lists the tree.
bool namesOwnFolder(const std::string& name)
{
    // A single other character means a real name, so "./data" is false here, while "." and "./."
    // reach the end and give true.
    for (char c : name)
        if (c != '.' && !isSeparator(c))
            return false;
    size_t start = 0;
    while (start < name.size())
    {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (end - start > 1)
            return false; // "..", "...": not the folder itself
        start = end + 1;
    }
    return true;
}

// Octal field read digit by digit; every byte that is not 0-7 is skipped.
unsigned long long readOctal(const unsigned char* field, size_t length)
{
    // Skipping other bytes copes with fields padded by spaces or ended by a zero: "0000644" and a
    // zero byte give 6*64 + 4*8 + 4 = 420. Twelve digits need 36 bits, so the value cannot
    // overflow.
    unsigned long long value = 0;
    for (size_t i = 0; i < length; ++i)
        if (field[i] >= '0' && field[i] <= '7')
            value = value * 8 + (field[i] - '0');
    return value;
}

// A tar text field that is completely full has no terminating zero, so the length bounds the scan.
std::string fieldText(const unsigned char* field, size_t length)
{
    size_t n = 0;
    while (n < length && field[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// Creates every folder on the way to the last "/" of `path` (failures ignored).
void createLeadingFolders(const std::string& path, mode_t mode)
{
    // The search starts at 1 so that the leading "/" of an absolute path does not ask for a folder
    // with an empty name. "a/b/c" creates "a" and "a/b", not "c"; folders that exist already just
    // make mkdir fail, and the caller's own open reports a real problem.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), mode);
}

class TarExtractor
{
public:
    TarExtractor(const char* archivePath, std::string stagingDir)
        : m_archivePath(archivePath), m_target(std::move(stagingDir))
    {
    }
    // Closes a file left open when reading stopped early, without giving it the entry's time and
    // mode.
    ~TarExtractor() { closeEntry(false); }

    bool run();

private:
    bool readGzip(FILE* archive);
    bool readPlainTar(FILE* archive, const unsigned char* firstBytes, size_t got);
    bool flushWindow(size_t bytes);
    int ProcessTarBlock(const unsigned char* block);
    FILE* CreateEntryFile();
    void MaterialiseLink(const std::string& linkName, bool symbolic);
    void closeEntry(bool setTimeAndMode);
    void garbageWarning();

    // Borrowed, not copied: the caller's string must outlive the extractor.
    const char* m_archivePath;
    // Must end in "/", because entry names are appended to it directly.
    std::string m_target;

    // Holds the uncompressed data: up to 64 blocks at a time from gzip, one block at a time from a
    // plain tar.
    unsigned char m_window[kWindow];
    FILE* m_output = nullptr;
    // Data bytes of the current entry still to come. It is also the parser's state: zero means
    // that the next block is a header.
    unsigned long long m_remaining = 0;
    std::string m_name;
    // Where the file or link last created stands; closeEntry sets time and mode by this path.
    std::string m_entryPath;
    // Mode and time come from the header but are applied after the last data block, so they are
    // kept here in between.
    mode_t m_mode = 0;
    time_t m_mtime = 0;
    bool m_headerSeen = false;
    bool m_failed = false;
};

void TarExtractor::garbageWarning()
{
    if (m_headerSeen)
        std::puts("WARNING: Garbage detected; preceding file may be damaged");
}

void TarExtractor::closeEntry(bool setTimeAndMode)
{
    if (!m_output)
        return;
    // The close must come first: it writes out buffered data, which would set the modification
    // time anew after utime. The mode comes last and may take away write access.
    std::fclose(m_output);
    m_output = nullptr;
    if (setTimeAndMode)
    {
        utimbuf times{m_mtime, m_mtime};
        utime(m_entryPath.c_str(), &times);
        chmod(m_entryPath.c_str(), m_mode);
    }
}

FILE* TarExtractor::CreateEntryFile()
{
    m_entryPath = m_target + m_name;
    // The folders are made only after a first failure, since an archive usually lists a folder
    // before its files.
    FILE* file = std::fopen(m_entryPath.c_str(), "wb");
    if (!file)
    {
        createLeadingFolders(m_entryPath, 0777);
        file = std::fopen(m_entryPath.c_str(), "wb");
    }
    if (!file)
        std::perror(m_entryPath.c_str());
    return file;
}

void TarExtractor::MaterialiseLink(const std::string& linkName, bool symbolic)
{
    // The link's target is held to the rules for entry names: relative and without a ".." part.
    if (linkName.empty() || isSeparator(linkName[0]) || hasDotDotPart(linkName))
    {
        std::fprintf(stderr, "%s: skipping link %s to %s outside the archive\n", m_archivePath, m_name.c_str(),
                     linkName.c_str());
        return;
    }
    if (symbolic && namesOwnFolder(linkName))
    {
        std::fprintf(stderr, "%s: skipping link %s to its own folder\n", m_archivePath, m_name.c_str());
        return;
    }
    std::string sourceName = linkName;
    for (char& c : sourceName)
        if (c == '\\')
            c = '/';
    const std::string source = m_target + sourceName;
    // A link is made only when its source can be opened, so the source has to come earlier in the
    // archive. The handle also feeds the copy below.
    FILE* sourceFile = std::fopen(source.c_str(), "rb");
    if (!sourceFile)
    {
        std::perror(source.c_str());
        return;
    }
    // Creating an empty file first makes the leading folders, sets m_entryPath and shows that the
    // place is writable. The file is then removed, because symlink and link both fail on a name
    // that exists.
    FILE* destination = CreateEntryFile();
    if (destination)
    {
        std::fclose(destination);
        std::remove(m_entryPath.c_str());
        if (symbolic)
        {
            if (symlink(linkName.c_str(), m_entryPath.c_str()) != 0)
                std::perror(m_entryPath.c_str());
        }
        else if (link(source.c_str(), m_entryPath.c_str()) != 0)
        {
            // Where the file system refuses a hard link, the contents are copied instead.
            if (FILE* copy = std::fopen(m_entryPath.c_str(), "wb"))
            {
                char buffer[kBlock];
                size_t got;
                while ((got = std::fread(buffer, 1, sizeof(buffer), sourceFile)) > 0)
                    std::fwrite(buffer, 1, got, copy);
                std::fclose(copy);
                std::printf("%s: copy instead of link\n", m_entryPath.c_str());
            }
            else
            {
                std::perror(m_entryPath.c_str());
            }
        }
    }
    std::fclose(sourceFile);
}

int TarExtractor::ProcessTarBlock(const unsigned char* block)
{
    // A file of 1300 bytes takes this path twice (1300 to 788 to 276); the branch below then
    // writes 276 bytes and drops the padding of the third block. Exactly 512 bytes left also go
    // below, so that the entry is closed.
    if (m_remaining > kBlock)
    {
        // m_output is null for an entry that is skipped or could not be created. Its blocks are
        // still counted down, or its data would be parsed as headers.
        if (m_output && std::fwrite(block, 1, kBlock, m_output) != kBlock)
            m_failed = true;
        m_remaining -= kBlock;
        return BLOCK_OK;
    }
    if (m_remaining > 0)
    {
        if (m_output && std::fwrite(block, 1, size_t(m_remaining), m_output) != m_remaining)
            m_failed = true;
        closeEntry(true);
        m_remaining = 0;
        return BLOCK_OK;
    }

    // A header block.
    if (block[0] == 0)
        return BLOCK_OK; // end of archive, or the zero blocks that fill its last record

    // A cheap test before the checksum. The size field must begin with a digit or a space, so
    // sizes in binary form are turned away too.
    if (block[99] != 0 || !(std::isdigit(block[124]) || block[124] == ' '))
    {
        if (m_headerSeen)
            garbageWarning();
        else
            std::fprintf(stderr, "%s: not a valid tar file\n", m_archivePath);
        return BLOCK_INVALID;
    }

    // The ustar layout splits a long path: the prefix field holds the leading folders, and the "/"
    // between the two is implied.
    const std::string prefix = fieldText(block + 345, 155);
    const std::string rawName = prefix.empty() ? fieldText(block, 100) : prefix + "/" + fieldText(block, 100);
    // Has to be taken from the raw name, because the loop below drops leading separators.
    const bool absolute = !rawName.empty() && isSeparator(rawName[0]);

    std::string name;
    // Turns backslashes into "/" and joins runs of separators: "a\\b//c/" becomes "a/b/c/". A
    // trailing separator is kept, as it marks a folder.
    for (char c : rawName)
    {
        if (isSeparator(c))
        {
            if (!name.empty() && name.back() != '/')
                name += '/';
        }
        else
        {
            name += c;
        }
    }
    // A raw name made only of separators ends up empty here, and name.back() below needs at least
    // one character.
    if (name.empty())
        name = "/";

    // The checksum is defined with its own eight bytes read as spaces, so the sum starts at 8 * 32
    // = 256 and the loop passes over 148 to 155. Some old tar programs added signed bytes, so
    // either sum is accepted.
    unsigned unsignedSum = 8 * ' ';
    int signedSum = 8 * ' ';
    for (size_t i = 0; i < kBlock; ++i)
    {
        if (i >= 148 && i < 156)
            continue;
        unsignedSum += block[i];
        signedSum += static_cast<signed char>(block[i]);
    }
    const unsigned long long stored = readOctal(block + 148, 8);
    if (stored != unsignedSum && static_cast<long long>(stored) != signedSum)
    {
        garbageWarning();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: header has bad checksum for %s\n", m_archivePath, name.c_str());
        return BLOCK_INVALID;
    }
    m_headerSeen = true;

    // Kept for CreateEntryFile and for the messages of MaterialiseLink, both of which read the
    // member.
    m_name = name;
    const bool isFolder = name.back() == '/';
    const unsigned long long size = readOctal(block + 124, 12);
    m_mtime = time_t(readOctal(block + 136, 12));
    m_mode = mode_t(readOctal(block + 100, 8)) & kModeMask;
    const char type = char(block[156]);
    // Tells whether data blocks follow the header of a skipped entry. Links, devices, folders and
    // pipes have none, whatever their size field says.
    const bool hasData = !isFolder && type != '1' && type != '2' && type != '3' && type != '4' && type != '5' &&
                         type != '6';

    // Names that would leave the target are read past; their data is not written.
    const char* unsafe = nullptr;
    if (absolute)
        unsafe = "absolute path";
    else if (hasDotDotPart(name))
        unsafe = "\"..\" in path";
    else if (m_target.size() + name.size() > kMaxEntryPath)
        unsafe = "name too long";
    if (unsafe)
    {
        std::fprintf(stderr, "%s: skipping %s (%s)\n", m_archivePath, name.c_str(), unsafe);
        // Reading past the right number of blocks keeps the parser in step with the next header.
        m_remaining = hasData ? size : 0;
        return BLOCK_OK;
    }

    if (isFolder || type == '5')
    {
        if (name != "/")
        {
            // The owner keeps access, so the folder can be filled and moved into place.
            mkdir((m_target + name).c_str(), m_mode | 0700);
        }
        // The size field of a folder is ignored; the next block is a header.
        m_remaining = 0;
        return BLOCK_OK;
    }
    switch (type)
    {
    case '1':
    case '2':
        MaterialiseLink(fieldText(block + 157, 100), type == '2');
        m_remaining = 0;
        return BLOCK_OK;
    case '3':
    case '4':
    case '6':
        m_remaining = 0;
        return BLOCK_OK;
    default:
        m_output = CreateEntryFile();
        m_remaining = size;
        // An empty file has no data block that would close it later.
        if (size == 0)
            closeEntry(true);
        return BLOCK_OK;
    }
}

bool TarExtractor::flushWindow(size_t bytes)
{
    // Only whole blocks are passed on. A shorter rest at the end of the data is dropped, and run
    // notices if an entry still needed it.
    for (size_t offset = 0; offset + kBlock <= bytes; offset += kBlock)
        if (ProcessTarBlock(m_window + offset) != BLOCK_OK)
            return false;
    return true;
}

bool TarExtractor::readGzip(FILE* archive)
{
    unsigned char header[10];
    // run has already read ten bytes to recognise the format, so the header is read again from the
    // start.
    std::rewind(archive);
    if (std::fread(header, 1, 10, archive) != 10)
        return false;
    if (header[2] != 8)
    {
        std::fputs("Unsupported compression type\n", stderr);
        return false;
    }
    // The optional fields follow in a fixed order (extra, name, comment, header CRC), so the steps
    // below must keep it to stay aligned with the file.
    const int flags = header[3];
    bool headerOk = true;
    if (flags & 4) // FEXTRA
    {
        const int lo = std::fgetc(archive), hi = std::fgetc(archive);
        // The extra field's length is little-endian: bytes 5 and 1 mean 5 + 256 = 261 bytes to
        // skip.
        headerOk = lo != EOF && hi != EOF && std::fseek(archive, lo | (hi << 8), SEEK_CUR) == 0;
    }
    for (int stringFlag : {8, 16}) // FNAME, FCOMMENT: zero-terminated
        if (headerOk && (flags & stringFlag))
        {
            int c;
            while ((c = std::fgetc(archive)) != 0 && c != EOF)
            {
            }
            headerOk = c == 0;
        }
    if (headerOk && (flags & 2)) // FHCRC
        headerOk = std::fgetc(archive) != EOF && std::fgetc(archive) != EOF;
    if (!headerOk)
    {
        std::fprintf(stderr, "%s: bad compression data\n", m_archivePath);
        return false;
    }

    z_stream stream{};
    // Negative window bits select raw deflate, since the gzip header is parsed above and the
    // trailer below. From here on every path must reach inflateEnd, so errors break out of the
    // loop instead of returning.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    {
        std::fprintf(stderr, "%s: bad compression data\n", m_archivePath);
        return false;
    }
    unsigned char input[16384];
    size_t fill = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    uLong length = 0;
    int status = Z_OK;
    bool ok = true;
    while (ok && status != Z_STREAM_END)
    {
        if (stream.avail_in == 0)
        {
            const size_t got = std::fread(input, 1, sizeof(input), archive);
            if (got == 0)
            {
                std::fprintf(stderr, "%s: compressed data ends early, the archive is truncated\n", m_archivePath);
                ok = false;
                break;
            }
            stream.next_in = input;
            stream.avail_in = uInt(got);
        }
        // Output is appended at `fill` and the window is emptied as soon as it is full, so inflate
        // is never called without room for output.
        stream.next_out = m_window + fill;
        stream.avail_out = uInt(kWindow - fill);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
        {
            std::fprintf(stderr, "%s: bad compression data\n", m_archivePath);
            ok = false;
            break;
        }
        // The room offered minus the room left is what this call produced; the checksum has to
        // cover exactly these bytes.
        const size_t produced = kWindow - fill - stream.avail_out;
        crc = crc32(crc, m_window + fill, uInt(produced));
        length += uLong(produced);
        fill += produced;
        if (fill == kWindow)
        {
            if (!flushWindow(kWindow))
            {
                ok = false;
                break;
            }
            fill = 0;
        }
    }
    if (ok && !flushWindow(fill))
        ok = false;

    if (ok)
    {
        // The trailer: CRC-32 and length of the uncompressed data, little-endian.
        unsigned char trailer[8];
        // inflate stops at the end of the deflate data, and the trailer may already be in the
        // input buffer, wholly or in part. With 3 bytes left there, the other 5 come from the
        // file.
        size_t have = std::min<size_t>(stream.avail_in, 8);
        std::memcpy(trailer, stream.next_in, have);
        if (have < 8)
            have += std::fread(trailer + have, 1, 8 - have, archive);
        if (have < 8)
        {
            std::fprintf(stderr, "%s: gzip trailer missing, the archive is truncated\n", m_archivePath);
            ok = false;
        }
        else
        {
            const uLong storedCrc = uLong(trailer[0]) | (uLong(trailer[1]) << 8) | (uLong(trailer[2]) << 16) |
                                    (uLong(trailer[3]) << 24);
            const uLong storedLength = uLong(trailer[4]) | (uLong(trailer[5]) << 8) | (uLong(trailer[6]) << 16) |
                                       (uLong(trailer[7]) << 24);
            // The trailer stores the length modulo 2^32, while uLong may have 64 bits, hence the
            // mask.
            if (storedCrc != crc || storedLength != (length & 0xffffffffUL))
            {
                std::fprintf(stderr, "%s: CRC-32 or length check failed, the archive is damaged\n", m_archivePath);
                ok = false;
            }
        }
    }
    inflateEnd(&stream);
    return ok;
}

bool TarExtractor::readPlainTar(FILE* archive, const unsigned char* firstBytes, size_t got)
{
    std::memset(m_window, 0, kBlock);
    std::memcpy(m_window, firstBytes, got);
    // Fewer than ten bytes mean that the file has already ended, which the next test reports as
    // truncated.
    if (got == 10)
        got += std::fread(m_window + 10, 1, kBlock - 10, archive);
    if (got < kBlock)
    {
        std::fprintf(stderr, "%s: not a valid tar file, the archive is truncated\n", m_archivePath);
        return false;
    }
    if (ProcessTarBlock(m_window) != BLOCK_OK)
        return false;
    while (std::fread(m_window, 1, kBlock, archive) == kBlock)
        if (ProcessTarBlock(m_window) != BLOCK_OK)
            return false;
    return true;
}

bool TarExtractor::run()
{
    FILE* archive = std::fopen(m_archivePath, "rb");
    if (!archive)
    {
        std::perror(m_archivePath);
        return false;
    }
    unsigned char first[10] = {0};
    const size_t got = std::fread(first, 1, 10, archive);
    bool ok;
    // 31 and 139 are the two bytes that open every gzip file.
    if (got >= 2 && first[0] == 31 && first[1] == 139)
        ok = readGzip(archive);
    else
        ok = readPlainTar(archive, first, got);
    std::fclose(archive);

    // The data ended between blocks but inside an entry. Neither reader checks this, so it is
    // caught here for both.
    if (ok && m_remaining > 0)
    {
        std::puts("WARNING: Last file might be truncated!");
        std::fprintf(stderr, "%s: the archive is truncated\n", m_archivePath);
        ok = false;
    }
    closeEntry(false);
    if (m_failed)
    {
        std::fprintf(stderr, "%s: could not write every file\n", m_archivePath);
        ok = false;
    }
    return ok;
}

namespace fs = std::filesystem;

// Moves the unpacked tree into the target, never through a symbolic link that
// stands in the target already (it is replaced by the archive's folder).
bool moveIntoPlace(const fs::path& from, const fs::path& to)
{
    bool ok = true;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    {
        const fs::path source = it->path();
        const fs::path destination = to / source.filename();
        struct stat sourceStat, destinationStat;
        // lstat looks at a symbolic link itself, so a link to a folder is moved as a link and
        // never entered.
        if (lstat(source.c_str(), &sourceStat) != 0)
            continue;
        const bool exists = lstat(destination.c_str(), &destinationStat) == 0;
        if (S_ISDIR(sourceStat.st_mode))
        {
            if (exists && !S_ISDIR(destinationStat.st_mode))
                unlink(destination.c_str());
            // A folder that stands in the target already keeps its mode and its other files; the
            // archive's contents are merged into it.
            if (!exists || !S_ISDIR(destinationStat.st_mode))
                mkdir(destination.c_str(), sourceStat.st_mode & kModeMask);
            // The call stands before `&& ok` so that it still runs after an earlier failure, and
            // as much as possible is moved.
            ok = moveIntoPlace(source, destination) && ok;
        }
        else
        {
            if (exists && S_ISDIR(destinationStat.st_mode))
            {
                std::fprintf(stderr, "%s: a folder stands where the archive has a file\n", destination.c_str());
                ok = false;
                // The entry stays in the scratch folder and is deleted with it.
                continue;
            }
            // Replaces an existing file or link in one step. rename works only within one file
            // system, one reason why the scratch folder lies inside the target.
            if (rename(source.c_str(), destination.c_str()) != 0)
            {
                std::perror(destination.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

} // namespace

bool ExtractTarGz(const char* archivePath, const char* targetDir)
{
    // Entries are unpacked into a scratch folder inside the target first.
    std::string target = targetDir && *targetDir ? targetDir : "./";
    // The paths below are built by appending to the target, so the slash must be there. A null or
    // empty target has become "./" by now.
    if (target.back() != '/')
        target += '/';
    createLeadingFolders(target, 0777);

    std::string staging = target + ".unpacking-XXXXXX";
    // mkdtemp writes the unique ending into the string itself, so `staging` holds the real name
    // afterwards.
    if (!mkdtemp(staging.data()))
    {
        std::perror(staging.c_str());
        return false;
    }

    bool ok;
    {
        // The inner scope destroys the extractor before the move, so no file in the scratch folder
        // is still open.
        TarExtractor extractor(archivePath, staging + "/");
        ok = extractor.run();
    }
    if (ok)
        ok = moveIntoPlace(staging, target);
    std::error_code ec;
    // Runs after success and failure alike and takes along whatever was not moved. A failed
    // clean-up is only printed; the result stays as it was.
    fs::remove_all(staging, ec);
    if (ec)
        std::fprintf(stderr, "%s: %s\n", staging.c_str(), ec.message().c_str());
    return ok;
}
