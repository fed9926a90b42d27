/*
 * Passes server messages to the pumps whose peers should get them, and a client's messages to its
 * one pump. Sends addressed by net id share one walk over the server pumps, which queues the same
 * message object on each pump that qualifies; the single-pump calls hand over the stream itself.
 * Each sending call also offers its message to a recorder, which keeps a copy only while switched
 * on.
 */
#include "net/OnceMessages.h"

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/NetObject.h"
#include "net/NetPump.h"

namespace {
bool recording = false;

void record(const CBitStream& stream, u8 type, u16 netId, _ENetPeer* except, s32 pumpId)
{
    if (!recording)
        return;
    OnceMessage m;
    m.type = type;
    m.netId = netId;
    m.except = except;
    m.pumpId = pumpId;
    m.payload.writeBitStream(&stream, 0, static_cast<s32>(stream.getBitsUsed()));
    queuedOnceMessages().push_back(std::move(m));
}

void reportBadOnceId()
{
    if (CConsole* console = getConsole())
        console->print("Net object not found. Id = 0", ConsoleColour::ERROR);
}

void sendOnceWalk(const CBitStream& stream, u8 type, _ENetPeer* except, u16 netId)
{
    if (isPlayingBackNetRecording())
        return;
    const bool badId = netId > CNetObject::kMaxNetId;
    if (badId && serverPumps().empty())
        reportBadOnceId(); // said even without peers, so that a bad id is seen
    // One message for every peer it goes to (its bits are the same for
    // all), made for the first of them: the peers' once queues then hold
    // the same messages, and a snapshot's once section is written once and
    // copied to the others.
    CNetPump::OnceMessage message;
    // Ids 0 and above the maximum skip the lookup, which would print its own not-found line for
    // them.
    CNetObject* object = netId != 0 && !badId ? CNetObject::getByNetworkID(netId) : nullptr;
    // The walk runs over a copy of the list, so a change to the list meanwhile cannot invalidate
    // the iteration.
    for (CNetPump* pump : std::vector<CNetPump*>(serverPumps())) {
        if (!pump)
            continue;
        if (badId) {
            reportBadOnceId();
            continue;
        }
        if (except && pump->peer == except)
            continue;
        // Net id 0 passes every pump; an id whose object is gone passes none, without a message
        // from this loop.
        if (netId != 0 && (!object || !object->isKnownTo(pump->pumpId)))
            continue;
        if (!message)
            message = CNetPump::MakeOnce(stream, type);
        pump->AddOnce(message, false);
    }
}
} // namespace

// Switching off leaves the messages already recorded in the list.
void recordOnceMessages(bool on) { recording = on; }

std::vector<OnceMessage>& queuedOnceMessages()
{
    static std::vector<OnceMessage> messages;
    return messages;
}

void server_SendOnce(const CBitStream& stream, u8 type, u16 netId)
{
    // Recorded before the playback check, so a message can be in the record though no pump got it.
    if (netId <= CNetObject::kMaxNetId)
        record(stream, type, netId, nullptr, -1);
    sendOnceWalk(stream, type, nullptr, netId);
}

void server_SendOnceExcept(const CBitStream& stream, u8 type, _ENetPeer* except, u16 netId)
{
    if (netId <= CNetObject::kMaxNetId)
        record(stream, type, netId, except, -1);
    sendOnceWalk(stream, type, except, netId);
}

bool isNetObjectKnownTo(u16 netId, const CNetPump* pump)
{
    if (!pump)
        return false;
    CNetObject* object = CNetObject::getByNetworkID(netId); // reports 0 and 65530+
    return object && object->isKnownTo(pump->pumpId);
}

void server_SendOnceTo(const CBitStream& stream, u8 type, CNetPump* pump, u16 netId)
{
    if (isPlayingBackNetRecording() || !pump)
        return;
    // Id 0 must be tested first: the lookup would report it as not found and the message would be
    // dropped.
    if (netId != 0 && !isNetObjectKnownTo(netId, pump))
        return;
    record(stream, type, netId, nullptr, pump->pumpId);
    pump->AddOnce(stream, type, false);
}

void pump_AddOnce(s32 pumpId, const CBitStream& stream, u8 type)
{
    // Checked before the narrowing to u8, where 256 would become 0 and reach another pump.
    if (pumpId < 0 || pumpId > 255)
        return;
    record(stream, type, 0, nullptr, pumpId);
    if (CNetPump* pump = getPumpById(static_cast<u8>(pumpId)))
        pump->AddOnce(stream, type, false);
}

void client_AddOnce(const CBitStream& stream, u8 type)
{
    // Recorded even when there is no pump to queue it on.
    record(stream, type, 0, nullptr, -2);
    if (CNetPump* pump = clientServerPump())
        pump->AddOnce(stream, type, false);
}

s32 pumpIdOfPeer(const _ENetPeer* peer)
{
    CNetPump* pump = pumpOfPeer(peer);
    return pump ? pump->pumpId : -1;
}

namespace {
bool g_playingBackNetRecording = false;
}

bool isPlayingBackNetRecording() { return g_playingBackNetRecording; }
void setPlayingBackNetRecording(bool playing) { g_playingBackNetRecording = playing; }
