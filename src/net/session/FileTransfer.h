#pragma once
// Mod files a joining client lacks travel from the server in fragments
// (packet 150 asks for a file, packet 151 carries one fragment of it).
//
// The sender streams each file from disk, one fragment per job and tick for
// the first few jobs; it reads nothing whole. The receiver takes fragments
// only from its server and only of files it asked for, checks every name and
// every number of a fragment against the first one, writes into a private
// temporary file beside the target (owner read and write, no link followed,
// nothing outside the mods folder) and renames it into place when the last
// fragment arrived. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
class CNet;
struct _ENetPeer;

struct FileTransferLimits
{
    // Largest file a client accepts, and the bytes one join may make it write.
    static constexpr u32 kMaxFileBytes = 100000000;
    static constexpr u64 kMaxJoinDownloadBytes = 256ull << 20;
    // Outgoing jobs per peer and in all.
    static constexpr u32 kMaxJobsPerPeer = 64;
    static constexpr u32 kMaxJobsTotal = 256;
    // Largest fragment sent (a larger n_file_chunk_size is cut to it) and taken.
    static constexpr u32 kMaxChunkBytes = 512u << 10;
};

// The folder every transferred file lies below.
inline constexpr const char* kModsPrefix = "../Mods/";

// The path begins with "../Mods/" and the rest holds none of "..", ":" and "./".
bool isInsideMods(const std::string& path);
// No executable extension ("exe", "bat", "sh", "com", "scr" in any case, or
// a name ending in "."); a name without "." passes.
bool hasSendableExtension(const std::string& path);
// No control character (NUL included), no "\" and no empty path component.
bool hasPlainCharacters(const std::string& path);

class CFileTransfer
{
public:
    explicit CFileTransfer(CNet& net);
    ~CFileTransfer();
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // The sending rules: not already sent to that peer, inside the mods
    // folder, plain characters, no executable.
    bool canSendFile(const std::string& name, _ENetPeer* peer);
    // Queues the file for the peer; false (with a line) when a rule or the
    // job caps refuse it.
    bool server_SendFile(const std::string& name, u8 tag, _ENetPeer* peer);
    // Once a tick: the next fragment of each of the first `simultaneous` jobs.
    void Update();
    // Packet 151 at a client; true unless the packet cannot be read at all.
    bool client_RecdFragment(CBitStream& in, _ENetPeer* sender);
    // Drops every job (partial downloads are removed from disk).
    void CancelAll();
    // Drops the outgoing jobs of a peer that has gone.
    void CancelPeer(_ENetPeer* peer);
    bool hasJobsFor(const _ENetPeer* peer) const;
    size_t jobCountFor(const _ENetPeer* peer) const;
    size_t outgoingCount() const;
    size_t incomingCount() const;

    // The client's join: a new resource list starts a new set of downloads.
    void beginJoinDownloads();
    void requestDownload(const std::string& name);
    bool isPending(const std::string& name) const;

    s32 chunkSize = 32768;
    s32 simultaneous = 8;
    bool downloading = false;
    s32 requestedCount = 0;
    // The names asked for and not yet received (a set: a join may ask for
    // tens of thousands, each looked up as its fragments come).
    std::unordered_set<std::string> pending;
    std::string modNames;
    // Files of this join that could not be received.
    u32 failedCount = 0;
    // The player's own files this join's downloads moved aside (said once
    // the last download ended).
    std::vector<std::string> replacedFiles;
    // Bytes this join's downloads announced so far.
    u64 joinDownloadBytes = 0;
    // The folder names resolve against: the data directory (".").
    std::string baseDir = ".";
    // How a packet leaves: the session's send path unless a test replaces it.
    std::function<void(CBitStream&, _ENetPeer*)> send;
    // What a finished outgoing job tells (the join gives its peer more time).
    std::function<void(_ENetPeer*)> onJobDone;

    struct OutgoingJob;
    struct IncomingJob;

private:
    bool sendFragment(OutgoingJob& job);
    void endIncoming(size_t index, bool completed);
    void failIncoming(size_t index, const std::string& line);
    void dropPending(const std::string& name);
    void sayReplacedFiles();

    CNet& net;
    std::vector<std::unique_ptr<OutgoingJob>> outgoing;
    std::vector<std::unique_ptr<IncomingJob>> incoming;
};

// Installs the handlers of packets 150 and 151 into the session's dispatch.
void installFileTransferHandlers();
