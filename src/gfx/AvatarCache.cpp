/*
 * Fetches account pictures on background threads and draws them from the caller's thread, with a
 * portrait as fallback. getEntry starts a name's download, and the worker hands its bytes over
 * through the entry's done flag. The first draw after that turns the bytes into a texture and
 * drops them. Clear joins the workers before it frees the entries they write to, so pointers from
 * getEntry end there.
 */
#include "gfx/NoXmlReader.h"
#include "gfx/AvatarCache.h"

#include <IVideoDriver.h>
#include <ITexture.h>

#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/DriverTexture.h"

CAvatarCache::~CAvatarCache() { Clear(); }

std::string CAvatarCache::defaultAvatarPath(const std::string& userName)
{
    // The byte sum's parity picks the portrait, so a name keeps the same one: "a" (97) gives
    // portrait2, "b" (98) portrait1.
    unsigned sum = 0;
    for (unsigned char c : userName)
        sum += c;
    return std::string("GUI/") + (!userName.empty() && (sum & 1) ? "portrait2.png" : "portrait1.png");
}

AvatarEntry* CAvatarCache::getEntry(const std::string& userName)
{
    for (const auto& entry : entries)
        if (entry->name == userName)
            return entry.get();
    if (entries.size() >= kMaxEntries) {
        // The shared entry keeps the first surplus name, so later names get that name's portrait.
        if (!overflow) {
            overflow = std::make_unique<AvatarEntry>();
            overflow->name = userName;
        }
        return overflow.get();
    }
    entries.push_back(std::make_unique<AvatarEntry>());
    AvatarEntry* entry = entries.back().get();
    entry->name = userName;
    if (fetch) {
        const Fetch download = fetch;
        // The thread holds a bare entry pointer, which stays valid when the vector grows because
        // the entries are separate heap objects. A failed download leaves done false and is not
        // retried while the entry lives.
        entry->thread = std::thread([entry, download] {
            std::vector<u8> bytes;
            if (download(entry->name, bytes)) {
                entry->data = std::move(bytes);
                entry->done.store(true, std::memory_order_release);
            }
        });
    }
    return entry;
}

void CAvatarCache::draw(AvatarEntry* entry, const Vec2f& position, f32 scale)
{
    CGraphics* graphics = getGraphics();
    irr::video::IVideoDriver* driver = graphics && graphics->v_driver != 0 ? graphics->getVideoDriver() : nullptr;
    if (!entry || !driver)
        return;
    irr::video::ITexture* texture = nullptr;
    // The acquire pairs with the worker's release, so data is complete once done reads true.
    if (entry->done.load(std::memory_order_acquire)) {
        if (!entry->texture && !entry->data.empty()) {
            ArgbImage image;
            std::string error;
            if (decodePngImage(entry->data.data(), entry->data.size(), image, error, kMaxPictureSide))
                entry->texture = makeTextureFromImage(driver, image, "::" + entry->name + "Avatar.png");
            // Set before the fallback below, so Clear removes only textures made from downloads,
            // not the portrait from LoadTexture.
            entry->ownTexture = entry->texture != nullptr;
            if (!entry->texture)
                entry->texture = graphics->LoadTexture(defaultAvatarPath(entry->name).c_str(), 0);
            entry->data.clear();
            entry->data.shrink_to_fit();
        }
        texture = entry->texture;
    } else {
        texture = graphics->LoadTexture(defaultAvatarPath(entry->name).c_str(), 0);
    }
    if (!texture)
        return;
    const s32 x = s32(position.X), y = s32(position.Y);
    // At x 10 and scale 0.5 the picture spans 10 to 58.
    const irr::core::rect<s32> destination(x, y, s32(f32(x) + 96.0f * scale), s32(f32(y) + 96.0f * scale));
    const irr::video::SColor white(0xFFFFFFFF);
    const irr::video::SColor colours[4] = {white, white, white, white};
    driver->draw2DImage(texture, destination, irr::core::rect<s32>(0, 0, 96, 96), nullptr, colours, true);
}

void CAvatarCache::Stop()
{
    // Each download may wait up to its time-out, and they run one after the
    // other: without this a quit could wait for every one of them.
    if (stopFetches)
        stopFetches();
    Clear();
}

void CAvatarCache::Clear()
{
    for (auto& entry : entries) {
        if (entry->thread.joinable())
            entry->thread.join();
        if (entry->ownTexture && entry->texture) {
            if (CGraphics* graphics = getGraphics())
                graphics->removeTexture(entry->texture);
        }
    }
    entries.clear();
    overflow.reset();
}

CAvatarCache& avatarCache()
{
    static CAvatarCache cache;
    return cache;
}
