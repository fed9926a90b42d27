#pragma once
// Net variables: single values the server keeps in step on every client,
// addressed by a variable id and the net id of their owner. Every live
// variable sits in one process-wide registry; the server writes the changed
// ones as once message 56, and a client hands each received message to the
// registry, which finds the variable and lets it read its value.
#include <functional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;

class CNetVar
{
public:
    static constexpr u8 kOnceType = 56;

    CNetVar(u16 variableId, u16 netId);
    virtual ~CNetVar();
    CNetVar(const CNetVar&) = delete;
    CNetVar& operator=(const CNetVar&) = delete;

    // Writes variable id, net id and value; the value becomes the last sent one.
    virtual void Write(CBitStream& out) = 0;
    // Reads the value only (the registry read the ids); false when it does not fit.
    virtual bool Read(CBitStream& in) = 0;
    virtual bool hasChanged() const = 0;
    bool isVariable(u16 variable, u16 net) const { return variable == variableId && net == netId_; }
    // Leaves the registry ahead of the destructor (an owner kept for a
    // script's handle after it went): nothing sends it or reads into it.
    void Unlist();

    // The owner's net id; set through setNetId, which files the variable
    // under its new ids for the received messages' lookup.
    u16 netId() const { return netId_; }
    void setNetId(u16 net);

    const u16 variableId;
    bool listed = true;

    // Every listed variable, in the order they were made (the order the
    // server writes them in).
    static const std::vector<CNetVar*>& registry();

private:
    u16 netId_;
    // Made before every variable made later: of several with the same ids,
    // a received message goes to the one made first.
    u64 serial = 0;
    // Where the variable sits in the registry's list (slots left by the
    // variables gone are closed up now and then).
    size_t slot = 0;
    friend struct NetVarIndex;
    friend struct NetVarList;
};

// A string variable (the player record's texts). A server never takes its
// value from a peer.
class CNetVarString : public CNetVar
{
public:
    CNetVarString(u16 variableId, u16 netId) : CNetVar(variableId, netId) {}
    void Write(CBitStream& out) override;
    bool Read(CBitStream& in) override;
    bool hasChanged() const override;
    const std::string& getValue() const { return value; }
    void setValue(const std::string& v);
    // A client hands a value it took from its server to the owner (which
    // keeps its own copy of the text); unset: the value stays here only.
    std::function<void(const std::string&)> onReceived;

private:
    std::string value;
    std::string lastSent;
    bool hasValue = false;
    bool forced = true;
};

// Reads one once message 56 (behind its type byte): the two ids, then lets
// the first matching variable read its value. False, with a line, when no
// variable matches or the message is short.
bool Receive_NetVariable(CBitStream& in);

class CNetPump;
// With a pump: queues every variable on it as once message 56 (a peer that
// has just come in game), each marked sent. Without: queues every changed
// variable on every server pump that is in game and has had the whole set;
// with none such the variables stay changed. Since a write marks a variable
// sent, the changes go to the peers that have the set before a new peer's
// set is written: else a value changed in the tick in which another peer
// came in game would reach that peer only.
//
// Either way a variable of a net object goes only to a peer that has been
// told of the object (a peer takes a value only for an object it holds);
// the peers told of it later get its values with it, from
// server_SendNetVariablesOf.
void server_SendNetVariables(CNetPump* pump);
// Queues on the pump, as once message 56, the values of every variable that
// belongs to one of the net objects (their net ids; the list is sorted
// here): the objects have just been announced to a peer that had the whole
// set before. Call it after server_SendNetVariables without a pump, so that
// the changed values went to every other peer before this write marks them
// sent.
void server_SendNetVariablesOf(CNetPump& pump, std::vector<u16>& owners);
