#pragma once
// A blob's delta key: everything its delta (CBlob::WriteDelta) is written
// from, word by word: the process-wide marks it reads, the blob's own bits,
// and each component's inputs in order. Two equal keys mean that the same
// previous state gives the same delta, the same written state and the same
// changed flag, so the replication step need not write again a delta whose
// key is that of the last one, when that one found nothing changed.
#include "app/CoreTypes.h"

class CBlob;

struct BlobDeltaKey
{
    static constexpr u32 kWords = 32;
    u32 words[kWords] = {};
    u32 count = 0;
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
