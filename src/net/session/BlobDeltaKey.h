#pragma once
// A blob's delta key: everything its delta (CBlob::WriteDelta) is written
// from, word by word: the process-wide marks it reads, the blob's own bits,
// and each component's inputs in order. Two equal keys mean that the same
// previous state gives the same delta, the same written state and the same
// changed flag, so the replication step need not write again a delta whose
// key is that of the last one, when that one found nothing changed.
#include "app/CoreTypes.h"

class CBlob;
class CShape;

struct BlobDeltaKey
{
    static constexpr u32 kWords = 32;
    u32 words[kWords] = {};
    u32 count = 0;
    // Where each shape's six values lie among the words (the two words
    // before them are its velocity and position thresholds), the shape, and
    // (once takeWrittenValues ran) the values the written state holds.
    static constexpr u32 kShapes = 2;
    struct ShapeValues
    {
        u32 at = 0;
        const CShape* shape = nullptr;
        f32 written[6] = {};
    };
    ShapeValues shapes[kShapes];
    u32 shapeCount = 0;
    // False once the key would not fit.
    bool push(u32 word)
    {
        if (count == kWords)
            return false;
        words[count++] = word;
        return true;
    }
    bool operator==(const BlobDeltaKey& other) const
    {
        if (count != other.count)
            return false;
        for (u32 i = 0; i < count; ++i)
            if (words[i] != other.words[i])
                return false;
        return true;
    }
};

// The blob's key; false when it has none: a component whose delta takes more
// than its fields (a movement also takes the keys to send), a component of a
// class not named in the key (a class that writes a delta of its own must be
// taken into the key before its blobs may have one), or a key too long.
bool blobDeltaKey(const CBlob& blob, BlobDeltaKey& key);

// Copies into the key the values each of its shapes left in the written
// state with the delta just written (CShape::deltaWrittenValues).
void takeWrittenValues(BlobDeltaKey& key);

// Whether a delta written now from the key `now` would come out bit for bit
// as the one kept with the key `kept` (taken with takeWrittenValues after a
// delta that found nothing changed), with the same written state and
// `changed` clear: every word the same, but for a shape's values, each of
// which may differ as long as it stays within its threshold of the value
// the kept delta's written state holds, which the delta then writes again.
bool keptDeltaStands(const BlobDeltaKey& kept, const BlobDeltaKey& now);
