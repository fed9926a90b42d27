/*
 * Implements how a synced value is sent, received and tested for change, with overloads choosing
 * the stream call for each value type. The changed test compares `value` with `lastSent`, which
 * Write updates, so small moves add up until they pass the threshold.
 */
#include "rules/RulesSyncedValues.h"

#include <cstdlib>

#include "data/BitStream.h"
#include "app/ProcessRole.h"

namespace {
void writeValue(CBitStream& out, u8 v) { out.write_u8(v); }
void writeValue(CBitStream& out, s8 v) { out.write_s8(v); }
void writeValue(CBitStream& out, s32 v) { out.write_s32(v); }
void writeValue(CBitStream& out, const core::stringw& v) { out.write_stringw(v); }
bool readValue(CBitStream& in, u8& v) { return in.saferead_u8(v); }
bool readValue(CBitStream& in, s8& v) { return in.saferead_s8(v); }
bool readValue(CBitStream& in, s32& v) { return in.saferead_s32(v); }
bool readValue(CBitStream& in, core::stringw& v) { return in.saferead_stringw(v); }
template <typename N>
bool differs(N a, N b, s32 threshold)
{
    // Widening to 64 bits keeps the difference of two distant s32 values from overflowing. With
    // threshold 100, a move from 1000 to 1100 is no change, but 1101 is.
    return std::llabs(s64(a) - s64(b)) > threshold;
}
bool differs(const core::stringw& a, const core::stringw& b, s32) { return a != b; }
} // namespace

template <typename T>
void CNetVarTyped<T>::Write(CBitStream& out)
{
    // Read does not consume these two ids; they must be taken off the stream before it is called.
    out.write_u16(variableId);
    out.write_u16(netId());
    writeValue(out, value);
    lastSent = value;
    force = false;
}

template <typename T>
bool CNetVarTyped<T>::Read(CBitStream& in)
{
    T received{};
    if (!readValue(in, received))
        return false;
    // Tested only after the read, so the cursor moves past the value even when it is dropped.
    if (processHostsServer())
        return true;
    lastSent = value;
    value = received;
    return true;
}

template <typename T>
bool CNetVarTyped<T>::hasChanged() const
{
    if (!enabled)
        return false;
    return force || differs(value, lastSent, threshold);
}

template class CNetVarTyped<u8>;
template class CNetVarTyped<s8>;
template class CNetVarTyped<s32>;
template class CNetVarTyped<core::stringw>;
