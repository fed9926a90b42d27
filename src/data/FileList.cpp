// The file list of the join: the server lists its recorded files with their
// content hashes; the client asks for what it lacks and moves the unlisted
// files of the server's mod folders into a backup folder.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <coreutil.h>

#include "app/LogFile.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"

namespace {

// Keeps the number of entries well inside the 16-bit count that opens the list.
constexpr size_t kMaxListedFiles = 8192;
const SColor kYellow(0xfff5f52d);
// The closing slash is part of the prefix test, so a sibling such as "../Mods2/" does not match.
const std::string kModsFolder = "../Mods/";
const std::string kBackupFolder = "../old/Mods/";

// Accepts a name only if joining it to a folder cannot lead out of that folder by its text alone.
// Both slash kinds separate parts, and just a part that is exactly ".." is refused: "a/../b" fails
// while "a..b" passes.
bool isPlainRelativeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// lstat looks at the entry itself, so a symbolic link to a folder gives false, as does a missing
// path.
bool isRealFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every folder from `root` down to `path` is a real folder, not a symbolic link.
bool folderChainIsReal(const std::string& root, const std::string& path)
{
    // The path must begin with root and a slash. For root ".." and path "../Mods/abc" the checks
    // run over "..", "../Mods" and "../Mods/abc"; a missing folder fails like a link does.
    if (!isRealFolder(root))
        return false;
    for (size_t pos = path.find('/', root.size() + 1); ; pos = path.find('/', pos + 1))
    {
        const std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (part.size() > root.size() && !isRealFolder(part))
            return false;
        if (pos == std::string::npos)
            return true;
    }
}

// Creates every folder of `path` below `root` (mode 0775); false when one of
// them cannot be made or is not a real folder.
bool createFolderChain(const std::string& root, const std::string& path)
{
    for (size_t pos = path.find('/', root.size()); ; pos = path.find('/', pos + 1))
    {
        const std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (!part.empty() && part.back() != '/')
        {
            // The result is ignored because the folder often exists already; the lstat check after
            // it decides whether the part is usable.
            mkdir(part.c_str(), 0775);
            if (!isRealFolder(part))
                return false;
        }
        if (pos == std::string::npos)
            return true;
    }
}

// Regular files below the folder, depth first, never following a symbolic
// link; names beginning with "." are left out, as the file listing does.
void listRegularFiles(const std::string& folder, std::vector<std::string>& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    // Closed before the recursion, so a deep tree holds only one directory handle open at a time.
    closedir(dir);
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        // The dot test covers files only: a folder whose name begins with a dot is still entered.
        // Links are neither kind under lstat and drop out.
        if (S_ISREG(st.st_mode) && name[0] != '.')
            out.push_back(path);
        else if (S_ISDIR(st.st_mode))
            listRegularFiles(path, out);
    }
}

// Copies without following links and without replacing anything.
bool copyNew(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW);
    if (in < 0)
        return false;
    // O_EXCL makes a taken name fail with EEXIST. moveToBackup reads errno after a false return to
    // try the next name, so keep it intact on this path.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0664);
    if (out < 0)
    {
        close(in);
        return false;
    }
    char buffer[16384];
    bool ok = true;
    ssize_t got;
    // A short write counts as a failure, and a read error ends the loop with got at -1, which the
    // test after the loop catches.
    while ((got = read(in, buffer, sizeof(buffer))) > 0)
        if (write(out, buffer, size_t(got)) != got)
        {
            ok = false;
            break;
        }
    ok = ok && got == 0;
    close(in);
    // Closing can report a write error that came late, so the copy counts as good only after it. A
    // failed copy is removed, and the source stays in place.
    if (close(out) != 0)
        ok = false;
    if (!ok)
        unlink(to.c_str());
    return ok;
}

// Moves the file to the first free name of destination, destination.1, ...:
// an earlier backup is never replaced.
bool moveToBackup(const std::string& from, const std::string& destination, std::string& used)
{
    // Tries the plain name, then ".1" up to ".999". The name tried last is left in used, which on
    // success is the one written.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        used = attempt == 0 ? destination : destination + "." + std::to_string(attempt);
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, used.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
            return false;
        // Another file system, or no atomic no-replace rename: copy, then remove.
        struct stat st;
        // Spares a copy attempt for a taken name; a name taken after this check is still caught by
        // O_EXCL in copyNew.
        if (lstat(used.c_str(), &st) == 0)
            continue;
        if (!copyNew(from, used))
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The source goes only once the copy is complete. If it cannot be removed the move counts
        // as failed, though the copy remains.
        return unlink(from.c_str()) == 0;
    }
    return false;
}

} // namespace

// Paths are given relative to base, and moved is set only on success, without the base prefix.
// "../Mods/My Mod/a.as" goes to "../old/Mods/MyMod/a.as".
bool moveModFileToBackup(const std::string& base, const std::string& path, std::string& moved)
{
    moved.clear();
    if (path.compare(0, kModsFolder.size(), kModsFolder) != 0)
        return false;
    if (CLogFile* log = getAppLog())
        log->printf("MOVING %s \n", path.c_str());
    const std::string below = path.substr(kModsFolder.size()); // mod folder and the file below it
    const size_t slash = below.rfind('/');
    std::string backupFolder = kBackupFolder;
    if (slash != std::string::npos)
        backupFolder += below.substr(0, slash);
    while (!backupFolder.empty() && backupFolder.back() == '/')
        backupFolder.pop_back();
    // Spaces are dropped from the folder part only; the file name keeps its own. Two mods that
    // differ just in spaces share a backup folder, where the numbered names keep their files
    // apart.
    backupFolder.erase(std::remove(backupFolder.begin(), backupFolder.end(), ' '), backupFolder.end());
    const std::string destination =
        backupFolder + "/" + (slash == std::string::npos ? below : below.substr(slash + 1));

    const std::string at = base == "." ? std::string() : base + "/";
    std::string used;
    // The order matters: the folders are made, the whole chain is checked for links, and only then
    // is the file moved. The first failure stops the rest, leaving the file where it was.
    const bool ok = createFolderChain(at + "..", at + backupFolder) && folderChainIsReal(at + "..", at + backupFolder) &&
                    moveToBackup(at + path, at + destination, used);
    // The line names the file the move wrote: beside an older backup, the
    // next free name (destination.1, ...), not the taken one.
    const std::string written = ok && used.size() >= at.size() ? used.substr(at.size()) : destination;
    std::printf("MOVING UNUSED FILE:\n%s to %s\n", path.c_str(), written.c_str());
    if (!ok) {
        std::printf("FILE CONFLICT %s. PLEASE DELETE THIS FILE OR REINSTALL A CLEAN COPY\n", path.c_str());
        return false;
    }
    moved = written;
    return true;
}

// One leading "../Mods/" is the only way up that is allowed: "../Mods/a/b.as" passes, while
// "../Mods/../x" and "../x" fail.
bool isSafeListedName(const std::string& name)
{
    if (name.empty())
        return true; // names nothing
    if (name.compare(0, kModsFolder.size(), kModsFolder) == 0)
        return isPlainRelativeName(name.substr(kModsFolder.size()));
    return isPlainRelativeName(name);
}

// Gives 0 above the limit, matching server_WriteFileList, which then writes nothing at all, not
// even a count.
size_t server_FileListCount(const CContentCache& cache)
{
    return cache.fileHashes.size() > kMaxListedFiles ? 0 : cache.fileHashes.size();
}

void server_WriteFileList(CContentCache& cache, CBitStream& destination)
{
    if (cache.fileHashes.size() > kMaxListedFiles)
    {
        if (CConsole* console = getConsole())
            console->print(" ---- TOO MUCH FILES TO SEND ---- ", kYellow);
        return;
    }
    // The map puts the entries in path order, whatever order the cache holds them in.
    std::map<std::string, u32> listing;
    for (const auto& [path, hash] : cache.fileHashes)
    {
        // Scripts are hashed from disk for each list, so an edit since the last recording is seen;
        // other files go out with their recorded hash.
        const bool script = core::isFileExtension(core::stringc(path.c_str()), "as", "", "") > 0;
        listing[path] = script ? FileContentHash(path) : hash;
    }
    destination.write_u16(u16(listing.size()));
    for (const auto& [path, hash] : listing)
    {
        // Each entry is a 16-bit length, the path bytes and a 32-bit hash: "../Mods/a.as" takes 2
        // + 12 + 4 = 18 bytes.
        destination.write_u16(u16(path.size()));
        for (char c : path)
            destination.write_u8(u8(c));
        destination.write_u32(hash);
    }
}

// On a false return the outputs may be partly filled and fileListComplete stays false, which keeps
// RemoveFilesNotInList from moving anything. Names are appended to listed, which is not cleared
// here.
bool client_RecdFileList(CContentCache& cache, CBitStream& source, std::vector<std::string>& toRequest,
                         std::vector<std::string>& listed)
{
    cache.requestedFiles.clear();
    cache.serverFileHashes.clear();
    toRequest.clear();
    cache.fileListComplete = false;

    // Length counts bytes and the read position counts bits, hence the division before adding the
    // two bytes of the count.
    if (source.Length() < source.getBitIndex() / 8 + 2)
        return false;
    const u16 count = source.read_u16();
    std::unordered_set<std::string> requested;
    for (u32 i = 0; i < count; ++i)
    {
        std::string name;
        if (!source.saferead_string(name))
            return false;
        if (source.Length() < source.getBitIndex() / 8 + 4)
            return false;
        const u32 hash = source.read_u32();
        // A single unsafe name refuses the whole list instead of being skipped.
        if (!isSafeListedName(name))
        {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "Refusing file list: unsafe file name \"%s\"", name.c_str());
            return false;
        }
        listed.push_back(name);
        cache.serverFileHashes[name] = hash;
        auto own = cache.fileHashes.find(name);
        const bool differs = own == cache.fileHashes.end() || own->second != hash;
        // A name sent twice is requested once, while serverFileHashes keeps the hash that came
        // last.
        if (differs && requested.insert(name).second)
        {
            toRequest.push_back(name);
            cache.requestedFiles.push_back(name);
        }
    }
    cache.fileListComplete = true;
    return true;
}

void RemoveFilesNotInList(CContentCache& cache, const std::string& folder, const std::unordered_set<std::string>& keep)
{
    // Nothing is moved on the word of a list that was not read whole.
    if (!cache.fileListComplete)
        return;
    // "../Mods/abc/" becomes "abc". A folder outside the mods folder, or the mods folder itself,
    // leaves an empty name, which the check below refuses.
    std::string relative = folder.compare(0, kModsFolder.size(), kModsFolder) == 0
                               ? folder.substr(kModsFolder.size())
                               : std::string();
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    if (!isPlainRelativeName(relative))
    {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Refusing to clean mod folder \"%s\": not a plain mod name",
                            folder.c_str());
        return;
    }
    const std::string modFolder = kModsFolder + relative;
    if (!folderChainIsReal("..", modFolder))
        return; // a symbolic link on the way: nothing is touched

    // The list is complete before the first move, so moving files cannot disturb the walk.
    std::vector<std::string> found;
    listRegularFiles(modFolder, found);
    for (const std::string& path : found)
    {
        // Compared as exact text, so keep must hold paths in the same form, such as
        // "../Mods/abc/a.as".
        if (keep.count(path))
            continue;
        std::string moved;
        // The result is not used: a file that cannot be moved stays, and the loop goes on with the
        // next.
        moveModFileToBackup(".", path, moved);
    }
}
