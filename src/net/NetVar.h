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
    bool isVariable(u16 variable, u16 net) const { return variable == variableId && net == netId; }

    u16 variableId;
    u16 netId;

    // Every live variable (order carries no meaning).
    static const std::vector<CNetVar*>& registry();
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
// has just come in game). Without: queues every changed variable on every
// server pump that is in game; with none in game the variables stay changed.
void server_SendNetVariables(CNetPump* pump);
