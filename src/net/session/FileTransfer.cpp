/*
 * Sends files to peers in fragments and, on a client, puts arriving fragments back together on
 * disk. A request that passes fileRequestAtServer becomes an outgoing job, and each Update sends
 * one fragment for each job near the front of the queue. On the client, beginJoinDownloads and
 * requestDownload come first, because client_RecdFragment takes only names still pending. Arriving
 * data goes to a temporary file beside its target and gets the real name only after the last
 * fragment. Jobs own their descriptors, so dropping a job from its list is all the cleanup it
 * needs.
 */
#include "net/session/FileTransfer.h"

#include <enet/enet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <random>

#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "net/session/Net.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"

// One file on its way to one peer. The file is opened with the first fragment, so a queued job
// holds no descriptor.
struct CFileTransfer::OutgoingJob
{
    std::string name;
    _ENetPeer* peer = nullptr;
    // Sent back unchanged with each fragment.
    u8 tag = 0;
    int fd = -1;
    bool opened = false;
    u32 offset = 0;
    // Fixed when the file is opened; bytes appended later are not sent.
    u32 size = 0;
    u32 fragmentIndex = 0;
    u32 fragmentCount = 0;
    u32 chunk = 0;
    bool finished = false;
    ~OutgoingJob()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One file arriving from the server. Destroying the job closes what is open and deletes the
// temporary file, so a download dropped at any point leaves no partial file behind.
struct CFileTransfer::IncomingJob
{
    std::string name;
    _ENetPeer* peer = nullptr;
    u8 tag = 0;
    int dirFd = -1;
    int fd = -1;
    // Not empty while the temporary file is the job's to delete; cleared once the file has its
    // final name.
    std::string tempName;
    std::string finalName;
    u32 size = 0;
    u32 fragmentCount = 0;
    u32 nextIndex = 0;
    // The length of the first fragment, from which the offset and length of each later one are
    // worked out.
    u32 chunk = 0;
    ~IncomingJob()
    {
        if (fd >= 0)
            ::close(fd);
        // The folder is closed last, since the temporary file is deleted relative to it.
        if (dirFd >= 0) {
            if (!tempName.empty())
                ::unlinkat(dirFd, tempName.c_str(), 0);
            ::close(dirFd);
        }
    }
};

namespace {
// Checked after the new job is added, so 64 may run at once and the 65th is dropped.
constexpr u32 kMaxIncomingJobs = 64;

// Changes ASCII letters only, whatever the locale.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Fragment count of a file: an empty file is one empty fragment.
u64 fragmentsFor(u64 size, u64 chunk) { return size == 0 ? 1 : (size + chunk - 1) / chunk; }

// Opens (creating it when missing) one folder below `parent`, never through a link.
int openFolderAt(int parent, const std::string& name, bool create)
{
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        ::mkdirat(parent, name.c_str(), 0755);
        // The result of mkdirat is not looked at: this second open decides, and it also succeeds
        // when something else made the folder in between.
        fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

// Opens the folder of `path` ("../Mods/..." below baseDir), creating the
// folders below "../Mods" that are missing; -1 when a part is a link, not a
// folder, or cannot be made. `leaf` receives the file's own name.
int openTargetFolder(const std::string& baseDir, const std::string& path, std::string& leaf)
{
    // Only baseDir itself may be a link; the parts below it are opened with O_NOFOLLOW.
    int fd = ::open(baseDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // "../Mods/A/x.png" splits into "..", "Mods" and "A", with "x.png" as the leaf.
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    leaf = parts.back();
    parts.pop_back();
    // Each folder is opened relative to the descriptor of the one before, so a folder swapped for
    // a link halfway through cannot lead the walk elsewhere.
    for (size_t i = 0; i < parts.size(); ++i) {
        // "..", then "Mods" (made when missing), then the folders below it.
        const int next = openFolderAt(fd, parts[i], i > 0);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

// A private temporary file in the folder: created new, owner read and write
// only, never through a link; the name is drawn until a free one is found.
int createTemporary(int dirFd, const std::string& leaf, std::string& tempName)
{
    static std::mt19937 rng{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Cutting the leaf to 64 bytes bounds the whole name at 1 + 64 + 6 + 8 = 79 bytes, however
    // long the real one is.
    const std::string stem = "." + leaf.substr(0, 64) + ".part-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 8; ++i)
            name += kLetters[rng() % (sizeof(kLetters) - 1)];
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The mode given to openat is reduced by the process's umask; fchmod sets it exactly.
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            tempName = name;
            return fd;
        }
        // Only a taken name is worth another draw; other errors would come back each time.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// pwrite may take fewer bytes than asked, so it is repeated from where it stopped. False can leave
// part of the bytes written.
bool writeAll(int fd, const u8* bytes, u32 length, u64 offset)
{
    while (length > 0) {
        const ssize_t wrote = ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        length -= static_cast<u32>(wrote);
        offset += static_cast<u64>(wrote);
    }
    return true;
}

bool verboseSending()
{
    const CGameSettings* settings = getGameSettings();
    return settings && settings->g_verbosefilesending;
}
} // namespace

// A test of the text alone; the disk is not touched. It is stricter than it needs to be for some
// names: "a..b" is refused too, because ".." is searched for anywhere after the prefix.
bool isInsideMods(const std::string& path)
{
    const std::string prefix = kModsPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = path.substr(prefix.size());
    return rest.find("..") == std::string::npos && rest.find(':') == std::string::npos &&
           rest.find("./") == std::string::npos;
}

bool hasSendableExtension(const std::string& path)
{
    // Searches the whole path, not just the leaf. In "../Mods/readme" the last dot is in "..", so
    // the extension is "/mods/readme" and the file passes; "x.EXE" is lowered and refused, and so
    // is a name that ends in a dot.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return true;
    const std::string extension = lowered(path.substr(dot + 1));
    return !(extension.empty() || extension == "exe" || extension == "bat" || extension == "sh" ||
             extension == "com" || extension == "scr");
}

bool hasPlainCharacters(const std::string& path)
{
    // The bytes are taken as unsigned, or those of UTF-8 letters would be negative and count as
    // control characters.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
    // With no doubled or trailing slash, openTargetFolder gets no empty part and no empty leaf.
    return path.find("//") == std::string::npos && !path.empty() && path.back() != '/';
}

CFileTransfer::CFileTransfer(CNet& owner) : net(owner)
{
    // The lambda holds `this`, so the object must stay where it was built.
    send = [this](CBitStream& stream, _ENetPeer* peer) { net.SendToPeer(stream, peer); };
}

CFileTransfer::~CFileTransfer() { CancelAll(); }

bool CFileTransfer::canSendFile(const std::string& name, _ENetPeer* peer)
{
    // The same file may go to several peers at once, but only once at a time to each.
    for (const auto& job : outgoing)
        if (job->peer == peer && job->name == name) {
            net.printBadInput(peer, fmt::sprintf("File already downloading: %s", name));
            return false;
        }
    if (!isInsideMods(name) || !hasPlainCharacters(name)) {
        if (net.serverHost && verboseSending())
            net.printBadInput(peer, fmt::sprintf("File outside of /Mods: %s", name));
        return false;
    }
    if (!hasSendableExtension(name)) {
        net.printBadInput(peer, fmt::sprintf("Cannot send executables: %s", name));
        return false;
    }
    return true;
}

// Only queues the file. True means that a job was added; a missing or oversized file shows up
// later, in sendFragment.
bool CFileTransfer::server_SendFile(const std::string& name, u8 tag, _ENetPeer* peer)
{
    if (!peer || !canSendFile(name, peer))
        return false;
    u32 forPeer = 0;
    for (const auto& job : outgoing)
        forPeer += job->peer == peer ? 1 : 0;
    if (forPeer >= FileTransferLimits::kMaxJobsPerPeer || outgoing.size() >= FileTransferLimits::kMaxJobsTotal) {
        net.printBadInput(peer, fmt::format("Too many files being sent ({} to this peer, {} in all); not sending {}",
                                            forPeer, outgoing.size(), name));
        return false;
    }
    auto job = std::make_unique<OutgoingJob>();
    job->name = name;
    job->tag = tag;
    job->peer = peer;
    outgoing.push_back(std::move(job));
    if (verboseSending())
        netPrint(fmt::sprintf("Sending file: %s to %u:%i", name, peer->address.host, int(peer->address.port)));
    return true;
}

// Sends the job's next fragment. False means that the job cannot go on, and Update then removes
// it.
bool CFileTransfer::sendFragment(OutgoingJob& job)
{
    if (!job.opened) {
        job.opened = true;
        const std::string path = baseDir + "/" + job.name;
        job.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // The check is made on the open descriptor, not the path, so it holds for the very file
        // that is read below. Folders and devices are turned away.
        if (job.fd < 0 || ::fstat(job.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            std::printf("SendFragment - Failed to open - Invalid File %s\n", job.name.c_str());
            std::fflush(stdout);
            return false;
        }
        // Compared at full width, before the size is narrowed to 32 bits.
        if (st.st_size > static_cast<off_t>(FileTransferLimits::kMaxFileBytes)) {
            netPrintWarning(fmt::format("File too big to send ({} bytes): {}", static_cast<long long>(st.st_size),
                                        job.name));
            return false;
        }
        if (chunkSize < 1) {
            netPrintWarning(fmt::format("n_file_chunk_size {} is below 1; not sending {}", chunkSize, job.name));
            return false;
        }
        job.size = static_cast<u32>(st.st_size);
        job.chunk = std::min<u32>(static_cast<u32>(chunkSize), FileTransferLimits::kMaxChunkBytes);
        // A file of 2500 bytes with a chunk of 1000 makes (2500 + 999) / 1000 = 3 fragments, of
        // 1000, 1000 and 500 bytes.
        job.fragmentCount = static_cast<u32>(fragmentsFor(job.size, job.chunk));
    }
    // Zero for an empty file, which still sends its one fragment so that the client creates the
    // file.
    const u32 length = std::min<u32>(job.size - job.offset, job.chunk);
    std::vector<u8> bytes(length);
    u32 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(job.fd, bytes.data() + got, length - got, static_cast<off_t>(job.offset) + got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file: it became shorter after its size was taken.
        if (n <= 0)
            break;
        got += static_cast<u32>(n);
    }
    if (got != length) {
        netPrintError(fmt::format("File changed while it was sent; stopped: {}", job.name));
        return false;
    }
    // The fields must keep the order in which client_RecdFragment reads them.
    CBitStream packet;
    packet.write_u8(PACKET_FILE_FRAGMENT);
    packet.write_string(job.name);
    packet.write_u32(job.offset);
    packet.write_u32(job.size);
    packet.write_u32(job.fragmentIndex);
    packet.write_u32(job.fragmentCount);
    packet.write_u8(job.tag);
    packet.writeByteArray(bytes.data(), length);
    if (send)
        send(packet, job.peer);
    job.fragmentIndex += 1;
    job.offset += length;
    return true;
}

void CFileTransfer::Update()
{
    // At least one job moves on, even if the setting is zero or negative.
    const size_t limit = static_cast<size_t>(std::max<s32>(simultaneous, 1));
    size_t position = 0;
    while (position < std::min(limit, outgoing.size())) {
        OutgoingJob& job = *outgoing[position];
        const bool sent = sendFragment(job);
        if (!sent || job.fragmentIndex >= job.fragmentCount) {
            // Copied out first, because the erase destroys the job that `job` refers to. onJobDone
            // then sees the queue without it.
            _ENetPeer* peer = job.peer;
            outgoing.erase(outgoing.begin() + static_cast<std::ptrdiff_t>(position));
            if (onJobDone)
                onJobDone(peer);
            // The position stays, since the next job has moved into it and gets its turn in this
            // same call. With a limit of 2, five files of one fragment each all go out in one
            // Update.
            continue;
        }
        ++position;
    }
    if (downloading && pending.empty())
        downloading = false;
}

void CFileTransfer::dropPending(const std::string& name) { pending.erase(name); }

void CFileTransfer::endIncoming(size_t index, bool completed)
{
    IncomingJob& job = *incoming[index];
    if (!completed)
        ++failedCount;
    // Must come before the erase, which destroys the job and its name. From here on, further
    // fragments of this file are refused as not asked for.
    dropPending(job.name);
    incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(index));
    // Waits for the last pending file, so that a join gives one warning instead of one per file.
    if (pending.empty() && !replacedFiles.empty())
        sayReplacedFiles();
}

void CFileTransfer::sayReplacedFiles()
{
    constexpr size_t kNamed = 16;
    std::string names;
    for (size_t i = 0; i < replacedFiles.size() && i < kNamed; ++i)
        names += (i ? ", " : "") + clippedForLine(replacedFiles[i]);
    // With 18 files, 16 are named and "and 2 more" follows.
    if (replacedFiles.size() > kNamed)
        names += fmt::format(" and {} more", replacedFiles.size() - kNamed);
    netPrintWarning(fmt::format("The server replaced {} of your own mod files with its own; yours are kept below "
                                "../old/Mods/: {}",
                                replacedFiles.size(), names));
    replacedFiles.clear();
}

void CFileTransfer::failIncoming(size_t index, const std::string& line)
{
    netPrintWarning(line);
    endIncoming(index, false);
}

// Each path returns true: a bad fragment is reported and either dropped or made to end its file.
// The checks run from the packet's own shape, to the sender, to the file, and nothing touches the
// disk before they pass.
bool CFileTransfer::client_RecdFragment(CBitStream& in, _ENetPeer* sender)
{
    std::string name;
    u32 offset = 0, size = 0, index = 0, count = 0, length = 0;
    u8 tag = 0;
    if (!in.saferead_string(name) || !in.saferead_u32(offset) || !in.saferead_u32(size) || !in.saferead_u32(index) ||
        !in.saferead_u32(count) || !in.saferead_u8(tag) || !in.saferead_u32(length)) {
        net.printBadInput(sender, "File fragment cut short; dropped");
        return true;
    }
    const u32 at = in.getBitIndex();
    // The bytes are used in place, so they must start on a whole byte. The sum is done in 64 bits,
    // because a length of 536870912 times 8 would wrap to 0 in 32 and pass.
    if ((at & 7) != 0 || u64(at) + u64(length) * 8 > in.getBitsUsed()) {
        net.printBadInput(sender, fmt::format("File fragment holds fewer bytes than it says ({}); dropped", length));
        return true;
    }
    const u8* bytes = in.getBytes() + at / 8;
    // Moves past the data before any further check, so the stream stands after the fragment even
    // when it is dropped.
    in.SetBitIndex(at + length * 8);

    if (!net.serverPeer || sender != net.serverPeer) {
        net.printBadInput(sender, "File fragment from a peer that is not our server; dropped");
        return true;
    }
    // Also catches the remaining fragments of a file that has already failed, since its name is no
    // longer pending.
    if (!isPending(name)) {
        net.printBadInput(sender, fmt::format("File fragment of a file not asked for; dropped: {}",
                                              fmt::format("{:?}", clippedForLine(name))));
        return true;
    }
    auto found = std::find_if(incoming.begin(), incoming.end(),
                              [&](const auto& job) { return job->peer == sender && job->name == name; });
    if (found == incoming.end()) {
        // requestDownload takes any name, so it is checked here before it is used as a path.
        if (!isInsideMods(name) || !hasPlainCharacters(name) || !hasSendableExtension(name)) {
            netPrintWarning(fmt::format("File can't be saved outside of Mods directory: {}", fmt::format("{:?}", name)));
            dropPending(name);
            ++failedCount;
            return true;
        }
        if (size > FileTransferLimits::kMaxFileBytes) {
            netPrintWarning(fmt::sprintf("Null size or too big file in file job: %s (size %u)", name, size));
            dropPending(name);
            ++failedCount;
            return true;
        }
        auto job = std::make_unique<IncomingJob>();
        job->name = name;
        job->peer = sender;
        job->tag = tag;
        job->size = size;
        job->fragmentCount = count;
        job->chunk = length;
        // Added before the remaining checks, so that each failure below can end the job by its
        // slot.
        incoming.push_back(std::move(job));
        const size_t slot = incoming.size() - 1;
        if (incoming.size() > kMaxIncomingJobs) {
            failIncoming(slot, fmt::format("Too many files arriving at once; dropped {}", name));
            return true;
        }
        if (index != 0 || offset != 0) {
            failIncoming(slot, fmt::format("File download of {} did not start with its first fragment", name));
            return true;
        }
        // The first fragment fixes the chunk; every other number must agree with it.
        if (size > 0 && length < 1) {
            failIncoming(slot, fmt::format("File download of {} refused: chunk below 1", name));
            return true;
        }
        // A 2500-byte file with a first fragment of 1000 must announce 3 fragments. One smaller
        // than the sender's chunk arrives whole, so its own size becomes the chunk and the count
        // is 1.
        if (length > size || length > FileTransferLimits::kMaxChunkBytes ||
            u64(count) != fragmentsFor(size, size == 0 ? 1 : length)) {
            failIncoming(slot, fmt::format("File download of {} refused: {} fragments of {} bytes cannot make {} bytes",
                                           name, count, length, size));
            return true;
        }
        if (joinDownloadBytes + size > FileTransferLimits::kMaxJoinDownloadBytes) {
            // The join cannot take the server's files at all: it ends here
            // rather than take the rest of them fragment by fragment.
            endIncoming(slot, false);
            net.client_RefuseServer(fmt::format("File download of {} refused: the server's files exceed {} bytes; "
                                                "leaving the server",
                                                name, FileTransferLimits::kMaxJoinDownloadBytes));
            return true;
        }
        // Counted by announced size at the first fragment, and not given back if the download
        // fails later.
        joinDownloadBytes += size;
        IncomingJob& fresh = *incoming[slot];
        fresh.dirFd = openTargetFolder(baseDir, name, fresh.finalName);
        if (fresh.dirFd >= 0)
            fresh.fd = createTemporary(fresh.dirFd, fresh.finalName, fresh.tempName);
        // Covers both failures, since fd stays -1 when the folder could not be opened.
        if (fresh.fd < 0) {
            netPrintError(fmt::sprintf("Could not open file for download: %s", name));
            endIncoming(slot, false);
            return true;
        }
        // `found` was the end of the list, and push_back made it invalid.
        found = incoming.begin() + static_cast<std::ptrdiff_t>(slot);
    }
    const size_t slot = static_cast<size_t>(found - incoming.begin());
    IncomingJob& job = **found;
    // Fragments must come in order, without gaps or repeats. For 2500 bytes in chunks of 1000,
    // fragment 2 must start at 2000 and hold min(1000, 500) = 500 bytes.
    const u64 expectedOffset = u64(job.nextIndex) * job.chunk;
    const u64 expectedLength = std::min<u64>(job.chunk, u64(job.size) - std::min<u64>(expectedOffset, job.size));
    if (index != job.nextIndex || offset != expectedOffset || size != job.size || count != job.fragmentCount ||
        length != expectedLength) {
        failIncoming(slot, fmt::format("File fragment of {} does not fit its file (fragment {} of {}, {} bytes at {} "
                                       "of {}); download ended",
                                       name, index, count, length, offset, size));
        return true;
    }
    if (length > 0 && !writeAll(job.fd, bytes, length, offset)) {
        netPrintError(fmt::sprintf("Could not open file for download: %s", name));
        endIncoming(slot, false);
        return true;
    }
    job.nextIndex += 1;
    if (job.nextIndex < job.fragmentCount)
        return true;
    // A failed write may be reported only at close, so its result decides whether the file is
    // kept. Clearing fd keeps the destructor from closing it again.
    const bool closed = ::close(job.fd) == 0;
    job.fd = -1;
    // A file the player had there is his own (a mod he plays or hosts): it
    // goes to the backup folder first, as the files the server does not
    // list do, and the join says which it replaced.
    struct stat had {};
    // A link under that name is not a regular file, so it is not backed up; the rename below
    // replaces the link itself and leaves its target alone.
    if (closed && ::fstatat(job.dirFd, job.finalName.c_str(), &had, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(had.st_mode)) {
        std::string moved;
        // Must come before the rename, which would overwrite the player's file.
        if (!moveModFileToBackup(baseDir, name, moved)) {
            netPrintError(fmt::sprintf("Could not download %s: the file there could not be moved aside", name));
            endIncoming(slot, false);
            return true;
        }
        // Listed as soon as the file is moved, so the player is told even if the rename then
        // fails.
        replacedFiles.push_back(name);
    }
    // Both names are in one folder, so the rename swaps the file in as a single step and no
    // half-written file appears under the real name.
    if (!closed || ::renameat(job.dirFd, job.tempName.c_str(), job.dirFd, job.finalName.c_str()) != 0) {
        netPrintError(fmt::sprintf("Could not open file for download: %s", name));
        endIncoming(slot, false);
        return true;
    }
    // Must come before endIncoming, whose erase runs the destructor that deletes whatever tempName
    // still names.
    job.tempName.clear();
    netPrint(fmt::sprintf("File download complete: %s", name));
    endIncoming(slot, true);
    return true;
}

// Clearing the lists closes the files and deletes the temporary ones, without calling onJobDone.
// The pending names and the counters stay until beginJoinDownloads.
void CFileTransfer::CancelAll()
{
    if (!replacedFiles.empty())
        sayReplacedFiles();
    outgoing.clear();
    incoming.clear();
}

// Ends only what is being sent to the peer; arriving files are not touched and onJobDone is not
// called.
void CFileTransfer::CancelPeer(_ENetPeer* peer)
{
    outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(), [&](const auto& job) { return job->peer == peer; }),
                   outgoing.end());
}

bool CFileTransfer::hasJobsFor(const _ENetPeer* peer) const
{
    return std::any_of(outgoing.begin(), outgoing.end(), [&](const auto& job) { return job->peer == peer; });
}

// Counts the waiting jobs as well as those under way.
size_t CFileTransfer::jobCountFor(const _ENetPeer* peer) const
{
    return size_t(std::count_if(outgoing.begin(), outgoing.end(), [&](const auto& job) { return job->peer == peer; }));
}

size_t CFileTransfer::outgoingCount() const { return outgoing.size(); }

size_t CFileTransfer::incomingCount() const { return incoming.size(); }

// Must run before the join's first requestDownload, since it empties the pending names and sets
// the counts and the byte total back to zero.
void CFileTransfer::beginJoinDownloads()
{
    // A join that ended before its downloads did still says what it replaced.
    if (!replacedFiles.empty())
        sayReplacedFiles();
    incoming.clear();
    pending.clear();
    requestedCount = 0;
    downloading = false;
    failedCount = 0;
    joinDownloadBytes = 0;
    modNames.clear();
}

void CFileTransfer::requestDownload(const std::string& name)
{
    // A name asked for twice is counted once.
    if (pending.insert(name).second)
        ++requestedCount;
}

bool CFileTransfer::isPending(const std::string& name) const { return pending.count(name) != 0; }

namespace {
// A file named in the server's file list (what a joining client was told).
bool advertised(const std::string& name)
{
    // Without a content cache nothing counts as listed, so requests are refused.
    CContentCache* cache = getContentCache();
    return cache && cache->fileHashes.find(name) != cache->fileHashes.end();
}

// Packet 150 at a server: honoured for admitted peers and for joining peers
// that were sent the file list, and only for names in that list.
bool fileRequestAtServer(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    std::string name;
    u8 tag = 0;
    if (!stream.saferead_string(name) || !stream.saferead_u8(tag))
        return false;
    PeerLink* link = net.linkOf(peer);
    // The comparison relies on the order of the join states; a refused join is ruled out by name.
    const bool joinedFarEnough =
        link && (link->kind == PeerLink::Kind::Admitted ||
                 (link->join && link->join->state >= JOIN_RESOURCES_SENT && link->join->state != JOIN_REFUSED));
    if (!joinedFarEnough) {
        net.printBadInput(peer, fmt::format("File request from a peer that has not joined; refused: {}",
                                            fmt::format("{:?}", clippedForLine(name))));
        return true;
    }
    if (!advertised(name)) {
        net.printBadInput(peer, fmt::format("File request for a file the server does not list; refused: {}",
                                            fmt::format("{:?}", clippedForLine(name))));
        return true;
    }
    // server_SendFile may still turn the file down, for example when the peer has too many jobs;
    // the request counts as handled either way.
    if (net.fileTransfer)
        net.fileTransfer->server_SendFile(name, tag, peer);
    return true;
}

bool fileRequestAtClient(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    std::string name;
    u8 tag = 0;
    // Read although the request is refused, so that one cut short gives false here just as it does
    // at a server.
    if (!stream.saferead_string(name) || !stream.saferead_u8(tag))
        return false;
    net.printBadInput(peer, "File request at a client; refused");
    return true;
}

bool fragmentAtServer(CNet& net, ENetPeer* peer, CBitStream&)
{
    net.printBadInput(peer, "File fragment at a server; dropped");
    return true;
}

bool fragmentAtClient(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    // With no transfer object the fragment is dropped without a message.
    if (!net.fileTransfer)
        return true;
    return net.fileTransfer->client_RecdFragment(stream, peer);
}
} // namespace

void installFileTransferHandlers()
{
    // The flag picks the server's handler (true) or the client's (false). Both sides are set for
    // both packets, so one sent the wrong way is reported.
    CNet::setPacketHandler(PACKET_FILE_REQUEST, true, &fileRequestAtServer);
    CNet::setPacketHandler(PACKET_FILE_REQUEST, false, &fileRequestAtClient);
    CNet::setPacketHandler(PACKET_FILE_FRAGMENT, true, &fragmentAtServer);
    CNet::setPacketHandler(PACKET_FILE_FRAGMENT, false, &fragmentAtClient);
}
