#pragma once
// The numeric net variables: a 32-bit float and a 32-bit signed integer.
//
// A variable is sent once it has been set, when it is forced or when its
// value moved past the threshold since the last write. The float threshold is
// given in thousandths (100 means a change of more than 0.1), the integer one
// in whole units. A client takes a received value; a server reads the bytes
// and keeps its own.
#include "app/CoreTypes.h"
#include "net/NetVar.h"

template <typename T>
class CNetVarScalar : public CNetVar
{
public:
    CNetVarScalar(u16 variableId, u16 netId, s32 threshold) : CNetVar(variableId, netId), threshold(threshold) {}

    void Write(CBitStream& out) override;
    bool Read(CBitStream& in) override;
    bool hasChanged() const override;

    T get() const { return value; }
    void set(T v)
    {
        value = v;
        isSet = 1;
    }
    // Sends at the next chance whatever the change (only once set).
    void force() { forced = 1; }

    s32 threshold;
    T value = T(0);
    T lastSent = T(0);
    u8 isSet = 0;
    u8 forced = 0;
};

using CNetVarF32 = CNetVarScalar<f32>;
using CNetVarS32 = CNetVarScalar<s32>;

extern template class CNetVarScalar<f32>;
extern template class CNetVarScalar<s32>;
