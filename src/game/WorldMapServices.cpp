#include "game/WorldMapServices.h"

#include <ITexture.h>
#include <IVideoDriver.h>


#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "components/BlobContacts.h"
#include "components/PhysicsDebugDraw.h"
#include "data/ImageReader.h"
#include "game/GameModule.h"
#include "game/WorldTask.h"
#include "gfx/Graphics.h"
#include "gui/Hud.h"
#include "map/MapHostServices.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"

namespace {
bool worldRules(MapRulesValues& out)
{
    CWorldTask* world = getWorldTask();
    CRules* rules = world ? world->rules : nullptr;
    if (!rules)
        return false;
    out.gameTime = rules->getGameTime();
    out.daycycle_speed = rules->daycycle_speed;
    out.daycycle_start = rules->daycycle_start;
    out.map_fire_update_ticks = rules->map_fire_update_ticks;
    out.map_water_update_ticks = rules->map_water_update_ticks;
    out.map_water_layer_alpha = rules->map_water_layer_alpha;
    out.map_water_render_style = rules->map_water_render_style;
    out.support_factor = rules->support_factor;
    out.support_cost_castle = rules->support_cost_castle;
    out.support_cost_wood = rules->support_cost_wood;
    out.support_added_vertical = rules->support_added_vertical;
    out.no_shadowing = rules->no_shadowing;
    out.minimap = rules->minimap;
    out.engine_floodlayer_updates = rules->engine_floodlayer_updates;
    return true;
}

// The map reaches its blobs through the blob layer and their shapes through
// the component layer: one link that asks both.
class WorldMapLinks : public MapBlobLinks
{
public:
    void FlushCollisionEvents(CMap& map) override { shapeMapLinks().FlushCollisionEvents(map); }
    void ApplyShapesToTile(CMap& map, u32 offset) override { shapeMapLinks().ApplyShapesToTile(map, offset); }
    void OnTileCollapse(CMap& map, u32 offset) override { shapeMapLinks().OnTileCollapse(map, offset); }
    bool TileHasSolidBlob(CMap& map, const Tile& tile) override
    {
        return shapeMapLinks().TileHasSolidBlob(map, tile) || blobMapLinks().TileHasSolidBlob(map, tile);
    }
    bool TileHasSolidBlobNoPlatform(CMap& map, const Tile& tile) override
    {
        return shapeMapLinks().TileHasSolidBlobNoPlatform(map, tile) ||
               blobMapLinks().TileHasSolidBlobNoPlatform(map, tile);
    }
    bool hasBlob(u16 netId) override { return blobMapLinks().hasBlob(netId); }
    CBlob* LivingBlob(u16 netId) override { return blobMapLinks().LivingBlob(netId); }
    void StirBlob(CBlob* blob) override
    {
        if (blob)
            blob->Stir();
    }
    void LinkWeakBlob(CBlob** slot, CBlob* target) override { blobMapLinks().LinkWeakBlob(slot, target); }
    CBlob* QueryCandidate(b2Fixture* fixture) override { return shapeMapLinks().QueryCandidate(fixture); }
    b2Fixture* QueryFixture(CBlob* blob) override { return shapeMapLinks().QueryFixture(blob); }
    bool getShape(CBlob* blob, Vec2f& position, f32& radius) override
    {
        return shapeMapLinks().getShape(blob, position, radius);
    }
    void QueryListings(CBlob* const* blobs, size_t count, BlobListing* out) override
    {
        shapeMapLinks().QueryListings(blobs, count, out);
    }
    f32 maxShapeRadius() override { return shapeMapLinks().maxShapeRadius(); }
    bool ShapeContainsPoint(CBlob* blob, const Vec2f& point) override
    {
        return shapeMapLinks().ShapeContainsPoint(blob, point);
    }
    bool RayCastShape(CBlob* blob, const Vec2f& from, const Vec2f& to, Vec2f& point) override
    {
        return shapeMapLinks().RayCastShape(blob, from, to, point);
    }
    bool isAlive(CBlob* blob) override { return shapeMapLinks().isAlive(blob); }
    bool isSparedFromHit(CBlob* candidate, CBlob* hitter) override
    {
        return shapeMapLinks().isSparedFromHit(candidate, hitter);
    }
    bool hasName(CBlob* blob, const std::string& name) override { return shapeMapLinks().hasName(blob, name); }
    bool hasTag(CBlob* blob, const std::string& tag) override { return shapeMapLinks().hasTag(blob, tag); }
    Vec2f getPosition(CBlob* blob) override { return shapeMapLinks().getPosition(blob); }
    void PushUp(CBlob* blob, f32 vy) override { shapeMapLinks().PushUp(blob, vy); }
    void HitByDebris(CBlob* blob, const Vec2f& point, const Vec2f& velocity) override
    {
        shapeMapLinks().HitByDebris(blob, point, velocity);
    }
    void ForgetMap(CMap& map) override
    {
        shapeMapLinks().ForgetMap(map);
        blobMapLinks().ForgetMap(map);
    }
};

MapBlobLinks& worldMapLinks()
{
    static WorldMapLinks links;
    return links;
}

// The name of the map's minimap texture.
const std::string kHudMinimapTexture = "minimap";

// The HUD's minimap texture no longer is one once the map removes it.
void forgetHudMinimap(void* texture)
{
    if (CHUD* hud = getHUD())
        if (hud->minimapTexture == texture)
            hud->minimapTexture = nullptr;
}

// The light, minimap and sky textures of the map, made through the graphics
// object's video driver; images are read by the one checked image reader.
class GraphicsMapTextures : public MapTextures
{
public:
    void* CreateTexture(const std::string& name, u32 width, u32 height) override
    {
        irr::video::IVideoDriver* driver = drawingDriver();
        if (!driver || width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
            return nullptr;
        // A texture of this name another owner still holds (while a map is
        // replaced, the old one lives until the new one is made) is renamed
        // and left to it: removed here, its owner would keep a freed handle,
        // and its own removal later could take the texture the allocator
        // made at that address next, this one.
        if (irr::video::ITexture* old = driver->findTexture(name.c_str())) {
            forgetHudMinimap(old);
            driver->renameTexture(old, (name + "#replaced" + std::to_string(++replacedTextures)).c_str());
        }
        const bool mipMaps = driver->getTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS);
        driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
        irr::video::ITexture* made = driver->addTexture(irr::core::dimension2du(width, height), name.c_str(),
                                                        irr::video::ECF_A8R8G8B8);
        driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, mipMaps);
        // The map writes four bytes a pixel: any other format is no use to it.
        if (made && made->getColorFormat() != irr::video::ECF_A8R8G8B8) {
            driver->removeTexture(made);
            return nullptr;
        }
        // The HUD draws the map's minimap.
        if (made && name == kHudMinimapTexture)
            if (CHUD* hud = getHUD())
                hud->minimapTexture = made;
        return made;
    }
    void* CreateTextureAtLeast(const std::string& name, u32 width, u32 height) override
    {
        // A driver that takes only powers of two would scale the texture
        // down to one: it is made at the next ones up instead.
        irr::video::IVideoDriver* driver = drawingDriver();
        if (driver && !driver->queryFeature(irr::video::EVDF_TEXTURE_NPOT)) {
            auto up = [](u32 v) {
                u32 p = 1;
                while (p < v && p < (1u << 30))
                    p <<= 1;
                return p;
            };
            width = up(width);
            height = up(height);
        }
        return CreateTexture(name, width, height);
    }
    void* findTexture(const std::string& name) override
    {
        irr::video::IVideoDriver* driver = drawingDriver();
        return driver ? driver->findTexture(name.c_str()) : nullptr;
    }
    void RemoveTexture(void* texture) override
    {
        irr::video::IVideoDriver* driver = drawingDriver();
        if (driver && texture) {
            forgetHudMinimap(texture);
            driver->removeTexture(static_cast<irr::video::ITexture*>(texture));
        }
    }
    bool Lock(void* texture, MapTexturePixels& out) override
    {
        auto* t = static_cast<irr::video::ITexture*>(texture);
        if (!t || !drawingDriver() || t->getColorFormat() != irr::video::ECF_A8R8G8B8)
            return false;
        void* data = t->lock(irr::video::ETLM_READ_WRITE);
        if (!data)
            return false;
        out.data = static_cast<u8*>(data);
        out.pitch = t->getPitch();
        out.width = t->getSize().Width;
        out.height = t->getSize().Height;
        return true;
    }
    void Unlock(void* texture) override
    {
        if (texture)
            static_cast<irr::video::ITexture*>(texture)->unlock();
    }
    bool ReadImage(const std::string& path, std::vector<u32>& argb, u32& width, u32& height) override
    {
        ArgbImage image;
        std::string error;
        if (!readImageFile(path, image, error))
            return false;
        argb = std::move(image.pixels);
        width = image.width;
        height = image.height;
        return true;
    }

private:
    static irr::video::IVideoDriver* drawingDriver()
    {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->hasDrawingDriver() ? graphics->getVideoDriver() : nullptr;
    }
    unsigned long long replacedTextures = 0;
};

MapTextures& graphicsMapTextures()
{
    static GraphicsMapTextures textures;
    return textures;
}
} // namespace

void connectWorldMapServices()
{
    MapHostServices& services = mapHostServices();
    services.rules = worldRules;
    services.rulesRunScript = [](const std::string& key) {
        CWorldTask* world = getWorldTask();
        CRules* rules = world ? world->rules : nullptr;
        if (!rules)
            return false;
        for (const std::vector<CScriptFile*>* list : {&rules->scripts, &rules->pending_scripts})
            for (const CScriptFile* file : *list)
                if (file && file->key == key)
                    return true;
        return false;
    };
    services.hasVideoDriver = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0 && graphics->getVideoDriver() != nullptr;
    };
    // The tile sheet and the particles' textures, through the graphics
    // object's loading (the file index and the image reader).
    services.loadTexture = [](const std::string& name, u32& width, u32& height, void*& texture) {
        CGraphics* graphics = getGraphics();
        if (!graphics || graphics->v_driver == 0 || !graphics->getVideoDriver())
            return false;
        irr::video::ITexture* loaded = graphics->LoadTexture(name.c_str(), 0);
        if (!loaded)
            return false;
        width = loaded->getOriginalSize().Width;
        height = loaded->getOriginalSize().Height;
        texture = loaded;
        return true;
    };
    // The map writes a world save through the world task (map/MapLoad.cpp:
    // a name whose extension no loader script claims).
    services.showMessageBox = [](const char* text) {
        if (CGraphics* graphics = getGraphics())
            graphics->ShowMessageBox("%s", text);
    };
    services.saveWorld = [](CMap& map, const std::string& path) {
        CWorldTask* world = getWorldTask();
        return world && world->SaveMap(path, &map);
    };
    services.ticksPerSecond = [] {
        CGameModule* game = getGameModule();
        return game ? s32(game->gameTicksPerSecond) : 30;
    };
    services.mapSeedProperty = [] {
        CGameModule* game = getGameModule();
        return game ? game->m_seed : 0;
    };
    services.contactFilter = &blobContactFilter();
    services.contactListener = &blobContactListener();
    services.debugDraw = &physicsDebugDraw();
    services.worldMap = [] {
        CWorldTask* world = getWorldTask();
        return world ? world->map : nullptr;
    };
    services.blobs = &worldMapLinks();
    services.textures = &graphicsMapTextures();
    // The sky colour of a map's CreateSky is the frame's background.
    services.setSkyColour = [](SColor colour) {
        if (CGraphics* graphics = getGraphics())
            graphics->skyColour = colour;
    };
    services.fastRender = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_fastrender;
    };
    // A process that hosts and plays leaves its own player out of what it
    // sends its clients.
    services.localPlayerPeer = []() -> _ENetPeer* { return CPlayer::localPlayer ? CPlayer::localPlayer->peer : nullptr; };
}
