#include "blob/DeltaBits.h"

#include "data/BitStream.h"
#include "net/DeltaMode.h"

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
