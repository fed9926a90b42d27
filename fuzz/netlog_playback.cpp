// Fuzzes the playback of network recordings: the input is a recording file
// (a u32 byte count, then the records), loaded as the playnetlog word loads
// it and played one record a call as the client's network update plays it.
// Whatever the bytes: no crash, nothing read past the recording, and the
// playback ends within one call per record (each call takes at least a byte).
#include <enet/enet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console/Console.h"
#include "data/BitStream.h"
#include "net/join/JoinServices.h"
#include "net/session/Net.h"

namespace {
struct QuietConsole : CConsole
{
    void writeLine(std::string_view, SColor) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole* console = [] {
        auto* c = new QuietConsole;
        setConsole(c);
        return c;
    }();
    (void)console;
    static CNet* net = [] {
        auto* n = new CNet();
        installJoinHandlers();
        return n;
    }();
    // The connection the playback runs on: a peer of no connection.
    static ENetPeer* peer = [] {
        auto* p = new ENetPeer;
        std::memset(p, 0, sizeof(ENetPeer));
        p->address.host = 0x0100007F;
        p->address.port = 50301;
        return p;
    }();
    static const std::string path = "/tmp/orv-fuzz-netlog-" + std::to_string(::getpid());

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    if (!net->StartPlayback(path))
        return 0;
    net->serverPeer = peer;
    net->setPlayingRecording(true);
    size_t calls = 0;
    while (net->playingRecording) {
        net->ReadLog();
        if (++calls > size + 2)
            __builtin_trap(); // playback did not end with the recording
    }
    if (net->serverPeer || net->playAfterConnect)
        __builtin_trap(); // the end of playback left its state behind
    return 0;
}
