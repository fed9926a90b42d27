/*
 * Fetches minimaps through the web service, keeps their PNG bytes in the server list and draws
 * them through the video hooks. A load marks the server's key as running and sends the request;
 * the reply clears the mark and writes the bytes into the listed entry under listMutex. Drawing
 * later pulls those bytes into copies of the entry and makes a texture that copies with the same
 * key and store number share. Entries reach the support through a global pointer and must cope
 * when it is null.
 */
#include "web/ServerBrowserSupport.h"

#include <cstring>
#include <iterator>

#include "console/PrintQueue.h"
#include "web/APIClient.h"

namespace {
ServerBrowserSupport* g_support = nullptr;

const char* const kNotListed = "The server selected was not found in the current server list";
} // namespace

MinimapVideo& minimapVideo()
{
    static MinimapVideo video;
    return video;
}

ServerBrowserSupport* getServerBrowserSupport() { return g_support; }

void minimapRects(const Vec2f& pos, const Vec2f& framePos, const Vec2f& dim, f32 scale, MinimapRect& source,
                  MinimapRect& destination)
{
    source.left = static_cast<int>(framePos.X);
    source.top = static_cast<int>(framePos.Y);
    source.right = static_cast<int>(framePos.X + dim.X);
    source.bottom = static_cast<int>(framePos.Y + dim.Y);
    destination.left = static_cast<int>(pos.X);
    destination.top = static_cast<int>(pos.Y);
    // The size comes from the source edges after truncation, so both rectangles agree on whole
    // pixels. With framePos (10,20), dim (32,16), pos (100,50) and scale 2 the source is
    // 10,20,42,36 and the destination 100,50,164,82.
    destination.right = static_cast<int>(static_cast<f32>(source.right - source.left) * scale +
                                         static_cast<f32>(destination.left));
    destination.bottom = static_cast<int>(static_cast<f32>(source.bottom - source.top) * scale +
                                          static_cast<f32>(destination.top));
}

bool looksLikePng(const u8* bytes, size_t size)
{
    static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size must exceed eight bytes, so a bare signature with nothing after it is refused.
    return bytes && size > sizeof(signature) && std::memcmp(bytes, signature, sizeof(signature)) == 0;
}

// --- The entry's minimap ---------------------------------------------------------

u64 APIServer::getAddressKey() const { return serverAddressKey(*this); }

void APIServer::loadMinimap()
{
    // Bytes without a texture still lead to a new request; both must be present to skip it.
    if (!minimapData.empty() && minimapTexture)
        return;
    if (ServerBrowserSupport* support = getServerBrowserSupport())
        support->loadMinimap(serverIPv4Address, serverPort);
}

void APIServer::drawMinimap(const Vec2f& pos, const Vec2f& framePos, const Vec2f& dim, f32 scale)
{
    if (!minimapTexture) {
        // Without a video driver no texture is made and nothing is drawn.
        if (!minimapVideo().makeTexture || minimapRefused)
            return;
        ServerBrowserSupport* support = getServerBrowserSupport();
        std::unique_lock<std::mutex> lock;
        if (support) {
            // Held until the texture is settled, because the list and madeMinimaps are both used
            // below. makeTexture therefore runs under listMutex and must not take it.
            lock = std::unique_lock<std::mutex>(support->listMutex);
            // A copy of a listed entry (as scripts hold) takes the bytes the
            // load stored in the list.
            if (minimapData.empty())
                support->copyMinimapLocked(*this);
        }
        if (minimapData.empty())
            return;
        // Decoded once: every copy of the same bytes shares the texture made
        // of them (or that they make none).
        ServerBrowserSupport::MadeMinimap* made = nullptr;
        // Stores are numbered from 1, so bytes with generation 0 did not come from storeMinimap
        // and get a texture outside the shared table.
        if (support && minimapGeneration != 0) {
            auto& table = support->madeMinimaps;
            // A full table first loses the records whose texture nobody holds. Refused ones count
            // as expired too, so their bytes may be tried again.
            if (table.size() >= ServerBrowserSupport::kMaxMadeMinimaps)
                for (auto it = table.begin(); it != table.end();)
                    it = it->second.texture.expired() ? table.erase(it) : std::next(it);
            // If the table is still full, only a record already there is used; otherwise made
            // stays null and the texture is not shared.
            if (table.size() < ServerBrowserSupport::kMaxMadeMinimaps ||
                table.count({getAddressKey(), minimapGeneration}))
                made = &table[{getAddressKey(), minimapGeneration}];
        }
        if (made && made->refused) {
            minimapRefused = true;
            return;
        }
        // The result is null when the last holder has let the texture go, and the bytes are then
        // decoded again below.
        if (made)
            minimapTexture = made->texture.lock();
        if (!minimapTexture) {
            const std::string name = std::to_string(serverPort) + "::" + serverName + "Minimap.png";
            minimapTexture = minimapVideo().makeTexture(name, minimapData.data(), minimapSize);
            minimapRefused = !minimapTexture;
            if (made) {
                // The table keeps only a weak pointer, so the entries alone decide how long the
                // texture lives.
                made->texture = minimapTexture;
                made->refused = minimapRefused;
            }
        }
        if (!minimapTexture)
            return;
    }
    MinimapRect source, destination;
    minimapRects(pos, framePos, dim, scale, source, destination);
    if (minimapVideo().draw)
        minimapVideo().draw(*minimapTexture, source, destination);
}

Vec2f APIServer::getMinimapDim() const
{
    if (!minimapTexture)
        return Vec2f(0.0f, 0.0f);
    return Vec2f(static_cast<f32>(minimapTexture->width), static_cast<f32>(minimapTexture->height));
}

// --- The support ---------------------------------------------------------------------

ServerBrowserSupport::ServerBrowserSupport() : output(queueConsolePrint) { g_support = this; }

ServerBrowserSupport::~ServerBrowserSupport()
{
    // Only the registered support clears the pointer, so the end of an earlier one leaves a later
    // one in place.
    if (g_support == this)
        g_support = nullptr;
}

void ServerBrowserSupport::update() { pinger.update(); }

bool ServerBrowserSupport::loadMinimap(const std::string& ipv4Address, u16 port)
{
    APIClient* api = getAPIClient();
    if (!api)
        return false;
    const u64 key = serverAddressKey(ipv4Address, port);
    {
        std::lock_guard<std::mutex> lock(listMutex);
        // The mark is set before the request goes out, so that the reply finds it to erase. A key
        // already in the set means a load is running.
        if (!minimapLoads.insert(key).second)
            return false;
    }
    const s32 id = api->getServerMinimap(ipv4Address, port, key, [this](const APITokenResponse* reply) {
        if (reply)
            storeMinimap(reply->userData, reply->body);
    });
    // No request was started, so the mark is taken back; otherwise later loads of this server
    // would be turned away.
    if (id == -1) {
        std::lock_guard<std::mutex> lock(listMutex);
        minimapLoads.erase(key);
        return false;
    }
    return true;
}

void ServerBrowserSupport::storeMinimap(u64 addressKey, const std::string& body)
{
    const auto* bytes = reinterpret_cast<const u8*>(body.data());
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        minimapLoads.erase(addressKey);
        // Bytes that are not PNG skip the search and leave stored false, which ends in the same
        // line as an unlisted server.
        if (looksLikePng(bytes, body.size()))
            for (APIServer& server : servers)
                if (server.getAddressKey() == addressKey) {
                    // The earlier bytes (and the texture made of them) go.
                    server.minimapData.assign(bytes, bytes + body.size());
                    server.minimapSize = server.minimapData.size();
                    server.minimapTexture.reset();
                    server.minimapRefused = false;
                    // The new number changes the key into madeMinimaps, so a texture made of the
                    // earlier bytes is not taken for these.
                    server.minimapGeneration = ++minimapStores;
                    stored = true;
                    break;
                }
    }
    // Printed after the lock is released, so output does not run under listMutex.
    if (!stored && output)
        output(kNotListed);
}

void ServerBrowserSupport::copyMinimapLocked(APIServer& entry)
{
    const u64 key = entry.getAddressKey();
    // When no other listed entry has bytes, the given one stays unchanged and the caller finds it
    // still empty.
    for (const APIServer& server : servers)
        if (&server != &entry && server.getAddressKey() == key && !server.minimapData.empty()) {
            entry.minimapData = server.minimapData;
            entry.minimapSize = server.minimapSize;
            entry.minimapGeneration = server.minimapGeneration;
            return;
        }
}

size_t ServerBrowserSupport::minimapLoadsRunning()
{
    std::lock_guard<std::mutex> lock(listMutex);
    return minimapLoads.size();
}
