/*
 * Encodes and decodes one value at a time against an earlier state. With deltas on, the writers
 * put what must travel into `out` and the full value into `reference`, while the readers rebuild
 * the value from `in` and `previous`. Nothing in the stream names a value, so both ends must call
 * in the same order, with the same widths and the same `g_deltaMode`. The previous state's cursor
 * must pass one copy per value, used or not.
 */
#include "blob/DeltaBits.h"

#include <cstdio>

#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "net/DeltaMode.h"

namespace {
bool readWidth(CBitStream& stream, u32 width, u32& value)
{
    switch (width) {
    case 8: {
        u8 v = 0;
        if (!stream.saferead_u8(v))
            return false;
        value = v;
        return true;
    }
    case 16: {
        u16 v = 0;
        if (!stream.saferead_u16(v))
            return false;
        value = v;
        return true;
    }
    default:
        return stream.saferead_u32(value);
    }
}

// The casts keep the low bits: 300 at width 8 goes out as 44. A width other than 8 or 16 is
// written as 32 bits, just as readWidth reads it.
void writeWidth(CBitStream& stream, u32 width, u32 value)
{
    switch (width) {
    case 8:
        stream.write_u8(static_cast<u8>(value));
        break;
    case 16:
        stream.write_u16(static_cast<u16>(value));
        break;
    default:
        stream.write_u32(value);
        break;
    }
}
} // namespace

void writeDeltaBool(bool value, CBitStream* out, CBitStream* previous, CBitStream* reference, bool& changed)
{
    if (!g_deltaMode) {
        if (out)
            out->write_bool(value);
        changed = true;
        return;
    }
    if (!out)
        return;
    bool hasOld = false;
    bool old = false;
    if (previous && previous->getBitsUsed() > 0) {
        hasOld = true;
        if (!previous->saferead_bool(old)) {
            CBitStream::ReportBadRead();
            old = false;
        }
    }
    // The bit goes out even when unchanged, since a flag saying so would take as much room.
    out->write_bool(value);
    if (reference)
        reference->write_bool(value);
    if (!hasOld || old != value)
        changed = true;
}

bool readDeltaBool(CBitStream& in, CBitStream* previous, CBitStream& lastState, bool& bit)
{
    if (!g_deltaMode)
        return in.saferead_bool(bit);
    if (previous && in.getBitsUsed() == 0) {
        if (!previous->saferead_bool(bit))
            return false;
    } else {
        // The old copy is read and dropped so that the next value finds its own copy in the
        // previous state.
        if (previous) {
            bool skipped = false;
            if (!previous->saferead_bool(skipped))
                return false;
        }
        if (!in.saferead_bool(bit))
            return false;
    }
    lastState.write_bool(bit);
    return true;
}

void writeDeltaValue(u32 value, u32 width, CBitStream* out, CBitStream* previous, CBitStream* reference,
                     bool& changed, const std::function<bool(u32 old)>& unchanged)
{
    if (!g_deltaMode) {
        if (out)
            writeWidth(*out, width, value);
        changed = true;
        return;
    }
    if (!out)
        return;
    if (previous && previous->getBitsUsed() > 0) {
        u32 old = 0;
        if (!readWidth(*previous, width, old)) {
            CBitStream::ReportBadRead();
            old = 0;
        }
        // With a test that tolerates a difference of 2 and an old value of 10, 11 sends a 0 bit
        // and keeps 10 in the reference; a later 13 differs by 3 and is sent.
        if (unchanged(old)) {
            out->write_bool(false);
            if (reference)
                writeWidth(*reference, width, old);
            return;
        }
    }
    out->write_bool(true);
    writeWidth(*out, width, value);
    changed = true;
    if (reference)
        writeWidth(*reference, width, value);
}

bool readDeltaValue(CBitStream& in, CBitStream* previous, CBitStream& lastState, u32 width, u32& value)
{
    if (!g_deltaMode)
        return readWidth(in, width, value);
    if (previous && in.getBitsUsed() == 0) {
        if (!readWidth(*previous, width, value))
            return false;
    } else {
        bool sent = false;
        if (!in.saferead_bool(sent))
            return false;
        if (sent) {
            u32 skipped = 0;
            if (previous && !readWidth(*previous, width, skipped))
                return false;
            if (!readWidth(in, width, value))
                return false;
        } else if (previous) {
            if (!readWidth(*previous, width, value))
                return false;
        } else {
            // The sum is made in 64 bits so that it cannot wrap. With 40 bits held, the cursor at
            // 32 and a width of 16, 48 exceeds 40 and the value becomes 0.
            if (u64(lastState.getBitsUsed()) >= u64(lastState.getBitIndex()) + width) {
                readWidth(lastState, width, value);
            } else {
                value = 0;
                // A peer can send nothing but such values: said a few
                // times a second.
                static LinesASecond line;
                if (line.allow())
                    std::printf("lastcorrectstate default: The thing that should not be\n");
            }
            // Leaves before the write below: a value read from the last state is already in it and
            // must not be written a second time.
            return true;
        }
    }
    writeWidth(lastState, width, value);
    return true;
}
