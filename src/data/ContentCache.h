#pragma once
// The game module's content cache: every blob config as a ready-made config
// stream (addressed by index and by path), the modification stamps and
// content hashes of the data files, what a joining client learns from the
// server, and the operations that preload, hot-reload and offer this content.
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"

class CBitStream;
struct PreloadedScript;

class CContentCache
{
public:
    CContentCache();
    virtual ~CContentCache();
    CContentCache(const CContentCache&) = delete;
    CContentCache& operator=(const CContentCache&) = delete;

    // Config streams.
    int AddConfigStream(const std::string& path, const CBitStream& source);
    CBitStream* FindConfigStream(const std::string& path);
    int FindConfigIndex(const std::string& path) const;
    CBitStream* GetConfigStream(int index);
    size_t getConfigStreamCount() const { return configStreams.size(); }
    // The whole list, as packet 4 of the join carries it.
    void WriteConfigStreams(CBitStream& destination) const;
    // Replaces the list with the server's; the path index is emptied, since the
    // received streams are another list. False when the list is cut short or
    // damaged (the streams read so far stay).
    bool ReadConfigStreams(CBitStream& source);

    // Preloading.
    void PreloadConfigs(const std::string& blobFolder, const std::string& rulesFolder);
    void PreloadBlobConfig(const std::string& path, bool checkDuplicates);
    void PreloadRulesConfig(const std::string& path);
    void RecordScriptConfig(const std::string& scriptPath, const std::string& configPath);

    // File stamps and content hashes.
    u32 RecordFileStamp(const std::string& path);
    // False when the file could not be read (it is recorded with hash 0).
    bool RecordFileHash(const std::string& path);

    std::vector<std::unique_ptr<CBitStream>> configStreams;
    tsl::robin_map<std::string, int> configIndex;
    tsl::robin_map<std::string, u32> fileHashes;
    tsl::robin_map<std::string, u32> serverFileHashes;
    std::unordered_map<std::string, std::string> scriptConfigs;
    // Ordered, so that the change watch keeps its place by key across insertions.
    std::map<std::string, u32> fileStamps;
    // The change watch's next entry; empty: at the end.
    std::string watchPosition;
    bool watchAtEnd = true;
    std::vector<std::string> preloadedBlobNames;
    std::vector<std::string> requestedFiles;
    u32 lastServerAddress = 0;
    // Whether the last file list from a server was read whole; unlisted mod
    // files are moved away only after a complete list.
    bool fileListComplete = false;

protected:
    // The throw-away objects of the preload: the blob and rules subsystems
    // build them, handed in through dataServices() (none without them).
    virtual bool buildThrowAwayBlob(const std::string& configPath, std::vector<PreloadedScript>& scripts);
    virtual void buildThrowAwayRules(const std::string& configPath, std::vector<PreloadedScript>& scripts);
};

// The content cache while it exists, else null.
CContentCache* getContentCache();
// RecordFileStamp / RecordFileHash on the content cache, when there is one.
void contentCacheRecordFileStamp(const std::string& path);
void contentCacheRecordFileHash(const std::string& path);

// Records the stamps of the folder's images and sounds, each path without its
// first two characters (the "./" that starts the folders it is given).
void PreloadAllData(CContentCache& cache, const std::string& folder);

// File list of packet 3.
void server_WriteFileList(CContentCache& cache, CBitStream& destination);
bool client_RecdFileList(CContentCache& cache, CBitStream& source, std::vector<std::string>& toRequest,
                         std::vector<std::string>& listed);
// Moves aside the files below a mod folder that the server's list (as a set,
// made once for every mod folder) does not hold.
void RemoveFilesNotInList(CContentCache& cache, const std::string& folder, const std::unordered_set<std::string>& keep);
// Moves a mod's file ("../Mods/<mod>/<path>", relative to the data folder
// `base`) into the backup folder, "../old/Mods/<mod>/<path>" (blanks taken
// out of the folders), never over an earlier backup, with the lines
// "MOVING UNUSED FILE:" and, when it cannot be moved, "FILE CONFLICT ...".
// The file it went to in `moved` (relative to `base`); false when it stays.
bool moveModFileToBackup(const std::string& base, const std::string& path, std::string& moved);
// How many files server_WriteFileList lists (0 when the list is too long to send).
size_t server_FileListCount(const CContentCache& cache);
// A name a server may list: a plain relative path, or one below "../Mods/":
// no ".." part, no leading "/" or "\", no ":" (the empty name names nothing).
bool isSafeListedName(const std::string& name);

// Hot reload.
void CheckFilesChanged(CContentCache& cache);
void ReloadChangedFile(CContentCache& cache, const std::string& path);
// The once-a-frame schedule of the change watch (run by the graphics object).
void UpdateFileChangeWatch(CContentCache& cache, u64 tickCount, bool hostsServer, s32 filesPerRun, s32 waitTicks);
// The u32 fold of a file's MD5 text; 0 for a file that cannot be read.
u32 FileContentHash(const std::string& path);
// The modification time in seconds; 0 when the file cannot be stat'ed.
u32 FileStamp(const std::string& path);
// The text without its last four characters ("" for four or fewer).
core::stringc StripFileExtension(const char* text);
