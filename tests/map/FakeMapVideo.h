#pragma once
// A video driver for the map's client-side work, with textures held in
// memory: each texture's rows are padded past width x 4 bytes and the
// padding is filled with a guard byte, so a write that ignores the row pitch
// shows. Installed for the fixture's life; the dedicated server has none.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "map/MapHostServices.h"

struct FakeTexture
{
    std::string name;
    u32 width = 0, height = 0, pitch = 0;
    std::vector<u8> bytes;
    bool locked = false;
};

class FakeMapTextures : public MapTextures
{
public:
    static constexpr u32 kPadding = 12;
    static constexpr u8 kGuard = 0xA5;

    std::vector<std::unique_ptr<FakeTexture>> textures;
    std::map<std::string, std::pair<std::vector<u32>, std::pair<u32, u32>>> images;
    bool failCreate = false;
    bool failLockOcclusion = false;

    void* CreateTexture(const std::string& name, u32 width, u32 height) override
    {
        if (failCreate)
            return nullptr;
        if (void* old = findTexture(name))
            RemoveTexture(old);
        auto t = std::make_unique<FakeTexture>();
        t->name = name;
        t->width = width;
        t->height = height;
        t->pitch = width * 4 + kPadding;
        t->bytes.assign(size_t(t->pitch) * height, kGuard);
        textures.push_back(std::move(t));
        return textures.back().get();
    }
    void* findTexture(const std::string& name) override
    {
        for (auto& t : textures)
            if (t->name == name)
                return t.get();
        return nullptr;
    }
    void RemoveTexture(void* texture) override
    {
        for (auto it = textures.begin(); it != textures.end(); ++it)
            if (it->get() == texture) {
                textures.erase(it);
                return;
            }
    }
    bool Lock(void* texture, MapTexturePixels& out) override
    {
        auto* t = static_cast<FakeTexture*>(texture);
        if (failLockOcclusion && t->name == "shadowmap_ao")
            return false;
        t->locked = true;
        out = MapTexturePixels{t->bytes.data(), t->pitch, t->width, t->height};
        return true;
    }
    void Unlock(void* texture) override { static_cast<FakeTexture*>(texture)->locked = false; }
    bool ReadImage(const std::string& path, std::vector<u32>& argb, u32& width, u32& height) override
    {
        auto it = images.find(path);
        if (it == images.end())
            return false;
        argb = it->second.first;
        width = it->second.second.first;
        height = it->second.second.second;
        return true;
    }

    FakeTexture* get(const std::string& name) { return static_cast<FakeTexture*>(findTexture(name)); }
};

// Installs the fake driver (and a texture loader for the tile sheet and the
// background layers) into the map's host services until destroyed.
struct FakeMapVideo
{
    FakeMapTextures textures;
    MapHostServices saved;
    static inline bool fastRender = false;

    FakeMapVideo()
    {
        saved = mapHostServices();
        fastRender = false;
        MapHostServices& s = mapHostServices();
        s.hasVideoDriver = [] { return true; };
        s.textures = &textures;
        s.fastRender = [] { return fastRender; };
        s.loadTexture = [](const std::string& name, u32& w, u32& h, void*& texture) {
            static int dummy;
            w = 128;
            h = 64;
            texture = &dummy;
            return name.size() >= 2;
        };
    }
    ~FakeMapVideo() { mapHostServices() = saved; }
};
