#pragma once
// What the map needs of the subsystems above it (rules, graphics, blobs and
// the world task), handed to it at start-up by the game module and the world
// task. Every service has a default that stands for "not there": no rules
// (their values' defaults), no video driver, no blobs, no world save writer.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBlob;
class CMap;
class b2ContactFilter;
class b2Fixture;
class b2World;
class b2ContactListener;
class b2Draw;
struct _ENetPeer;
struct Tile;

// The rules values the map reads, with the defaults of a rules config that
// names none of them.
struct MapRulesValues
{
    s32 gameTime = 0;
    u16 daycycle_speed = 30;
    f32 daycycle_start = 0.5f;
    u8 map_fire_update_ticks = 30;
    u8 map_water_update_ticks = 5;
    u8 map_water_layer_alpha = 128;
    u8 map_water_render_style = 0;
    u8 support_factor = 24;
    u8 support_cost_castle = 4;
    u8 support_cost_wood = 3;
    s8 support_added_vertical = 1;
    bool no_shadowing = false;
    bool minimap = true;
    bool engine_floodlayer_updates = true;
};

// A locked texture: 4 bytes a pixel (A8R8G8B8: blue, green, red, alpha in
// memory), rows `pitch` bytes apart.
struct MapTexturePixels
{
    u8* data = nullptr;
    u32 pitch = 0;
    u32 width = 0;
    u32 height = 0;
};

// The textures and images the map's client-side work uses (lighting, minimap,
// sky gradient), through the video driver. Only where a video driver exists;
// a dedicated server has none. The world's services make them through the
// graphics object (game/WorldMapServices.cpp).
class MapTextures
{
public:
    virtual ~MapTextures() = default;
    // Creates a plain (not render-target) 32-bit A8R8G8B8 texture, replacing
    // one of the same name; null when it cannot.
    virtual void* CreateTexture(const std::string& name, u32 width, u32 height) = 0;
    // The same for a texture whose pixels from the top left are all that
    // is read: at least width x height (a driver that takes only powers of
    // two gets the next ones up).
    virtual void* CreateTextureAtLeast(const std::string& name, u32 width, u32 height)
    {
        return CreateTexture(name, width, height);
    }
    // The driver's texture of the name, or null.
    virtual void* findTexture(const std::string& name) = 0;
    virtual void RemoveTexture(void* texture) = 0;
    // Locks a texture for writing; false when it cannot.
    virtual bool Lock(void* texture, MapTexturePixels& out) = 0;
    virtual void Unlock(void* texture) = 0;
    // Reads an image file as ARGB pixels, row by row; false when it cannot.
    virtual bool ReadImage(const std::string& path, std::vector<u32>& argb, u32& width, u32& height) = 0;
};

// The blobs of the map, as far as the map's own work touches them: the
// world's services link the blobs and their shapes (the default, without
// them, has no blobs).
class MapBlobLinks
{
public:
    virtual ~MapBlobLinks() = default;
    // Delivers the queued collision records of every blob of the map (in list order).
    virtual void FlushCollisionEvents(CMap& map) {}
    // Folds the shapes of the blobs registered in a tile into the tile.
    virtual void ApplyShapesToTile(CMap& map, u32 offset) {}
    // The tile under the blobs registered in it collapsed: their shapes lose
    // their support and their scripts get onBlobCollapse.
    virtual void OnTileCollapse(CMap& map, u32 offset) {}
    // A living blob registered in the tile has a collidable shape.
    virtual bool TileHasSolidBlob(CMap& map, const Tile& tile) { return false; }
    // The same, leaving out shapes that are platforms.
    virtual bool TileHasSolidBlobNoPlatform(CMap& map, const Tile& tile) { return false; }
    // The blob with the net id when it exists and is alive (not killed, not
    // being removed, not dead); null otherwise.
    virtual CBlob* LivingBlob(u16 netId) { return nullptr; }
    // Points a weak blob slot at a blob (null: none): the slot is nulled when
    // the blob is destroyed. Without blobs there is nothing to track.
    virtual void LinkWeakBlob(CBlob** slot, CBlob* target) { *slot = target; }
    // A blob with the net id exists.
    virtual bool hasBlob(u16 netId) { return false; }
    // The map is being cleared or destroyed: every blob forgets it.
    virtual void ForgetMap(CMap& map) {}
    // Something around the blob changed (water or fire reached it): a blob
    // at rest has work again.
    virtual void StirBlob(CBlob* blob) {}

    // --- What the hit queries and the debris ask of the blobs' shapes ------
    // The blob that a fixture reported by a box query of the map's physics
    // world stands for: the main fixture of a blob's shape, the blob existing,
    // alive and not in an inventory; null for anything else.
    virtual CBlob* QueryCandidate(b2Fixture* fixture) { return nullptr; }
    // The fixture through which a box query may report the blob: its
    // shape's main fixture; null without one.
    virtual b2Fixture* QueryFixture(CBlob* blob) { return nullptr; }
    // The blob's shape: its position and radius; false without a shape.
    virtual bool getShape(CBlob* blob, Vec2f& position, f32& radius) { return false; }
    // What the one-blob radius query reads of each of `count` blobs, fetched
    // in one call: QueryFixture, the world of its body and whether it is an
    // edge, QueryCandidate of that fixture (null without one) and getShape,
    // the same answers as the ones asked one by one.
    struct BlobListing
    {
        b2Fixture* fixture = nullptr;
        b2World* world = nullptr;
        bool edge = false;
        CBlob* candidate = nullptr;
        bool hasShape = false;
        Vec2f position;
        f32 radius = 0.0f;
    };
    virtual void QueryListings(CBlob* const* blobs, size_t count, BlobListing* out);
    // The largest radius the shapes have had so far.
    virtual f32 maxShapeRadius() { return 0.0f; }
    // The shape's point test; false without a shape.
    virtual bool ShapeContainsPoint(CBlob* blob, const Vec2f& point) { return false; }
    // Where the segment first meets one of the shape's fixtures; false when it misses.
    virtual bool RayCastShape(CBlob* blob, const Vec2f& from, const Vec2f& to, Vec2f& point) { return false; }
    // Neither dead nor being removed.
    virtual bool isAlive(CBlob* blob) { return false; }
    // A hit by the hitter never reaches the candidate: it is in an inventory,
    // the hitter's ignore-collision blob or attached to the hitter.
    virtual bool isSparedFromHit(CBlob* candidate, CBlob* hitter) { return false; }
    virtual bool hasName(CBlob* blob, const std::string& name) { return false; }
    virtual bool hasTag(CBlob* blob, const std::string& tag) { return false; }
    virtual Vec2f getPosition(CBlob* blob) { return Vec2f(); }
    // A debris body pressing down on the blob: its upward push (the blob's
    // vertical velocity becomes vy).
    virtual void PushUp(CBlob* blob, f32 vy) {}
    // A debris body falling on the blob hurts it (the blob hits itself).
    virtual void HitByDebris(CBlob* blob, const Vec2f& worldPoint, const Vec2f& velocity) {}
};

struct MapHostServices
{
    // The world's rules values; false when the world has no rules (the map
    // then uses the defaults above).
    bool (*rules)(MapRulesValues& out) = nullptr;
    // A real video driver is active (never on a dedicated server).
    bool (*hasVideoDriver)() = nullptr;
    // Loads a texture; false when it cannot (always without a driver).
    bool (*loadTexture)(const std::string& name, u32& width, u32& height, void*& texture) = nullptr;
    // Writes a world save of the map under the path.
    bool (*saveWorld)(CMap& map, const std::string& path) = nullptr;
    // Ticks per second of the game module (the physics step).
    s32 (*ticksPerSecond)() = nullptr;
    // The map seed game property (0: random per load).
    s32 (*mapSeedProperty)() = nullptr;
    // The world's current map, or null.
    CMap* (*worldMap)() = nullptr;
    // Whether the world's rules run the script of that key (their loaders
    // of file extensions serve while they do); null: no rules are in play.
    bool (*rulesRunScript)(const std::string& key) = nullptr;
    // The peer of the local player, left out when the server sends to its
    // clients; null: none.
    _ENetPeer* (*localPlayerPeer)() = nullptr;
    // The textures of the video driver; null: none (no video driver).
    MapTextures* textures = nullptr;
    // The fast-render setting of the graphics object (the lighting then skips
    // its occlusion texture, v_fastrender); null: off.
    bool (*fastRender)() = nullptr;
    // A notice through the graphics object's message box ("Loading map...");
    // null, or without a drawing driver: nothing shows.
    void (*showMessageBox)(const char* text) = nullptr;
    // Sets the graphics object's sky colour, the frame's background; null: none.
    void (*setSkyColour)(SColor colour) = nullptr;
    // The map's blobs; null: none.
    MapBlobLinks* blobs = nullptr;
    // Which contacts of the physics world collide and what they do; installed
    // on each new map's world (null: the library's defaults).
    b2ContactFilter* contactFilter = nullptr;
    b2ContactListener* contactListener = nullptr;
    // The world's debug drawing (null: none).
    b2Draw* debugDraw = nullptr;
    // The particles above the map: the grid of pickable particles is rebuilt
    // for each loaded map, and the splash makes its particles through the
    // factories (null: nothing is made).
    void (*rebuildParticleGrid)(s32 widthTiles, s32 heightTiles) = nullptr;
    void (*particlePixel)(SColor colour, Vec2f position, Vec2f velocity, s16 timeout) = nullptr;
    void (*particleAnimated)(const std::string& file, u8 animateSpeed, Vec2f position, Vec2f velocity, f32 angle,
                             f32 scale, f32 gravity) = nullptr;
    // The fire layer's particles at a burning tile's centre: smoke (rising,
    // colliding, turned by the wind) or a still flash (null: nothing is made).
    void (*fireSmoke)(Vec2f position, Vec2f velocity, f32 angle, u8 animateSpeed) = nullptr;
    void (*fireFlash)(Vec2f position) = nullptr;
    // The particles of a tile change (null: nothing is made): how many are
    // alive; pixels cut from a rectangle of the tile sheet; textured pieces
    // (the first only near the view); smoke and dust puffs; rock pieces.
    s32 (*liveParticles)() = nullptr;
    void (*sheetDebris)(void* sheet, u32 sheetWidth, u32 sheetHeight, s32 left, s32 top, s32 right, s32 bottom,
                        s32 randomisation, s32 probability, Vec2f position, Vec2f velocity) = nullptr;
    void (*texturedPieceOnScreenLimited)(const std::string& file, Vec2f position, Vec2f velocity) = nullptr;
    void (*texturedPieceOnScreen)(const std::string& file, Vec2f position, Vec2f velocity) = nullptr;
    void (*smokePuff)(const std::string& file, Vec2f position, Vec2f velocity, f32 scale) = nullptr;
    void (*rockPiece)(Vec2f position, Vec2f velocity) = nullptr;
    // The debris' end: a gib (an 8 x 8 frame of a sheet, no emit effect,
    // a collide sound) and a wood piece.
    void (*gibParticle)(const std::string& file, Vec2f position, Vec2f velocity, u8 style, u8 frame,
                        const std::string& collideSound) = nullptr;
    void (*woodPiece)(const std::string& file, Vec2f position, Vec2f velocity) = nullptr;
    // A bubble rising from a player's blob in water (ends when it leaves the water).
    void (*bubble)(Vec2f position) = nullptr;
    // Shakes the view by a strength and a time in ticks, weaker with the
    // distance of a world point from the camera (null: no view to shake).
    void (*shakeScreen)(s32 strength, s32 time, Vec2f at) = nullptr;
};

MapHostServices& mapHostServices();

// Convenience reads with the defaults.
bool mapWorldHasRules();
MapRulesValues mapRulesValues();
bool mapHasVideoDriver();
// The driver's textures while a video driver is active, else null.
MapTextures* mapTextures();
MapBlobLinks& mapBlobs();
