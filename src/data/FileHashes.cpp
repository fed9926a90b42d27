// File stamps, content hashes, the change watch and the hot reload.
#include <ctime>

#include <sys/stat.h>

#include <coreutil.h>

#include "app/ProcessRole.h"
#include "console/Console.h"
#include "data/ContentCache.h"
#include "data/DataServices.h"
#include "data/FileDigests.h"
#include "data/Md5.h"

namespace {

const SColor kMagenta(0xffbe0064);

// h = h * 101 + c over the lowercase hex digest text; 0 for the empty text.
u32 foldDigestText(const char* text)
{
    // Unsigned arithmetic wraps modulo 2^32, so a full 32-digit text still gives a defined value.
    // For example "ab" folds to 97 * 101 + 98 = 9895. Server and client compare these values, so
    // both must fold the same way.
    u32 hash = 0;
    for (const char* c = text; *c; ++c)
        hash = hash * 101u + u32(u8(*c));
    return hash;
}

bool hasExtension(const std::string& path, const char* extension)
{
    return core::isFileExtension(core::stringc(path.c_str()), extension, "", "") > 0;
}

// Reloads a changed shader file through the graphics object.
void reloadShader(const std::string& path, bool keepParameter)
{
    if (const auto& reload = dataServices().reloadShader)
        reload(path, keepParameter);
}

void printReload(const char* format, const std::string& path)
{
    if (CConsole* console = getConsole())
        console->printf(kMagenta, format, path.c_str());
}

} // namespace

// The modification time in whole seconds; 0 stands for a path that stat cannot reach.
u32 FileStamp(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return u32(st.st_mtim.tv_sec);
}

// Reads the file on every call, past the kept digests that RecordFileHash uses;
// server_WriteFileList relies on this for scripts.
u32 FileContentHash(const std::string& path)
{
    MD5Digest md5;
    return foldDigestText(md5.HashFile(path.c_str()));
}

// Cuts the last four characters without looking for a dot, so "map.png" becomes "map". Null text
// and names of four characters or fewer give an empty string.
core::stringc StripFileExtension(const char* text)
{
    core::stringc s(text ? text : "");
    if (s.size() <= 4)
        return core::stringc();
    return s.subString(0, s.size() - 4);
}

u32 CContentCache::RecordFileStamp(const std::string& path)
{
    const u32 stamp = FileStamp(path);
    fileStamps[path] = stamp;
    return stamp;
}

bool CContentCache::RecordFileHash(const std::string& path)
{
    // The file index hashed every data file at start; a file that is still
    // the one it read is not read again (FileDigests.h).
    const FileDigest digest = dataFileDigest(path);
    // A file that cannot be opened has an empty digest text and is still entered, with hash 0;
    // only the return value tells the failure.
    fileHashes[path] = foldDigestText(digest.hex.c_str());
    return !digest.failed;
}

// Examines at most one recorded file per call. The position is kept as a path, not an iterator, so
// it stays usable when entries come or go between calls. The step back to the start uses a call of
// its own: a quiet pass over 10 entries takes 11 calls.
void CheckFilesChanged(CContentCache& cache)
{
    auto& stamps = cache.fileStamps;
    auto it = cache.watchAtEnd ? stamps.end() : stamps.lower_bound(cache.watchPosition);
    if (it == stamps.end())
    {
        // Start over at the first entry; nothing is examined in this call.
        cache.watchAtEnd = stamps.empty();
        if (!stamps.empty())
            cache.watchPosition = stamps.begin()->first;
        return;
    }
    const std::string path = it->first;
    const u32 recorded = it->second;
    // Looks the path up again and steps past it, so the entry must still exist; both uses come
    // before a reload can touch the map.
    auto advance = [&] {
        auto next = std::next(stamps.find(path));
        cache.watchAtEnd = next == stamps.end();
        if (next != stamps.end())
            cache.watchPosition = next->first;
    };

    // Images, sounds and shaders are watched only where one process is both server and client and
    // has a real video driver. Elsewhere they are stepped over without a stat.
    const auto& realVideoDriver = dataServices().realVideoDriver;
    const bool serverWithVideo = processHostsServer() && processIsClient() && realVideoDriver && realVideoDriver();
    if (!serverWithVideo && (hasExtension(path, "png") || hasExtension(path, "ogg") ||
                             hasExtension(path, "vert") || hasExtension(path, "frag")))
    {
        advance();
        return;
    }

    const u32 current = FileStamp(path);
    // A vanished file has stamp 0: it prints no line here but still differs from a nonzero record,
    // so it goes on to ReloadChangedFile.
    if (current != 0 && current != recorded)
        std::printf("debug: file changed: %s stamp %i\n", path.c_str(), int(current));
    if (current == recorded)
    {
        advance();
        return;
    }
    ReloadChangedFile(cache, path);
    cache.watchAtEnd = stamps.empty();
    if (!stamps.empty())
        cache.watchPosition = stamps.begin()->first;
}

void ReloadChangedFile(CContentCache& cache, const std::string& path)
{
    // The new stamp is recorded before any reload, so a reload that fails is not tried again until
    // the file changes once more.
    cache.RecordFileStamp(path);
    if (hasExtension(path, "png"))
    {
        printReload("RELOAD PNG: %s", path);
        if (const auto& reload = dataServices().reloadTexture)
            reload(path);
    }
    else if (hasExtension(path, "cfg"))
    {
        // The whole path is searched, so a folder name containing "gamemode" also selects the
        // rules loader.
        if (path.find("gamemode") != std::string::npos)
            cache.PreloadRulesConfig(path);
        else
            cache.PreloadBlobConfig(path, false);
    }
    else if (hasExtension(path, "as"))
    {
        printReload("RELOAD SCRIPT: %s", path);
        // The file and every listed file that includes it.
        if (const auto& recompile = dataServices().recompileScript)
            recompile(path);
    }
    else if (hasExtension(path, "vert"))
    {
        printReload("RELOAD VERT: %s", path);
        reloadShader(path, true);
    }
    else if (hasExtension(path, "frag"))
    {
        printReload("RELOAD FRAG: %s", path);
        reloadShader(path, false);
    }
}

void UpdateFileChangeWatch(CContentCache& cache, u64 tickCount, bool hostsServer, s32 filesPerRun, s32 waitTicks)
{
    // Before the first tick the watch runs at most once a second.
    static std::time_t lastSecond = -1;
    // Tick 0 would pass the modulo test below on every call, so the clock limits it here: the
    // first call only notes the second, and later ones go on when it has changed.
    if (tickCount == 0)
    {
        const std::time_t now = std::time(nullptr);
        const bool changed = lastSecond != -1 && now != lastSecond;
        const bool first = lastSecond == -1;
        lastSecond = now;
        if (first || !changed)
            return;
    }
    else
    {
        lastSecond = std::time(nullptr);
    }
    // Values below 1 turn the watch off, which also keeps the modulo below from dividing by zero.
    // With waitTicks 30 and filesPerRun 2, two checks run at ticks 30, 60, 90.
    if (!hostsServer || filesPerRun < 1 || waitTicks < 1)
        return;
    if (tickCount % u64(waitTicks) != 0)
        return;
    for (s32 i = 0; i < filesPerRun; ++i)
        CheckFilesChanged(cache);
}
