// Fuzzes the rules state stream reader and the player delta reader: the
// first byte picks the reader (and for deltas the delta mode and whether a
// reference stream is given), the rest is the stream. Neither may crash, and
// a stream that is cut short must leave the rules unloaded.
#include <enet/enet.h>

#include <cstdint>
#include <cstring>

#include "data/BitStream.h"
#include "net/DeltaMode.h"
#include "rules/Player.h"
#include "rules/Rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    CBitStream stream;
    if (size > 1)
        stream.putBytes(data + 1, static_cast<u32>(size - 1));
    stream.ResetBitIndex();
    if ((mode & 3) == 0) {
        CRules rules;
        const bool ok = rules.Unserialize(stream);
        if (ok != rules.loaded)
            __builtin_trap();
        CBitStream again;
        rules.Serialize(again);
        return 0;
    }
    g_deltaMode = (mode & 4) != 0;
    CPlayer player(new ENetPeer{});
    CBitStream reference;
    if (mode & 8) {
        // The second half of the input is the reference stream.
        const size_t half = (size - 1) / 2;
        CBitStream in;
        if (half > 0)
            in.putBytes(data + 1, static_cast<u32>(half));
        if (size - 1 - half > 0)
            reference.putBytes(data + 1 + half, static_cast<u32>(size - 1 - half));
        in.ResetBitIndex();
        reference.ResetBitIndex();
        player.ReadDelta(in, &reference, nullptr, false);
    } else {
        player.ReadDelta(stream, nullptr, nullptr, false);
        player.ReadDelta(stream, nullptr, nullptr, false); // against what the first left
    }
    CBitStream out, next;
    player.WriteDelta(out, nullptr, next);
    g_deltaMode = false;
    return 0;
}
