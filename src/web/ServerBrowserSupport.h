#pragma once
// What the server browser stands on: the list of servers it shows, guarded
// with the entries' minimap bytes by the one server-list mutex; the flag that
// a list arrived since the last request; the pinger that times each listed
// server; the block list that quick join consults; the minimap loads of the
// entries. One exists while the game runs; the network task services the
// pinger once a tick, and a client that a server banned or kicked blocks it.
//
// The browser itself (its list request, quick join and drawing) belongs to
// the front-end menus.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "web/APIRecords.h"
#include "web/ServerBlockList.h"
#include "web/ServerPinger.h"

// A texture the video driver made from a minimap.
struct MinimapTexture
{
    virtual ~MinimapTexture() = default;
    int width = 0;
    int height = 0;
};

// A rectangle in whole pixels.
struct MinimapRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What the minimap needs of the video driver. The start-up root fills it
// where a video driver runs; unset (a dedicated server) no texture is made
// and nothing is drawn.
struct MinimapVideo
{
    // A texture from PNG bytes presented as an in-memory file of that name;
    // null when the bytes make none.
    std::shared_ptr<MinimapTexture> (*makeTexture)(const std::string& name, const u8* bytes, size_t size) = nullptr;
    // Draws a rectangle of the texture into a screen rectangle, untinted.
    void (*draw)(const MinimapTexture& texture, const MinimapRect& source, const MinimapRect& destination) = nullptr;
};
MinimapVideo& minimapVideo();

// The source and destination rectangles of a minimap draw.
void minimapRects(const Vec2f& pos, const Vec2f& framePos, const Vec2f& dim, f32 scale, MinimapRect& source,
                  MinimapRect& destination);

// True for bytes that begin with the PNG signature.
bool looksLikePng(const u8* bytes, size_t size);

class ServerBrowserSupport
{
public:
    ServerBrowserSupport();
    ~ServerBrowserSupport();
    ServerBrowserSupport(const ServerBrowserSupport&) = delete;
    ServerBrowserSupport& operator=(const ServerBrowserSupport&) = delete;

    // The server-list mutex and what it guards.
    std::mutex listMutex;
    std::vector<APIServer> servers;
    bool listReceived = false;

    ServerPinger pinger{servers, listMutex};
    ServerBlockList blockList;

    // Once a tick on the main thread.
    void update();

    // Starts the minimap request of the server with this address and port
    // unless one runs; false when none was started (one runs, or there is no
    // web service).
    bool loadMinimap(const std::string& ipv4Address, u16 port);
    // Stores a minimap reply into the listed entry of that server (any
    // thread): PNG bytes only; otherwise, or for a server no longer listed,
    // the line "The server selected was not found in the current server list".
    void storeMinimap(u64 addressKey, const std::string& body);
    // Copies the listed entry's minimap bytes into `entry` (a copy held
    // elsewhere); the caller holds listMutex.
    void copyMinimapLocked(APIServer& entry);
    // The texture made of an entry's minimap bytes (its store), shared by
    // every copy while one holds it, so that the bytes are decoded once; or
    // that they make none. Main thread (where textures are made and go); the
    // caller holds listMutex.
    struct MadeMinimap
    {
        std::weak_ptr<MinimapTexture> texture;
        bool refused = false;
    };
    std::map<std::pair<u64, u64>, MadeMinimap> madeMinimaps;
    static constexpr size_t kMaxMadeMinimaps = 256;
    size_t minimapLoadsRunning();

    // Where lines from other threads go; the console's print queue by default.
    void (*output)(const char* text);

private:
    std::set<u64> minimapLoads;
    u64 minimapStores = 0;
};

// The server-browser support while it exists, else null.
ServerBrowserSupport* getServerBrowserSupport();
