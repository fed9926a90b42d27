// Fuzzes the whole world save reader: the file's framing and compression,
// the map stream, the respawn points and the blob records, read into a world
// that already runs a map. Whatever the bytes, the world keeps a consistent
// map: the old one when the load is refused, the new one when it is taken.
// The seeds are saves of both formats: Base's maps as first written, and
// crates linked through inventories and sockets, with a blob whose config
// is unknown, in length-prefixed records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Entity.h"
#include "console/Console.h"
#include "data/ContentCache.h"
#include "map/Map.h"
#include "rules/WorldSave.h"
#include "support/BlobFuzzWorld.h"

namespace {
struct QuietConsole : CConsole
{
    void writeLine(std::string_view, SColor) override {}
};

void checkConsistent(CMap* map)
{
    if (!map || map->tiles.size() != map->tileCount)
        __builtin_trap();
    map->getTile(Vec2f(1e9f, -1e9f));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole console;
    // Each config is read from its file once, as in the server.
    static CContentCache configs;
    static BlobFuzzWorld* host = [] {
        auto* h = new BlobFuzzWorld();
        setConsole(&console);
        h->world.map = new CMap();
        h->world.map->CreateTileMap(5, 4, 8, "");
        h->world.mapLoaded = true;
        // The seeds' crates are made from a config this world knows by the
        // name "linked" (a blob of it made once); their "pebble" is unknown.
        if (CBlob* known = server_CreateBlob(h->writeConfig("linked.cfg", fuzzSavedCrateConfig("linked")), true)) {
            known->Kill();
            known->Remove();
        }
        return h;
    }();
    // The input is the save file as it lies on disk.
    const std::string path = host->dir + "/case.orv";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();

    WorldSaveHost saveHost;
    saveHost.gameVersion = 3850;
    // As on the server: a session exists, and the blobs' state is read as a
    // joining peer's (no stack of a saved quantity is split into new blobs).
    saveHost.sessionExists = true;
    CMap* before = host->world.map;
    const bool loaded = readWorldSave(host->world, path, saveHost);
    if (!loaded && host->world.map != before)
        __builtin_trap(); // a refused load took the running map away
    checkConsistent(host->world.map);
    // The blobs a load made go again before the next input, destroyed by an
    // entity pass as in a world tick (else they pile up input after input).
    const auto made = CBlob::blobList;
    for (CBlob* blob : made)
        if (blob && !blob->isRemoved()) {
            blob->Kill();
            blob->Remove();
        }
    UpdateEntities(host->world.entities);
    return 0;
}
