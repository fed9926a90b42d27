#pragma once
// Players' account pictures, as scripts draw them (CPlayer::drawAvatar): one
// download per account user name, each on a thread of its own; until the
// picture has arrived, and for names whose download failed, a default
// portrait of the data files ("GUI/portrait1.png" or "GUI/portrait2.png")
// is drawn instead. The graphics object's cache keeps one entry per name
// until it goes; the downloaded bytes become a texture only through the
// checked image reader.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CoreTypes.h"

namespace irr::video {
class ITexture;
}

struct AvatarEntry
{
    std::string name;
    std::vector<u8> data;                      // the downloaded picture file
    irr::video::ITexture* texture = nullptr;   // once made from data (one reference) or the default
    bool ownTexture = false;
    std::thread thread;
    std::atomic<bool> done{false};             // the download succeeded; set last by the thread
};

class CAvatarCache
{
public:
    // Downloads a user's picture into the bytes; true on success. Runs on
    // the entry's thread (the start-up root hands in the web service's).
    using Fetch = std::function<bool(const std::string& userName, std::vector<u8>& bytes)>;

    CAvatarCache() = default;
    ~CAvatarCache();
    CAvatarCache(const CAvatarCache&) = delete;
    CAvatarCache& operator=(const CAvatarCache&) = delete;

    // The entry of the name (never null): the existing one, or a new one
    // whose download starts at once. Past kMaxEntries names, new names
    // share one entry that downloads nothing (a server may send players of
    // any number of names).
    AvatarEntry* getEntry(const std::string& userName);
    static std::string defaultAvatarPath(const std::string& userName);
    // Draws the 96 x 96 picture at the position, scaled (a drawing driver only).
    void draw(AvatarEntry* entry, const Vec2f& position, f32 scale);
    // Waits for every download, then frees every entry.
    void Clear();
    // The graphics object goes: the downloads still running or waiting are
    // told to end (stopFetches), then Clear() waits for them.
    void Stop();
    size_t size() const { return entries.size(); }

    Fetch fetch;
    // Makes every download in progress or still to come end at once (the
    // start-up root closes the web service's client); run by Stop().
    std::function<void()> stopFetches;
    static constexpr size_t kMaxEntries = 512;
    // Largest side of a picture that becomes a texture.
    static constexpr u32 kMaxPictureSide = 512;

private:
    std::vector<std::unique_ptr<AvatarEntry>> entries;
    std::unique_ptr<AvatarEntry> overflow;
};

// The graphics object's cache (cleared when the graphics object goes).
CAvatarCache& avatarCache();
