// Fuzzes the sprite's reading of its settings from a blob config stream: the
// script list, texture, frame size and offset, then the gib and animation
// lists, which must stop at their "*end*" or at the end of the stream.
//
// Input: the stream bytes. The names the lists look for are in the hashed
// string table, so four bytes of an input can spell "*start*", "*end*", a
// gib kind or a material.
#include <cstdint>
#include <cstring>
#include <string>

#include "blob/Blob.h"
#include "components/Sprite.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"

namespace {
const bool namesEntered = [] {
    for (const char* name : {"*start*", "*end*", "gib_static_particle", "gib_animated_particle", "gib_entity",
                             "gib_predefined", "wood", "stone", "flesh", "walk", "Sprite.png"})
        getHashedStringTable().add(NameHash(name), name);
    return true;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)namesEntered;
    CBitStream stream;
    for (size_t i = 0; i < size; ++i)
        stream.write_u8(data[i]);
    stream.ResetBitIndex();
    // A "_dummy" blob queues no component scripts, so no script host is needed.
    CBlob* blob = dynamic_cast<CBlob*>(CBlob::Factory("_dummy"));
    if (!blob)
        return 0;
    CSprite* sprite = new CSprite(stream, blob);
    sprite->Update();
    sprite->SetFacingLeft(true);
    sprite->ResetTransform();
    sprite->addSpriteLayer("layer");
    sprite->RemoveSpriteLayer("layer");
    sprite->Gib();
    delete blob;
    return 0;
}
