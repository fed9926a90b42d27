#pragma once
// One bool of a blob's or a component's delta, written and read the same way
// by both: the bare bit while deltas are off; with deltas on, the bit is
// compared with (or, for an empty snapshot, taken from) the previous state and
// kept in the state the next delta is measured against.
class CBitStream;

// Writes the bit; sets `changed` when it differs from the previous state (or
// there is none, or deltas are off).
void writeDeltaBool(bool value, CBitStream* out, CBitStream* previous, CBitStream* reference, bool& changed);
// Reads the bit into `bit`, appending it to `lastState` when deltas are on;
// false when the snapshot or the previous state runs short.
bool readDeltaBool(CBitStream& in, CBitStream* previous, CBitStream& lastState, bool& bit);
