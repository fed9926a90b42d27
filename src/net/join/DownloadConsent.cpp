#include "net/join/DownloadConsent.h"

#include <enet/enet.h>

#include <memory>

#include "data/BitStream.h"
#include "net/session/FileTransfer.h"
#include "net/session/Net.h"

namespace {
// The answer, and the connection and join it belongs to: an answer is never
// sent over a later connection. A connection is known by its peer's connect
// id, drawn afresh for every connection: a later connection's peer may sit at
// the same address as the one that went.
struct HeldBack
{
    std::unique_ptr<CBitStream> answer;
    const void* peer = nullptr;
    u32 connectId = 0;
    u32 joinKey = 0;
};
HeldBack& heldBack()
{
    static HeldBack held;
    return held;
}
} // namespace

void holdBackJoinAnswer(CNet& net, const CBitStream& answer)
{
    heldBack().answer = std::make_unique<CBitStream>(answer);
    heldBack().peer = net.serverPeer;
    heldBack().connectId = net.serverPeer ? net.serverPeer->connectID : 0;
    heldBack().joinKey = net.joinKey;
}

bool joinAnswerHeldBack() { return heldBack().answer != nullptr; }

bool acceptHeldBackDownloads(CNet& net)
{
    std::unique_ptr<CBitStream> answer = std::move(heldBack().answer);
    const HeldBack& held = heldBack();
    if (!answer || !net.serverPeer || net.serverPeer != held.peer || net.serverPeer->connectID != held.connectId ||
        net.joinKey != held.joinKey)
        return false;
    if (net.fileTransfer)
        net.fileTransfer->downloading = true;
    net.reconnectAfterDownloads = true;
    net.cl_ask_to_download = false;
    net.SendToPeer(*answer, net.serverPeer);
    return true;
}

void dropHeldBackJoinAnswer() { heldBack().answer.reset(); }
