#pragma once
// The hit record that the server sends with each hit (engine command 8 on
// the hitter): where and how hard, the hit blob's health and the damage at
// each point where the hit recorded them, the hit blob and the custom data.
// Entries equal to the one before (both values within 1e-6) take one bit.
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

struct HitRecordPair
{
    f32 health = 0.0f;
    f32 damage = 0.0f;
};

struct HitRecordHeader
{
    Vec2f point;
    Vec2f velocity;
    u16 hitBlob = 0;
    u8 customData = 0;
};

// At most 255 pairs are written (the count is one byte).
void writeHitRecord(CBitStream& out, const HitRecordHeader& header, const std::vector<HitRecordPair>& pairs);
// Reads a record from the cursor to the end of the stream. Null when it
// reads whole; else what is wrong with it ("short header", "short entries",
// "short trailer", "overlong", "values not finite").
const char* readHitRecord(CBitStream& in, HitRecordHeader& header, std::vector<HitRecordPair>& pairs);
