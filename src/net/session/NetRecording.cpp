// The network recording (netlog): the packets a client receives (and those
// its own server host receives, when it hosts too), kept as records in one
// bit stream, saved at disconnect and fed back through the packet dispatch
// one record a tick. A tick in which nothing came is kept as an empty
// record, so that playback keeps the game's pace.
//
// A record: a u8 type (0 empty, 1 a packet from the server, 2 a packet for
// the server side, 3 the end), then for types 1 and 2 a u32 bit count and
// that many bits of one whole packet as received. The file is the stream
// saved with CBitStream::SaveToFile (a u32 byte count, then the bytes).
#include <enet/enet.h>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "net/session/NetPrint.h"
#include "net/session/ReplicationLink.h"

namespace {
// A recording never grows past this: the stream's cursor addresses at most
// 2^32 - 1 bits, and a client left recording for days must not run out of
// memory. Past it the recording stops taking packets and is saved as it is.
constexpr u64 kMaxRecordingBits = u64(256) << 23; // 256 MiB

enum NetlogRecord : u8 {
    NETLOG_EMPTY = 0,
    NETLOG_PACKET = 1,
    NETLOG_PACKET_SERVER = 2,
    NETLOG_END = 3,
};
} // namespace

void CNet::setPlayingRecording(bool playing)
{
    playingRecording = playing;
    setPlayingBackNetRecording(playing);
}

void CNet::StartRecording(const std::string& fileName)
{
    if (!recordingStream)
        recordingStream = std::make_unique<CBitStream>();
    recordingStream->Clear();
    recordingFileName = fileName;
    recordingFlag = true;
    netPrint(fmt::sprintf("Recording netlog to %s", fileName));
}

bool CNet::StartPlayback(const std::string& fileName)
{
    auto stream = std::make_unique<CBitStream>();
    if (!stream->LoadFromFile(fileName)) {
        netPrintError(fmt::sprintf("Could not read netlog %s", fileName));
        return false;
    }
    stream->ResetBitIndex();
    recordingStream = std::move(stream);
    playbackRefusedPacket = false;
    // A recording being played is not recorded again.
    recordingFlag = false;
    playAfterConnect = true;
    netPrint(fmt::sprintf("Playing netlog %s once connected", fileName));
    return true;
}

bool CNet::RecordingHasRoomFor(u64 recordBits)
{
    // Room for the record and the end record after it.
    if (u64(recordingStream->getBitsUsed()) + recordBits + 8 <= kMaxRecordingBits)
        return true;
    netPrintWarning(fmt::sprintf("The netlog %s is full: recording stops here", recordingFileName));
    SaveRecording();
    return false;
}

void CNet::RecordPacket(bool serverSide, const u8* bytes, size_t size)
{
    if (!recordingFlag || playingRecording || !recordingStream || !bytes)
        return;
    CBitStream& stream = *recordingStream;
    const u64 bits = u64(size) * 8;
    if (!RecordingHasRoomFor(8 + 32 + bits))
        return;
    stream.SetBitIndex(stream.getBitsUsed());
    stream.write_u8(serverSide ? NETLOG_PACKET_SERVER : NETLOG_PACKET);
    stream.write_u32(static_cast<u32>(bits));
    for (size_t i = 0; i < size; ++i)
        stream.write_u8(bytes[i]);
}

void CNet::RecordEmptyTick()
{
    // The recording starts with the first packet: the ticks spent
    // connecting before it are not kept.
    if (!recordingFlag || playingRecording || !recordingStream || recordingStream->getBitsUsed() == 0)
        return;
    if (!RecordingHasRoomFor(8))
        return;
    CBitStream& stream = *recordingStream;
    stream.SetBitIndex(stream.getBitsUsed());
    stream.write_u8(NETLOG_EMPTY);
}

void CNet::SaveRecording()
{
    if (!recordingFlag || !recordingStream)
        return;
    CBitStream& stream = *recordingStream;
    stream.SetBitIndex(stream.getBitsUsed());
    stream.write_u8(NETLOG_END);
    // A recording holds what the players sent (chat among it): its owner's only.
    stream.SaveToFile(recordingFileName, true);
    stream.Clear();
    recordingFlag = false;
    netPrint(fmt::sprintf("Saved netlog to %s", recordingFileName));
}

void CNet::ReadLog()
{
    if (!recordingStream || !serverPeer) {
        // Nothing to play, or the connection the playback runs on is gone.
        EndPlayback();
        return;
    }
    CBitStream& stream = *recordingStream;
    const u64 used = stream.getBitsUsed();
    const u64 cursor = stream.getBitIndex();
    if (used < cursor + 8) {
        // Every recording this client saves closes with an end record: one
        // without it was cut short.
        netPrintError("ReadLog: The netlog ends before its end record");
        EndPlayback();
        return;
    }
    u8 type = 0;
    stream.saferead_u8(type);
    switch (type) {
    case NETLOG_EMPTY:
        return;
    case NETLOG_END:
        EndPlayback(playbackRefusedPacket);
        return;
    case NETLOG_PACKET:
    case NETLOG_PACKET_SERVER:
        break;
    default:
        // Skipped; the recording counts as damaged when it ends.
        invalidNetlogTypeLine.print(ConsoleColour::ERROR, fmt::sprintf("Invalid netlog type %i", int(type)));
        playbackRefusedPacket = true;
        return;
    }
    u32 bits = 0;
    if (!stream.saferead_u32(bits)) {
        netPrintError("ReadLog: Error reading bits");
        EndPlayback();
        return;
    }
    const u64 at = stream.getBitIndex();
    // A count that runs past the end, or past what one copy can take, is a
    // recording that lies about its lengths: nothing beyond it is read.
    if (at + bits > used || bits > 0x7FFFFFFFu) {
        netPrintError(fmt::sprintf("ReadLog: Packet record of %u bits runs past the end of the netlog", bits));
        EndPlayback();
        return;
    }
    CBitStream packet;
    packet.writeBitStream(&stream, static_cast<s32>(at), static_cast<s32>(bits));
    stream.SetBitIndex(static_cast<u32>(at + bits));
    const bool serverSide = type == NETLOG_PACKET_SERVER;
    const size_t bytes = (u64(bits) + 7) / 8;
    if (!HandlePacket(serverSide, serverPeer, bits > 0 ? packet.getBytes() : nullptr, bits > 0 ? bytes : 0)) {
        netPrintError(fmt::sprintf("ReadLog: Bad packet received from server (server%i)", serverSide ? 1 : 0));
        playbackRefusedPacket = true;
    }
}

void CNet::EndPlayback(bool damaged)
{
    if (serverPump) {
        if (replicationLink().destroyPump)
            replicationLink().destroyPump(serverPump);
        serverPump = nullptr;
    }
    serverPeer = nullptr;
    netPrint("DEMO ENDED");
    // Sends are suppressed no more once the hosts are closed.
    DisconnectClient();
    DisconnectServer();
    setPlayingRecording(false);
    playAfterConnect = false;
    if (recordingStream)
        recordingStream->Clear();
    client_EndGame(damaged);
}
