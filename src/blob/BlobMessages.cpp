// Blob messages: posting into the double-buffered queue (handled by the
// maintenance phase of the blob's tick), the blob's own handler, and the
// once message 69 that carries a message to the clients.
#include <fmt/printf.h>

#include "blob/Blob.h"
#include "components/BlobComponent.h"
#include "components/Inventory.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"

namespace {
constexpr u16 kFirstReservedId = 0xFFFA;
constexpr u32 kHeaderBits = 48;

// A script (or a server) may send such messages every tick: each line (its
// format, a literal, is its kind) is said a few times a second.
void print(SColor colour, const char* format, const auto&... args)
{
    printLineASecond(format, colour, fmt::sprintf(format, args...));
}

// Reads the net id a message names; false (after the bad-read report) when
// the parameters run short. A reserved id prints the not-found line.
bool readNamedId(CBitStream& params, u16& id)
{
    if (!params.saferead_u16(id)) {
        CBitStream::ReportBadRead();
        return false;
    }
    if (id >= kFirstReservedId)
        print(ConsoleColour::ERROR, "Net object not found. Id = 0");
    return true;
}

CBlob* liveBlob(u16 id)
{
    if (id == 0 || id >= kFirstReservedId)
        return nullptr;
    return CBlob::getLiveBlobByNetworkID(id);
}
} // namespace

void CBlob::SendMessage(u16 id, const CBitStream& params, bool broadcast)
{
    BlobMessageRecord record;
    record.id = id;
    if (params.getBitsUsed() > 0)
        record.params.writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
    (handlingMessages ? deferredMessages : messages).push_back(record);
    Stir();
    if (broadcast && processHostsServer()) {
        CBitStream body;
        body.write_u16(netId);
        body.write_u16(id);
        body.write_u16(static_cast<u16>(record.params.getBitsUsed()));
        if (record.params.getBitsUsed() > 0)
            body.writeBitStream(&record.params, 0, static_cast<s32>(record.params.getBitsUsed()));
        if (CPlayer::localPlayer)
            server_SendOnceExcept(body, 69, CPlayer::localPlayer->peer, netId);
        else
            server_SendOnce(body, 69, netId);
    }
}

bool CBlob::HandleMessage(u16 id, CBitStream& params)
{
    switch (id) {
    case MSG_DIE:
        SetDead(true, 90);
        return false;
    case MSG_INVENTORY_PUTIN: {
        u16 holderId = 0;
        const bool read = readNamedId(params, holderId);
        CBlob* holder = read ? liveBlob(holderId) : nullptr;
        if (!holder) {
            print(ConsoleColour::WARNING,
                  "MSG_INVENTORY_PUTIN: Couldn't find inventory blob, wasn't it yet created? [my id %i - %s]",
                  int(netId), blobName.c_str());
            return true;
        }
        if (!holder->inventory) {
            print(ConsoleColour::WARNING, "MSG_INVENTORY_PUTIN: Couldn't find inventory [my id %i - %s] [blob id %i - %s]",
                  int(netId), blobName.c_str(), int(holder->netId), holder->blobName.c_str());
            return true;
        }
        return holder->inventory->PutItem(this);
    }
    case MSG_INVENTORY_PUTOUT: {
        u16 holderId = 0;
        if (!readNamedId(params, holderId))
            return true;
        CBlob* holder = liveBlob(holderId);
        if (!holder || holder != inventoryBlob)
            return true;
        if (!holder->inventory) {
            print(ConsoleColour::WARNING, "MSG_INVENTORY_PUTOUT: Couldn't find inventory [my id %i - %s]", int(netId),
                  blobName.c_str());
            return true;
        }
        return holder->inventory->RemoveItem(this);
    }
    default:
        return false;
    }
}

bool ReceiveBlobMessage(CBitStream& in, _ENetPeer* sender)
{
    if (sender && processHostsServer()) {
        print(ConsoleColour::WARNING, "Blob message from a client refused: only the server sends them");
        return false;
    }
    const u32 start = in.getBitIndex();
    const u32 available = in.getBitsUsed() > start ? in.getBitsUsed() - start : 0;
    if (available < kHeaderBits) {
        print(ConsoleColour::ERROR, "Blob message: a record of %u bits is shorter than its header", available);
        in.SetBitIndex(in.getBitsUsed());
        return false;
    }
    const u16 netId = in.read_u16();
    const u16 id = in.read_u16();
    const u32 paramBits = in.read_u16();
    if (paramBits > available - kHeaderBits) {
        print(ConsoleColour::ERROR, "Blob message %i for net id %i: %u parameter bits announced, %u left", int(id),
              int(netId), paramBits, available - kHeaderBits);
        in.SetBitIndex(in.getBitsUsed());
        return false;
    }
    const u32 at = in.getBitIndex();
    // The handlers read a copy of exactly the parameter bits, so none reads
    // into the records that follow.
    CBitStream params;
    if (paramBits > 0)
        params.writeBitStream(&in, static_cast<s32>(at), static_cast<s32>(paramBits));
    in.SetBitIndex(at + paramBits);
    if (netId >= kFirstReservedId) {
        print(ConsoleColour::ERROR, "Net object not found. Id = 0");
        return true;
    }
    CBlob* blob = CBlob::getByNetworkID(netId);
    if (!blob) {
        // A server may name a blob this client has not made or has already
        // let go; the record is skipped whole.
        if (!processHostsServer())
            print(ConsoleColour::WARNING, "Object for command not found (PACKET_SNAPSHOT_ONCE_BLOBMSG) id %i type %i skip %i",
                  int(netId), int(id), int(paramBits));
        return true;
    }
    params.ResetBitIndex();
    blob->HandleMessage(id, params);
    // A handler may have ended the blob's components; the list is read again.
    for (size_t i = 0; i < blob->components.size(); ++i) {
        params.ResetBitIndex();
        blob->components[i]->HandleMessage(id, params);
    }
    return true;
}
