#include "net/NetVar.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"

// The listed variables by their two ids, each set in the order they were
// made: a received message finds its variable in one look, however many
// there are (a server may make thousands of players, three variables each),
// and a variable leaves its set in one look as well.
struct NetVarIndex
{
    using Set = std::map<u64, CNetVar*>;
    static std::unordered_map<u32, Set>& lists()
    {
        static std::unordered_map<u32, Set> byIds;
        return byIds;
    }
    static u32 keyOf(u16 variable, u16 net) { return u32(variable) << 16 | net; }
    static void add(CNetVar& v) { lists()[keyOf(v.variableId, v.netId_)].emplace(v.serial, &v); }
    static void remove(CNetVar& v)
    {
        const auto found = lists().find(keyOf(v.variableId, v.netId_));
        if (found == lists().end())
            return;
        found->second.erase(v.serial);
        if (found->second.empty())
            lists().erase(found);
    }
    static CNetVar* first(u16 variable, u16 net)
    {
        const auto found = lists().find(keyOf(variable, net));
        return found == lists().end() || found->second.empty() ? nullptr : found->second.begin()->second;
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

// The registry's list in the order the variables were made. A variable that
// leaves empties its slot; the slots are closed up once they are half the
// list (and whenever the whole list is asked for), so a teardown of n
// variables costs about 2n moves, not n * n / 2 looks.
struct NetVarList
{
    static std::vector<CNetVar*>& slots()
    {
        static std::vector<CNetVar*> v;
        return v;
    }
    static size_t& empty()
    {
        static size_t count = 0;
        return count;
    }
    static void append(CNetVar& v)
    {
        v.slot = slots().size();
        slots().push_back(&v);
    }
    // False when the variable is not in the list.
    static bool remove(CNetVar& v)
    {
        std::vector<CNetVar*>& list = slots();
        if (v.slot >= list.size() || list[v.slot] != &v)
            return false;
        list[v.slot] = nullptr;
        if (++empty() * 2 > list.size())
            closeUp();
        return true;
    }
    static void closeUp()
    {
        std::vector<CNetVar*>& list = slots();
        size_t kept = 0;
        for (CNetVar* v : list) {
            if (!v)
                continue;
            v->slot = kept;
            list[kept++] = v;
        }
        list.resize(kept);
        empty() = 0;
    }
};

namespace {
// The list as it is, with the slots of variables gone (null) among them.
std::vector<CNetVar*>& vars() { return NetVarList::slots(); }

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
    NetVarList::append(*this);
    NetVarIndex::made(*this);
}

CNetVar::~CNetVar()
{
    if (!listed)
        return;
    NetVarIndex::remove(*this);
    if (!NetVarList::remove(*this))
        std::fputs("NET VAR NOT FOUND ON DELETE\n", stdout);
}

void CNetVar::Unlist()
{
    if (!listed)
        return;
    listed = false;
    NetVarIndex::remove(*this);
    NetVarList::remove(*this);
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

const std::vector<CNetVar*>& CNetVar::registry()
{
    NetVarList::closeUp();
    return vars();
}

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
            if (!v || !ownerKnownTo(*v, *pump))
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
        if (!v || !v->hasChanged())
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
        if (!v || v->netId() == 0 || !std::binary_search(owners.begin(), owners.end(), v->netId()))
            continue;
        CBitStream stream;
        v->Write(stream);
        pump.AddOnce(stream, CNetVar::kOnceType, false);
    }
}
