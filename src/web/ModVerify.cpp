/*
 * Checks installed mods against the hashes the web service has registered, and downloads and
 * installs newer packages. verifyMods() reads each mod's registration.json, hashes its files and
 * asks the service. updateMods() asks for a mod's details, fetches the package when the service
 * has something different, and gives it to installPackage(), which unpacks into a staging folder,
 * checks identity and hash there, and only then moves the old copy away and the new one in. Each
 * web request is waited for in place, so the calling thread blocks meanwhile.
 */
#include "web/ModVerify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <json/json.h>
#include <sstream>

#include "app/FileUtils.h"
#include "console/Console.h"
#include "data/Sha512.h"
#include "data/TarGzExtract.h"
#include "web/APIClient.h"

namespace fs = std::filesystem;

namespace {

template <typename... Args>
void say(SColor colour, const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printf(colour, format, args...);
}

template <typename... Args>
void sayDefault(const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printfDefault(format, args...);
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string extensionOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// hashDirectory() takes in only files with these extensions. The list has to match what the
// registered hash was made from, or the digests differ.
const char* const kHashedExtensions[] = {"cfg", "as", "png", "ogg", "xml", "ttf", "json", "obj", "mtl", "frag", "vert"};

// Reads a number from a tar header: octal digits up to a NUL or another character, with spaces
// skipped. "00000001750" gives 1000. The twelve digits of a size field keep the value below 2^36,
// so it cannot overflow.
unsigned long long octal(const unsigned char* field, size_t width)
{
    unsigned long long value = 0;
    for (size_t i = 0; i < width && field[i]; ++i) {
        if (field[i] == ' ')
            continue;
        if (field[i] < '0' || field[i] > '7')
            break;
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

// True for a path that is empty, starts at a root or has ".." as a whole component, with both
// kinds of slash as separators. "a/../b" is caught at its second component, while "a..b" is one
// component of four characters and passes.
bool leavesFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A private temporary archive: in the system's temporary folder, else "./mod_temp.tar.gz".
int createTemporaryArchive(std::string& path)
{
    std::error_code error;
    std::string folder = fs::temp_directory_path(error).string();
    if (error || folder.empty())
        folder = "/tmp";
    std::string name = folder + "/orv-mod-XXXXXX.tar.gz";
    // The 7 is the length of ".tar.gz", which mkstemps() needs to find the X's in front of it; the
    // call writes the chosen name into the string.
    int fd = ::mkstemps(name.data(), 7);
    if (fd >= 0) {
        path = name;
        return fd;
    }
    path = "./mod_temp.tar.gz";
    ::unlink(path.c_str());
    // O_EXCL makes the call fail if the name exists again after the unlink. The path is set even
    // then, so the caller has to go by the descriptor.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeWhole(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Regular files below `folder` (links and other kinds are not followed), as paths.
void regularFilesBelow(const std::string& folder, std::vector<std::string>& out)
{
    std::error_code error;
    // is_regular_file() looks through a link, hence the second test. The list is completed before
    // it is used, so callers can move the files without disturbing the walk. An error ends the
    // walk with what was found so far.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            out.push_back(it->path().string());
}

} // namespace

bool isPlainWebName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The unsigned type matters: as signed characters the bytes of a UTF-8 name would be negative
    // and count as control characters. The punctuation refused here would split or end a path
    // segment, or begin an escape.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%')
            return false;
    return true;
}

// Walks the tar headers inside the gzip stream without unpacking, so that installPackage() can
// refuse an archive before extracting it. The stream is read in 512-byte blocks: a header, then
// the entry's data rounded up to whole blocks. On refusal `why` gets the reason. Inside the loop
// each way out is a break, not a return, so that the stream is closed.
bool checkModPackage(const std::string& archivePath, std::string& why)
{
    gzFile in = gzopen(archivePath.c_str(), "rb");
    if (!in) {
        why = "the archive cannot be read";
        return false;
    }
    unsigned char block[512];
    unsigned entries = 0;
    unsigned long long bytes = 0;
    bool ok = false;
    std::string longName;
    for (;;) {
        const int got = gzread(in, block, sizeof(block));
        if (got == 0) {
            ok = true; // the end without the closing blocks: taken as the end
            break;
        }
        if (got != int(sizeof(block))) {
            why = "the archive is damaged or cut short";
            break;
        }
        if (std::all_of(block, block + sizeof(block), [](unsigned char b) { return b == 0; })) {
            ok = true;
            break;
        }
        if (++entries > ModUpdateLimits::kMaxEntries) {
            why = "it holds more than " + std::to_string(ModUpdateLimits::kMaxEntries) + " entries";
            break;
        }
        const char type = static_cast<char>(block[156]);
        // The field holds 100 bytes and has no NUL when the name fills it.
        std::string name(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), 100));
        // The ustar format keeps the front part of a long path in a separate prefix field of up to
        // 155 bytes.
        if (std::memcmp(block + 257, "ustar", 5) == 0 && block[345]) {
            const std::string prefix(reinterpret_cast<const char*>(block + 345),
                                     strnlen(reinterpret_cast<const char*>(block + 345), 155));
            name = prefix + "/" + name;
        }
        // An 'L' entry before this one gave the full name; it holds for one entry only.
        if (!longName.empty()) {
            name = longName;
            longName.clear();
        }
        const unsigned long long size = octal(block + 124, 12);
        if (type == '1' || type == '2') {
            why = "it holds a link entry (" + name + ")";
            break;
        }
        if (type != 'L' && type != 'x' && type != 'g' && leavesFolder(name)) {
            why = "it holds an entry that leaves its folder (" + name + ")";
            break;
        }
        bytes += size;
        // Tested after each entry, and one entry adds less than 2^36.
        if (bytes > ModUpdateLimits::kMaxUnpackedBytes) {
            why = "it unpacks to more than " + std::to_string(ModUpdateLimits::kMaxUnpackedBytes) + " bytes";
            break;
        }
        // Data is padded to whole blocks: 700 bytes take 1024, 512 take 512, and an empty entry
        // takes none.
        unsigned long long left = (size + 511) / 512 * 512;
        std::string data;
        bool readable = true;
        while (left > 0) {
            const int n = gzread(in, block, sizeof(block));
            if (n != int(sizeof(block))) {
                readable = false;
                break;
            }
            // Keeps at most 4096 bytes of a name but goes on reading, since the next header lies
            // behind the entry's last block.
            if (type == 'L' && data.size() < 4096)
                data.append(reinterpret_cast<const char*>(block), sizeof(block));
            left -= sizeof(block);
        }
        if (!readable) {
            why = "the archive is damaged or cut short";
            break;
        }
        // The name ends at its NUL or at the entry's size, whichever comes first, so the padding
        // stays out of it.
        if (type == 'L')
            longName = data.substr(0, std::min<size_t>(strnlen(data.c_str(), data.size()), size));
    }
    gzclose(in);
    return ok;
}

// The client may be null: verifyMods(), downloadModPackage() and updateMods() test for it, while
// installPackage() counts on its caller having done so.
CModVerify::CModVerify(APIClient* client) : api(client) {}

// Reads the mod's identity and its registered hash. The outputs are set only once all three
// members have proved to be strings, so after a false return they hold what they held before.
bool CModVerify::readModRegFile(const std::string& modDir, std::string& developer, std::string& nameURL,
                                std::string& devHash)
{
    const std::string path = modDir + "/registration.json";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        say(ConsoleColour::ERROR, "CModVerify::readModRegFile error: file %s missing", path);
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    Json::Value root;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::string errors;
    std::istringstream in(text.str());
    if (!Json::parseFromStream(builder, in, &root, &errors)) {
        say(ConsoleColour::ERROR, "CModVerify::readModRegFile parse error: %s", errors);
        return false;
    }
    // isObject() has to come first: looking up a member by name in an array or a number is an
    // error in jsoncpp.
    if (!root.isObject() || !root["developer"].isString() || !root["nameURL"].isString() ||
        !root["devHash"].isString()) {
        say(ConsoleColour::ERROR, "CModVerify::readModRegFile error: keys missing from file %s", path);
        return false;
    }
    developer = root["developer"].asString();
    nameURL = root["nameURL"].asString();
    devHash = root["devHash"].asString();
    return true;
}

// Makes one SHA-512 digest, written as 128 lower-case hex digits, over the contents of the mod's
// files one after another. The result depends on the order of the files, hence the sort. On
// failure localHash is left as it was.
bool CModVerify::hashDirectory(const std::string& modDir, std::string& localHash)
{
    core::array<core::stringc> listed;
    core::array<core::stringc> extensions;
    for (const char* extension : kHashedExtensions)
        extensions.push_back(extension);
    if (FindFiles(listed, core::stringc(modDir.c_str()), extensions, true) < 0) {
        say(ConsoleColour::ERROR, "CModVerify::hashDirectory FindFiles error");
        return false;
    }
    std::vector<std::string> paths;
    for (u32 i = 0; i < listed.size(); ++i)
        paths.emplace_back(listed[i].c_str());
    std::sort(paths.begin(), paths.end());
    const std::string settings = modDir + "/settings/";
    SHA512Digest digest;
    std::vector<char> buffer(4096);
    for (const std::string& path : paths) {
        // Settings files are left out, so a changed .cfg there does not alter the hash. The prefix
        // test needs modDir to be spelt the way the listed paths begin.
        if (path.compare(0, settings.size(), settings) == 0 && lowered(extensionOf(path)) == "cfg")
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            say(ConsoleColour::ERROR, "CModVerify::hashDirectory Error hashing files");
            return false;
        }
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            digest.Update(buffer.data(), static_cast<size_t>(n));
        ::close(fd);
        // read() gives 0 at the end of a file and a negative number on failure, so this tells a
        // complete file from one broken off.
        if (n < 0) {
            say(ConsoleColour::ERROR, "CModVerify::hashDirectory Error hashing files");
            return false;
        }
    }
    u8 out[64];
    digest.Final(out);
    static const char* const hex = "0123456789abcdef";
    localHash.clear();
    for (u8 b : out) {
        localHash += hex[b >> 4];
        localHash += hex[b & 15];
    }
    return true;
}

// Goes through the mods in order and stops at the first that fails, so later ones are neither
// hashed nor asked about. A mod passes only with sub-code 0 and a true result; each other path
// leaves `passed` false.
bool CModVerify::verifyMods(const std::vector<std::string>& loadedMods)
{
    if (loadedMods.empty()) {
        say(ConsoleColour::WARNING, "CModVerify::verifyMods failed as there are no active mods");
        return false;
    }
    for (const std::string& mod : loadedMods) {
        std::string developer, nameURL, devHash, localHash;
        bool passed = false;
        if (!readModRegFile(mod, developer, nameURL, devHash)) {
            say(ConsoleColour::WARNING, "Mod %s cannot be verified because it has no registration.json file", mod);
        } else if (hashDirectory(mod, localHash)) {
            APIBoolResponse response;
            if (!api) {
                response.statusMessage = "no web service address is configured";
                // Neither 0 nor one of the two codes with their own text, so the message goes out
                // as a general API error below.
                response.statusSubCode = 1;
            } else {
                const s32 id = api->verifyModHash(developer, nameURL, devHash, localHash);
                api->waitForRequest(id);
                response = api->takeResponse<APIBoolResponse>(id);
            }
            if (response.statusSubCode == 10503)
                say(ConsoleColour::ERROR, "Cannot verify mods because: %s", response.statusMessage);
            else if (response.statusSubCode == 10404)
                say(ConsoleColour::WARNING, "Mod %s cannot be verified because it has not been registered", mod);
            else if (response.statusSubCode != 0)
                say(ConsoleColour::ERROR, "Cannot verify mods due to API error: %s", response.statusMessage);
            else if (!response.result)
                say(ConsoleColour::WARNING, "Mod %s failed verification", mod);
            else
                passed = true;
        }
        if (!passed) {
            say(ConsoleColour::WARNING, "At least one active mod has failed verification");
            say(ConsoleColour::WARNING,
                "This is safe to ignore. If you are a modder, consider registering these mods through the API");
            return false;
        }
    }
    sayDefault("Mod verification successful");
    return true;
}

// Returns true with an empty package for 10304, which updateMods() takes to mean that the
// installed copy is current when it gave a tag. Without a tag an empty package goes on to
// installPackage(), which refuses it.
bool CModVerify::downloadModPackage(const std::string& developer, const std::string& nameURL,
                                    const std::string& entityTag, std::string& package)
{
    package.clear();
    if (!api)
        return false;
    const s32 id = api->getModPackage(developer, nameURL, entityTag);
    api->waitForRequest(id);
    const APITokenResponse response = api->takeResponse<APITokenResponse>(id);
    switch (response.statusSubCode) {
    case 0:
        package = response.body;
        return true;
    case 10304:
        return true;
    case 10401:
        say(ConsoleColour::WARNING,
            "Mod %s:%s update cannot not be downloaded as its full package is restricted (server/client-specific "
            "packages not currently supported)",
            developer, nameURL);
        return false;
    case 10404:
        say(ConsoleColour::WARNING, "Mod %s:%s update cannot not be downloaded as it does not exist", developer,
            nameURL);
        return false;
    case 10503:
        say(ConsoleColour::ERROR, "Cannot download mod %s:%s because: %s", developer, nameURL,
            response.statusMessage);
        return false;
    default:
        say(ConsoleColour::ERROR, "Cannot download mod %s:%s due to API error: %s", developer, nameURL,
            response.statusMessage);
        return false;
    }
}

// Moves the files one at a time and leaves the folders, so modDir still exists afterwards and
// installPackage() merges into it. With preserveSettings the .cfg files under settings/ stay as
// well. A file that cannot be moved is reported on the standard output and does not change the
// result.
bool CModVerify::moveOldMod(const std::string& modDir, bool preserveSettings)
{
    say(ConsoleColour::ERROR, "%s has been moved to the OLD folder location!", modDir);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(modDir, error))) {
        say(ConsoleColour::ERROR, "CModVerify::moveOldMod FindFiles error");
        return false;
    }
    std::vector<std::string> files;
    regularFilesBelow(modDir, files);
    const std::string settings = modDir + "/settings/";
    const std::string mods = modsDir + "/";
    for (const std::string& path : files) {
        if (preserveSettings && path.compare(0, settings.size(), settings) == 0 &&
            lowered(extensionOf(path)) == "cfg")
            continue;
        // modDir must lie under modsDir, since the prefix is cut off by its length alone.
        const std::string below = path.substr(mods.size());
        const size_t slash = below.rfind('/');
        std::string folder = oldDir + "/" + (slash == std::string::npos ? std::string() : below.substr(0, slash));
        // Spaces go from the folder part only: "My Mod/maps/a b.png" ends up in "MyMod/maps" as "a
        // b.png".
        folder.erase(std::remove(folder.begin(), folder.end(), ' '), folder.end());
        fs::create_directories(folder, error);
        const std::string destination = folder + "/" + below.substr(slash == std::string::npos ? 0 : slash + 1);
        fs::rename(path, destination, error);
        if (error) {
            std::printf("FILE CONFLICT %s. PLEASE DELETE THIS FILE OR REINSTALL A CLEAN COPY\n", path.c_str());
            std::fflush(stdout);
        }
    }
    return true;
}

// The package is written, checked, unpacked and verified in a staging folder before the installed
// copy is touched, so a refusal up to that point leaves the mod as it was. `api` must not be null.
// The entry's developer and nameURL must be lower case, as only the staged names are lowered for
// the comparison.
bool CModVerify::installPackage(const std::string& package, const ModUpdateEntry& entry, bool replaceOld,
                                bool preserveSettings)
{
    const std::string& developer = entry.developer;
    const std::string& nameURL = entry.nameURL;
    const std::string modDir = modsDir + "/" + entry.name;
    if (package.empty()) {
        say(ConsoleColour::ERROR,
            "Cannot update mod %s:%s because as error occurred when trying to download the package", developer,
            nameURL);
        return false;
    }
    std::string archive;
    const int fd = createTemporaryArchive(archive);
    bool written = fd >= 0 && writeWhole(fd, package);
    // close() can report a write error that came late, so its result counts too.
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    // The folder name has at most 9 + 64 + 7 = 80 bytes, however long the mod's name is. It lies
    // inside modsDir so that the final renames normally stay within one file system, which
    // rename() needs.
    std::string staging = modsDir + "/.staging-" + entry.name.substr(0, 64) + "-XXXXXX";
    std::error_code error;
    fs::create_directories(modsDir, error);
    // mkdtemp() replaces the X's in the string itself, so `staging` names a real folder only when
    // this succeeded; the clean-up below depends on that.
    const bool staged = written && ::mkdtemp(staging.data()) != nullptr;
    std::string why;
    // The order of the terms matters: nothing is extracted unless the archive was written in full
    // and passed the check.
    bool ok = staged && checkModPackage(archive, why) && ExtractTarGz(archive.c_str(), staging.c_str());
    if (fd >= 0)
        ::unlink(archive.c_str());
    if (!ok) {
        if (!why.empty())
            say(ConsoleColour::ERROR, "Mod %s:%s package refused: %s", developer, nameURL, why);
        say(ConsoleColour::ERROR,
            "Cannot update mod %s:%s because an error occurred when trying to unpack the downloaded package", developer,
            nameURL);
        if (staged)
            fs::remove_all(staging, error);
        return false;
    }
    // The staged copy must be the listed mod, and its files the ones the service has registered.
    std::string stagedDeveloper, stagedName, devHash, localHash;
    bool checked = readModRegFile(staging, stagedDeveloper, stagedName, devHash) &&
                   lowered(stagedDeveloper) == developer && lowered(stagedName) == nameURL &&
                   hashDirectory(staging, localHash);
    if (checked) {
        const s32 id = api->verifyModHash(developer, nameURL, devHash, localHash);
        api->waitForRequest(id);
        const APIBoolResponse response = api->takeResponse<APIBoolResponse>(id);
        checked = response.statusSubCode == 0 && response.result;
    }
    if (!checked) {
        say(ConsoleColour::ERROR,
            "Mod %s:%s package does not match its published hash; the installed copy is kept", developer, nameURL);
        fs::remove_all(staging, error);
        return false;
    }
    // Told only now that the package passed and the old copy does move.
    if (replaceOld && preserveSettings)
        sayDefault("Moving old copy of mod %s:%s (%s) to Base/old/Mods/%s - will attempt to preserve any .cfg "
                   "files in the /settings folder",
                   developer, nameURL, entry.name, entry.name);
    if (replaceOld && !moveOldMod(modDir, preserveSettings)) {
        say(ConsoleColour::WARNING,
            "Unable to correctly move old copy of mod %s:%s (%s), so have abandoned attempt to update it", developer,
            nameURL, entry.name);
        fs::remove_all(staging, error);
        return false;
    }
    // Taken on a first install. moveOldMod() leaves the folders standing, so an update goes
    // through the other branch.
    if (!fs::exists(fs::symlink_status(modDir, error))) {
        fs::rename(staging, modDir, error);
    } else {
        // Files kept in the old folder (preserved settings) stay; the rest comes from the package.
        std::vector<std::string> files;
        regularFilesBelow(staging, files);
        for (const std::string& path : files) {
            const std::string target = modDir + path.substr(staging.size());
            // Whatever moveOldMod() left in place wins over the package's file of the same path.
            if (preserveSettings && fs::exists(fs::symlink_status(target, error)))
                continue;
            fs::create_directories(fs::path(target).parent_path(), error);
            fs::rename(path, target, error);
        }
        fs::remove_all(staging, error);
    }
    if (error) {
        say(ConsoleColour::ERROR, "Cannot update mod %s:%s: %s", developer, nameURL, error.message());
        return false;
    }
    return true;
}

// Handles the entries in name order, each on its own: a problem with one ends only that one. The
// service is asked first; then the installed copy decides between a first install, an update that
// keeps the settings and a replacement that does not.
void CModVerify::updateMods(std::vector<ModUpdateEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const ModUpdateEntry& a, const ModUpdateEntry& b) { return a.name < b.name; });
    for (const ModUpdateEntry& entry : entries) {
        const std::string& developer = entry.developer;
        const std::string& nameURL = entry.nameURL;
        if (developer.empty() || nameURL.empty() || !api)
            continue;
        if (!isPlainWebName(developer) || !isPlainWebName(nameURL)) {
            say(ConsoleColour::WARNING, "Mod %s is listed with a developer or name that cannot go into a web address",
                entry.name);
            continue;
        }
        const s32 id = api->getModInfo(developer, nameURL);
        api->waitForRequest(id);
        const APIModInfo info = api->takeResponse<APIModInfo>(id);
        if (info.statusSubCode == 10503) {
            say(ConsoleColour::ERROR, "Cannot update mod %s:%s because: %s", developer, nameURL, info.statusMessage);
            continue;
        }
        if (info.statusSubCode == 10404) {
            say(ConsoleColour::WARNING, "Mod %s:%s cannot not be updated as it does not exist", developer, nameURL);
            continue;
        }
        if (info.statusSubCode != 0) {
            say(ConsoleColour::ERROR, "Cannot update mod %s:%s due to API error: %s", developer, nameURL,
                info.statusMessage);
            continue;
        }
        if (!info.downloadAvailable) {
            say(ConsoleColour::WARNING, "Mod %s:%s cannot be updated as there is no download available for it",
                developer, nameURL);
            continue;
        }
        if (info.fullRestricted) {
            say(ConsoleColour::WARNING,
                "Mod %s:%s cannot be updated as its full package is restricted (server/client-specific packages not "
                "currently supported)",
                developer, nameURL);
            continue;
        }
        const std::string modDir = modsDir + "/" + entry.name;
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(modDir, error))) {
            sayDefault("Downloading mod %s:%s to Mods/%s. No previously installed version detected.", developer,
                       nameURL, entry.name);
            std::string package;
            if (downloadModPackage(developer, nameURL, "", package))
                installPackage(package, entry, false, false);
            continue;
        }
        std::string regDeveloper, regName, devHash;
        const bool registered = readModRegFile(modDir, regDeveloper, regName, devHash);
        if (!registered)
            say(ConsoleColour::WARNING,
                "Existing copy of mod %s:%s (%s) missing valid registration.json file so moving to Base/old/Mods/%s "
                "without attempting to preserve settings",
                developer, nameURL, entry.name, entry.name);
        std::string package;
        bool preserve = false;
        // Only a copy that is the listed mod may offer its devHash as the tag and keep its
        // settings. The listed names are compared as they stand, so they must be lower case.
        if (registered && lowered(regDeveloper) == developer && lowered(regName) == nameURL) {
            if (!downloadModPackage(developer, nameURL, devHash, package))
                continue;
            // Success with nothing to install: the service answered 10304 or sent an empty body.
            if (package.empty()) {
                sayDefault("Mod %s:%s (%s) is up-to-date already, so not downloading a new package", developer, nameURL,
                           entry.name);
                continue;
            }
            preserve = true;
        } else {
            say(ConsoleColour::WARNING,
                "Existing copy of mod %s:%s (%s) has incorrect registration details so moving to Base/old/Mods/%s "
                "without attempting to preserve settings",
                developer, nameURL, entry.name, entry.name);
            // No tag is given: the installed copy is another mod or has no readable registration,
            // so its hash says nothing about the listed one.
            if (!downloadModPackage(developer, nameURL, "", package))
                continue;
        }
        installPackage(package, entry, true, preserve);
    }
}
