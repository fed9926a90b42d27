#pragma once
// The values of a blob's or a component's delta, written and read the same
// way by both. A bool is the bare bit while deltas are off; with deltas on,
// the bit is compared with (or, for an empty snapshot, taken from) the
// previous state and kept in the state the next delta is measured against.
// A wider value (8, 16 or 32 bits) is sent as it is while deltas are off;
// with deltas on it is a changed bit, followed by the value when it changed.
#include <functional>

#include "app/CoreTypes.h"

class CBitStream;

// Writes the bit; sets `changed` when it differs from the previous state (or
// there is none, or deltas are off).
void writeDeltaBool(bool value, CBitStream* out, CBitStream* previous, CBitStream* reference, bool& changed);
// Reads the bit into `bit`, appending it to `lastState` when deltas are on;
// false when the snapshot or the previous state runs short.
bool readDeltaBool(CBitStream& in, CBitStream* previous, CBitStream& lastState, bool& bit);

// Writes a value of `width` bits (8, 16 or 32). With deltas on and a
// previous state, `unchanged(old)` decides whether it counts as unchanged:
// then a 0 bit goes out and the previous copy (not the new value) goes on to
// the reference, so that small drifts add up until they count. Otherwise a
// 1 bit and the value go out, the value goes to the reference and `changed`
// is set. A previous state that runs short counts its copy as 0.
void writeDeltaValue(u32 value, u32 width, CBitStream* out, CBitStream* previous, CBitStream* reference,
                     bool& changed, const std::function<bool(u32 old)>& unchanged);
// Reads such a value into `value`. With deltas on, a value taken from the
// snapshot or the previous state is written to `lastState` at its cursor;
// one that neither holds is the value already there (the last state has the
// same layout), or 0 with the "lastcorrectstate default" line when too few
// bits are left. False when the snapshot or the previous state runs short.
bool readDeltaValue(CBitStream& in, CBitStream* previous, CBitStream& lastState, u32 width, u32& value);
