/*
 * Carries float and integer net variables as 32 raw bits. Write records the value it sent, and
 * hasChanged measures the current value against that record, unless a send is still forced.
 */
#include "net/NetVarScalars.h"

#include <cmath>
#include <cstring>

#include "data/BitStream.h"
#include "app/ProcessRole.h"

namespace {
u32 toBits(f32 v)
{
    u32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
u32 toBits(s32 v) { return static_cast<u32>(v); }

void fromBits(u32 bits, f32& v) { std::memcpy(&v, &bits, sizeof v); }
void fromBits(u32 bits, s32& v) { v = static_cast<s32>(bits); }

bool pastThreshold(f32 value, f32 last, s32 threshold)
{
    // The threshold counts thousandths here: 500 needs a move above 0.5, and exactly 0.5 is no
    // change.
    return std::fabs(double(value) - double(last)) > double(threshold) / 1000.0;
}
bool pastThreshold(s32 value, s32 last, s32 threshold)
{
    // Widened before subtracting because an s32 difference can overflow; this threshold is in
    // whole units.
    return std::llabs(static_cast<long long>(value) - static_cast<long long>(last)) > threshold;
}
} // namespace

template <typename T>
void CNetVarScalar<T>::Write(CBitStream& out)
{
    out.write_u16(variableId);
    out.write_u16(netId());
    out.write_u32(toBits(value));
    lastSent = value;
    forced = 0;
}

template <typename T>
bool CNetVarScalar<T>::Read(CBitStream& in)
{
    u32 bits = 0;
    if (!in.saferead_u32(bits))
        return false;
    // A process hosting the server consumes the bits but keeps its own value, and still reports
    // success.
    if (!processHostsServer()) {
        lastSent = value;
        fromBits(bits, value);
    }
    return true;
}

template <typename T>
bool CNetVarScalar<T>::hasChanged() const
{
    if (!isSet)
        return false;
    if (forced)
        return true;
    return pastThreshold(value, lastSent, threshold);
}

template class CNetVarScalar<f32>;
template class CNetVarScalar<s32>;
