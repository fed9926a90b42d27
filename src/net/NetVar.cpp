#include "net/NetVar.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"

// The listed variables by their two ids, each list in the order they were
// made: a received message finds its variable in one look, however many
// there are (a server may make thousands of players, three variables each).
struct NetVarIndex
{
    static std::unordered_map<u32, std::vector<CNetVar*>>& lists()
    {
        static std::unordered_map<u32, std::vector<CNetVar*>> byIds;
        return byIds;
    }
    static u32 keyOf(u16 variable, u16 net) { return u32(variable) << 16 | net; }
    static void add(CNetVar& v)
    {
        std::vector<CNetVar*>& list = lists()[keyOf(v.variableId, v.netId_)];
        const auto at = std::upper_bound(list.begin(), list.end(), v.serial,
                                         [](u64 serial, const CNetVar* other) { return serial < other->serial; });
        list.insert(at, &v);
    }
    static void remove(CNetVar& v)
    {
        const auto found = lists().find(keyOf(v.variableId, v.netId_));
        if (found == lists().end())
            return;
        std::erase(found->second, &v);
        if (found->second.empty())
            lists().erase(found);
    }
    static CNetVar* first(u16 variable, u16 net)
    {
        const auto found = lists().find(keyOf(variable, net));
        return found == lists().end() || found->second.empty() ? nullptr : found->second.front();
    }
    static u64 nextSerial()
    {
        static u64 next = 0;
        return ++next;
    }
    static void made(CNetVar& v)
    {
        v.serial = nextSerial();
        add(v);
    }
};

namespace {
std::vector<CNetVar*>& vars()
{
    static std::vector<CNetVar*> v;
    return v;
}

// Whether the peer of the pump can take the variable's value: the variable
// belongs to no net object, or to one the peer has been told of. A value for
// an object the peer does not hold would spoil the snapshot it is in; the
// object's values go with its announcement instead.
bool ownerKnownTo(const CNetVar& v, const CNetPump& pump)
{
    if (v.netId() == 0 || v.netId() > CNetObject::kMaxNetId)
        return true;
    const CNetObject* owner = CNetObject::getByNetworkID(v.netId());
    return !owner || owner->isKnownTo(pump.pumpId);
}
} // namespace

CNetVar::CNetVar(u16 variable, u16 net) : variableId(variable), netId_(net)
{
    vars().push_back(this);
    NetVarIndex::made(*this);
}

CNetVar::~CNetVar()
{
    if (!listed)
        return;
    NetVarIndex::remove(*this);
    auto& v = vars();
    auto it = std::find(v.begin(), v.end(), this);
    if (it == v.end())
    {
        std::fputs("NET VAR NOT FOUND ON DELETE\n", stdout);
        return;
    }
    v.erase(it);
}

void CNetVar::Unlist()
{
    if (!listed)
        return;
    listed = false;
    NetVarIndex::remove(*this);
    std::erase(vars(), this);
}

void CNetVar::setNetId(u16 net)
{
    if (net == netId_)
        return;
    if (listed)
        NetVarIndex::remove(*this);
    netId_ = net;
    if (listed)
        NetVarIndex::add(*this);
}

const std::vector<CNetVar*>& CNetVar::registry() { return vars(); }

void CNetVarString::Write(CBitStream& out)
{
    out.write_u16(variableId);
    out.write_u16(netId());
    out.write_string(value);
    lastSent = value;
    forced = false;
}

bool CNetVarString::Read(CBitStream& in)
{
    std::string received;
    if (!in.saferead_string(received))
        return false;
    if (processHostsServer())
        return true; // a server never takes a player's texts from a peer
    lastSent = value;
    value = std::move(received);
    if (onReceived)
        onReceived(value);
    return true;
}

bool CNetVarString::hasChanged() const
{
    if (!hasValue)
        return false;
    return forced || value != lastSent;
}

void CNetVarString::setValue(const std::string& v)
{
    value = v;
    hasValue = true;
}

bool Receive_NetVariable(CBitStream& in)
{
    u16 variable = 0;
    u16 net = 0;
    if (!in.saferead_u16(variable) || !in.saferead_u16(net))
        return false;
    if (CNetVar* v = NetVarIndex::first(variable, net))
        return v->Read(in);
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, "Netvariable id %i, netid %i not found (netid obj not created yet?)",
                        int(variable), int(net));
    return false;
}

void server_SendNetVariables(CNetPump* pump)
{
    if (isPlayingBackNetRecording())
        return;
    if (pump) {
        for (CNetVar* v : vars()) {
            if (!ownerKnownTo(*v, *pump))
                continue;
            CBitStream stream;
            v->Write(stream);
            pump->AddOnce(stream, CNetVar::kOnceType, false);
        }
        return;
    }
    // Only the peers that hold the whole set are owed its changes: one that
    // has not had it yet gets every value, as it is then, with the set.
    std::vector<CNetPump*> ready;
    for (CNetPump* p : serverPumps())
        if (p && p->inGame && p->netVariablesSent)
            ready.push_back(p);
    if (ready.empty())
        return; // the changed variables stay changed until a peer holds the set
    for (CNetVar* v : vars()) {
        if (!v->hasChanged())
            continue;
        CBitStream stream;
        v->Write(stream);
        for (CNetPump* p : ready)
            if (ownerKnownTo(*v, *p))
                p->AddOnce(stream, CNetVar::kOnceType, false);
    }
}

void server_SendNetVariablesOf(CNetPump& pump, std::vector<u16>& owners)
{
    if (owners.empty() || isPlayingBackNetRecording())
        return;
    std::sort(owners.begin(), owners.end());
    for (CNetVar* v : vars()) {
        if (v->netId() == 0 || !std::binary_search(owners.begin(), owners.end(), v->netId()))
            continue;
        CBitStream stream;
        v->Write(stream);
        pump.AddOnce(stream, CNetVar::kOnceType, false);
    }
}
