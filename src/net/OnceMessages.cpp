#include "net/OnceMessages.h"

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/NetObject.h"

namespace {
OnceMessage makeMessage(const CBitStream& stream, u8 type)
{
    OnceMessage m;
    m.type = type;
    m.payload.writeBitStream(&stream, 0, static_cast<s32>(stream.getBitsUsed()));
    return m;
}

bool validTarget(u16 netId)
{
    if (netId <= CNetObject::kMaxNetId)
        return true;
    if (CConsole* console = getConsole())
        console->print("Net object not found. Id = 0", ConsoleColour::ERROR);
    return false;
}
} // namespace

std::vector<OnceMessage>& queuedOnceMessages()
{
    static std::vector<OnceMessage> messages;
    return messages;
}

void server_SendOnce(const CBitStream& stream, u8 type, u16 netId)
{
    if (!validTarget(netId))
        return;
    OnceMessage m = makeMessage(stream, type);
    m.netId = netId;
    queuedOnceMessages().push_back(std::move(m));
}

void server_SendOnceExcept(const CBitStream& stream, u8 type, _ENetPeer* except, u16 netId)
{
    if (!validTarget(netId))
        return;
    OnceMessage m = makeMessage(stream, type);
    m.netId = netId;
    m.except = except;
    queuedOnceMessages().push_back(std::move(m));
}

void pump_AddOnce(s32 pumpId, const CBitStream& stream, u8 type)
{
    OnceMessage m = makeMessage(stream, type);
    m.pumpId = pumpId;
    queuedOnceMessages().push_back(std::move(m));
}

std::function<s32(const _ENetPeer*)>& peerPumpLookup()
{
    static std::function<s32(const _ENetPeer*)> lookup;
    return lookup;
}

s32 pumpIdOfPeer(const _ENetPeer* peer)
{
    const auto& lookup = peerPumpLookup();
    return peer && lookup ? lookup(peer) : -1;
}

bool isPlayingBackNetRecording() { return false; }
