#pragma once
// The rules' synced values: a byte, a signed byte, a 32-bit number and a wide
// text that the server keeps in step on every client through the net
// variable registry (object id 0 for the rules, the team's index for a
// team's name).
//
// Each starts disabled and forced: nothing is sent until its owner sets it,
// and the first changed test after that reports a change. A number counts as
// changed when it moved from the last sent one by more than the threshold, a
// text when it differs at all. Writing a value makes it the last sent one and
// clears the force flag. A client stores what it reads; a server consumes and
// drops it.
#include "app/CoreTypes.h"
#include "net/NetVar.h"

template <typename T>
class CNetVarTyped : public CNetVar
{
public:
    CNetVarTyped(u16 variableId, u16 netId, s32 threshold = 0) : CNetVar(variableId, netId), threshold(threshold) {}
    void Write(CBitStream& out) override;
    bool Read(CBitStream& in) override;
    bool hasChanged() const override;

    const T& get() const { return value; }
    void set(const T& v)
    {
        value = v;
        enabled = true;
    }

    s32 threshold = 0;
    T value{};
    T lastSent{};
    bool enabled = false;
    bool force = true;
};

using CNetVarU8 = CNetVarTyped<u8>;
using CNetVarS8 = CNetVarTyped<s8>;
using CNetVarWideString = CNetVarTyped<core::stringw>;

// The game time (variable 21, threshold 100): a synced value of the rules'
// own kind like the others (disabled and forced until set), not the map's
// numeric net variable, whose first send waits for a change.
class CRulesGameTime : public CNetVarTyped<s32>
{
public:
    CRulesGameTime() : CNetVarTyped<s32>(21, 0, 100) {}
};
