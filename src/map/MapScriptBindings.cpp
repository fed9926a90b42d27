// The map's script interface: the tile value type and its flags, every CMap
// method in its fixed order with the hit record and sector types at their
// places, the tile kinds, the loader registration and the physics iteration
// globals.
//
// Handles: CMap is owned by the engine (a plain pointer). HitInfo records and
// sector handles are reference counted, so whatever a script keeps stays
// readable: a hit record's blob reads null once the blob is destroyed, and a
// sector handle whose sector left the map reads a detached copy.
#include "map/MapScriptBindings.h"

#include <angelscript.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/ProcessSettings.h"
#include "data/ReceivedScriptRules.h"
#include "script/PropertyHolder.h"
#include "map/HitInfo.h"
#include "map/Map.h"
#include "map/MapMath.h"
#include "map/MapScriptLists.h"
#include "map/MapSectorHandle.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {

// A calling convention for plain functions that receive the object after their script arguments. A
// function registered with it must take the object pointer last, even where it has no use for it.
#define OBJLAST asCALL_CDECL_OBJLAST

// ---- Tile value type ----------------------------------------------------------

void tileConstruct(void* memory) { new (memory) Tile(); }
void tileDestruct(void*) {}
Tile& tileAssign(const Tile& other, Tile* self) { return *self = other; }

// ---- Forwarders (script value parameters to the map's reference ones) --------

void setTileAt(Vec2f pos, const Tile& tile, CMap* m) { m->server_SetTile(pos, tile); }
// Shares its script name with setTileAt and takes a kind in place of a whole tile; the script
// compiler picks between them by the second argument.
void setTileTypeAt(Vec2f pos, const TileType type, CMap* m) { m->server_SetTile(pos, type); }
void markLightDirtyAt(Vec2f pos, CMap* m) { m->MarkTileLightDirty(pos); }
u32 tileFlags(u32 offset, CMap* m) { return m->getTileFlags(offset); }
Tile tileAtWorld(Vec2f pos, CMap* m) { return m->getTile(pos); }
Vec2f tileWorldPosition(Vec2f pos, CMap* m) { return m->getTileWorldPosition(pos); }
u32 tileOffsetAt(Vec2f pos, CMap* m) { return m->getTileOffset(pos); }
u32 tileOffsetFromTileSpace(Vec2f pos, CMap* m) { return m->getTileOffsetFromTileSpace(pos); }
Vec2f tileSpacePosition(Vec2f pos, CMap* m) { return m->getTileSpacePosition(pos); }
Vec2f alignedWorldPos(Vec2f pos, CMap* m) { return m->getAlignedWorldPos(pos); }
bool supportAt(Vec2f pos, CMap* m) { return m->hasSupportAtPos(pos); }
void destroyTile(Vec2f pos, f32 damage, CMap* m) { m->server_DestroyTile(pos, damage); }
// Blob handles are counted by the blob layer's script type: a handle the map
// returns gains a reference, and a handle argument's reference is given back.
asITypeInfo* blobType(asIScriptEngine* engine) { return engine->GetTypeInfoByName("CBlob"); }
// Null passes through. The reference is added through the engine that runs the calling script, so
// outside a script call, with no active context, the blob is returned uncounted.
CBlob* handOutBlob(CBlob* blob)
{
    if (asIScriptContext* context = asGetActiveContext(); blob && context)
        context->GetEngine()->AddRefScriptObject(blob, blobType(context->GetEngine()));
    return blob;
}
// For callers that already have the engine at hand, such as hitQuery. A null blob is accepted,
// because a script may pass a null handle.
void releaseBlobArg(asIScriptEngine* engine, CBlob* blob)
{
    if (blob && engine)
        engine->ReleaseScriptObject(blob, blobType(engine));
}
void releaseBlobArg(CBlob* blob)
{
    if (asIScriptContext* context = asGetActiveContext())
        releaseBlobArg(context->GetEngine(), blob);
}

void destroyTileBy(Vec2f pos, f32 damage, CBlob* damager, CMap* m)
{
    m->server_DestroyTile(pos, damage, damager);
    // Comes after the destroy call: releasing first could drop the last reference while the map
    // still uses the damager.
    releaseBlobArg(damager);
}
// Counted through handOutBlob because the script method returns a CBlob handle, whose reference
// the script releases when it is done with it.
CBlob* blobAtPosition(const Vec2f& pos, CMap* m) { return handOutBlob(m->getBlobAtPosition(pos)); }
void floodWorld(Vec2f pos, bool water, CMap* m) { m->server_setFloodWaterWorldspace(pos, water); }
void fireWorld(Vec2f pos, bool fire, CMap* m) { m->server_setFireWorldspace(pos, fire); }
bool inFire(Vec2f pos, CMap* m) { return m->isInFire(pos); }
// A question about a kind does not need the map, but the object-last convention passes it anyway.
// The script name isTileSolid covers this function, tileSolid and solidAt: by kind, by tile and by
// world position.
bool kindSolid(TileType tile, CMap*) { return isTileSolidKind(tile); }
bool tileSolid(const Tile& tile, CMap*) { return isTileSolid(tile); }
bool solidAt(Vec2f pos, CMap* m) { return m->isTileSolid(pos); }
bool collapsingAt(Vec2f pos, CMap* m) { return m->isTileCollapsing(pos); }
bool tileLadder(const Tile& tile, CMap*) { return isTileLadder(tile); }
bool tileBackground(const Tile& tile, CMap*) { return isTileBackground(tile); }
bool tileBackgroundNonEmpty(const Tile& tile, CMap*) { return isTileBackgroundNonEmpty(tile); }
bool tilePlatform(const Tile& tile, CMap*) { return isTilePlatform(tile); }
// Turns a free predicate over a tile kind into a CMap method. The predicate is a template
// argument, so each use, such as kindTest<isTileGold>, is a separate function with an address to
// register, and no forwarder has to be written for it.
template <bool (*Kind)(u32)>
bool kindTest(TileType tile, CMap*)
{
    return Kind(tile);
}
// The script declares the point as an out argument. WalkTiles writes it on a miss as well, so it
// is set whatever the result.
bool rayPoint(Vec2f a, Vec2f b, Vec2f& point, CMap* m) { return m->rayCastSolid(a, b, point); }
bool ray(Vec2f a, Vec2f b, CMap* m) { return m->rayCastSolid(a, b); }
bool rayNoBlobs(Vec2f a, Vec2f b, CMap* m) { return m->rayCastSolidNoBlobs(a, b); }
bool rayNoBlobsPoint(Vec2f a, Vec2f b, Vec2f& point, CMap* m) { return m->rayCastSolidNoBlobs(a, b, point); }
bool inWater(Vec2f pos, CMap* m) { return m->isInWater(pos); }
void splash(Vec2f pos, Vec2f velocity, f32 radius, CMap* m) { m->SplashEffect(pos, velocity, radius); }
void setWaterLevel(int, CMap*) {}
bool belowLand(Vec2f pos, CMap* m) { return m->isBelowLand(pos); }
SColor colorLight(Vec2f pos, CMap* m) { return m->getColorLight(pos); }
int timeSinceStart(CMap* m) { return int(m->getTimeSinceStart()); }
bool addMapScript(const std::string& name, CMap* m) { return m->AddScript(name); }
bool blobInRadius(const std::string& name, Vec2f pos, f32 radius, CMap* m) { return m->isBlobInRadius(name, pos, radius); }
bool blobWithTagInRadius(const std::string& tag, Vec2f pos, f32 radius, CMap* m)
{
    return m->isBlobWithTagInRadius(tag, pos, radius);
}
void drawTile(Vec2f pos, TileType tile, SColor color, f32 scale, bool resolutionScale, CMap* m)
{
    m->DrawTile(pos, tile, color, scale, resolutionScale);
}
// A server's scripts on a joined client size no map: the map is the one the
// stream sent, and its map scripts' LoadMap hooks, which run while it is read,
// load the tile sheet through here at the stream's size (the table's bound).
void createTileMap(int width, int height, int tileSize, const std::string& sheet, CMap* m)
{
    // While the stream is being applied the call goes through without asking the received-script
    // rules, which is how a LoadMap hook can load the tile sheet. At other times the rules decide,
    // and a refused call leaves the current map as it was.
    if (!m->applyingStream &&
        receivedScriptOutcome(NativeKind::World, "CMap::CreateTileMap") != ReceivedScriptOutcome::Allowed) {
        printReceivedScriptRefusal(ReceivedScriptAction::Call, "CMap::CreateTileMap");
        return;
    }
    m->CreateTileMap(width, height, tileSize, sheet);
}

// ---- Markers ------------------------------------------------------------------

// A marker's room is asked for before it is added; the count follows the
// table after every change a script makes.
void countMarkers(CMap* m) { m->markersShare.hold(m->markers.size() * CMap::kMarkerEntryBytes); }
void addMarker(Vec2f pos, const std::string& name, CMap* m)
{
    // Brings the share up to date before room for one more entry is asked for; the second count,
    // after the add, then includes the new marker.
    countMarkers(m);
    // When room is refused nothing is added, and the method has no return value to tell the script
    // so.
    if (!admitScriptMemory(CMap::kMarkerEntryBytes, "a map marker"))
        return;
    m->markers.Add(pos, name);
    countMarkers(m);
}
bool getMarker(const std::string& name, Vec2f& out, CMap* m) { return m->markers.Get(name, out); }
bool hasMarker(const std::string& name, CMap* m) { return m->markers.Has(name); }
bool closestMarker(Vec2f pos, const std::string& name, Vec2f& out, CMap* m)
{
    return m->markers.Closest(pos, name, out);
}
void removeMarkers(const std::string& name, CMap* m)
{
    // Removal asks for no room; it needs only the recount, which brings the share down to what is
    // left.
    m->markers.RemoveAll(name);
    countMarkers(m);
}
void removeMarker(const std::string& name, int index, CMap* m)
{
    m->markers.RemoveAt(name, index);
    countMarkers(m);
}
void removeAllMarkers(CMap* m)
{
    m->markers.Clear();
    countMarkers(m);
}

// ---- Sectors --------------------------------------------------------------------
// Handles are returned with the reference that the script takes over.

// A sector's room (its record and texts) is asked for before it is added;
// the count follows the table (sectors also go with their owners).
void countSectors(CMap* m) { m->sectorsShare.hold(m->sectors.heldBytes()); }
// Shared path of the seven sector adders: count, ask for the room that this name and script need,
// run add, count again, wrap the result. The adders differ only in the map call inside their
// lambda, which runs once the room is granted. The lambda may capture by reference because it is
// called before this function returns. A refusal gives the script a null handle, so scripts have
// to check the result.
template <typename Add>
MapSectorHandle* addCounted(CMap* m, const std::string& name, const std::string& script, Add add)
{
    countSectors(m);
    if (!admitScriptMemory(MapSectorTable::entryBytes(name, script), "a map sector"))
        return nullptr;
    MapSector* sector = add();
    countSectors(m);
    return MapSectorHandle::Of(sector);
}
// A box given by two corners, with a script and an owner. addBox4 leaves out the owner and addBox3
// the script as well, each calling the matching overload of the map.
MapSectorHandle* addBox5(Vec2f a, Vec2f b, const std::string& name, const std::string& script, u16 owner, CMap* m)
{
    return addCounted(m, name, script, [&] { return m->server_AddSector(a, b, name, script, owner); });
}
MapSectorHandle* addBox4(Vec2f a, Vec2f b, const std::string& name, const std::string& script, CMap* m)
{
    return addCounted(m, name, script, [&] { return m->server_AddSector(a, b, name, script); });
}
MapSectorHandle* addBox3(Vec2f a, Vec2f b, const std::string& name, CMap* m)
{
    return addCounted(m, name, std::string(), [&] { return m->server_AddSector(a, b, name); });
}
// Like addBox5, but a circle given by centre and radius. Scripts reach both through one method
// name, told apart by whether the second argument is a vector or a number.
MapSectorHandle* addCircle5(Vec2f pos, f32 r, const std::string& name, const std::string& script, u16 owner, CMap* m)
{
    return addCounted(m, name, script, [&] { return m->server_AddSector(pos, r, name, script, owner); });
}
MapSectorHandle* addCircle4(Vec2f pos, f32 r, const std::string& name, const std::string& script, CMap* m)
{
    return addCounted(m, name, script, [&] { return m->server_AddSector(pos, r, name, script); });
}
MapSectorHandle* addCircle3(Vec2f pos, f32 r, const std::string& name, CMap* m)
{
    return addCounted(m, name, std::string(), [&] { return m->server_AddSector(pos, r, name); });
}
MapSectorHandle* addMoving(Vec2f a, Vec2f b, const std::string& name, u16 owner, CMap* m)
{
    return addCounted(m, name, std::string(), [&] { return m->server_AddMovingSector(a, b, name, owner); });
}
// The lookups leave the table alone, so unlike the adders and removers they need no recount.
MapSectorHandle* sectorNamed(const std::string& name, CMap* m) { return MapSectorHandle::Of(m->sectors.Find(name)); }
MapSectorHandle* sectorAt(Vec2f pos, CMap* m) { return MapSectorHandle::Of(m->sectors.FindAtPosition(pos)); }
MapSectorHandle* sectorAtNamed(Vec2f pos, const std::string& name, CMap* m)
{
    return MapSectorHandle::Of(m->sectors.FindAtPosition(pos, name));
}
void removeSectors(const std::string& name, CMap* m)
{
    m->RemoveSectors(name);
    // The removers below end in the same way; left out, the share would go on charging for sectors
    // that are gone until the next count.
    countSectors(m);
}
void removeSectorsAt(Vec2f pos, CMap* m)
{
    m->RemoveSectorsAtPosition(pos);
    countSectors(m);
}
void removeSectorsAtNamed(Vec2f pos, const std::string& name, CMap* m)
{
    m->RemoveSectorsAtPosition(pos, name);
    countSectors(m);
}
void removeSectorsAtOwned(Vec2f pos, const std::string& name, const u16 id, CMap* m)
{
    m->RemoveSectorsAtPosition(pos, name, id);
    countSectors(m);
}
void removeAllSectors(CMap* m)
{
    m->RemoveAllSectors();
    countSectors(m);
}

// ---- Sky, map name and seed ------------------------------------------------------

void createSky(SColor back, CMap* m) { m->CreateSky(back); }
void createSkyFull(SColor back, Vec2f speed, const int seed, const std::string& clouds, const int count, CMap* m)
{
    m->CreateSky(back, speed, seed, clouds, count);
}
void createSkyGradient(const std::string& file, CMap* m) { m->CreateSkyGradient(file); }
void addBackground(const std::string& texture, Vec2f offset, Vec2f speed, SColor colour, CMap* m)
{
    m->AddBackground(texture, offset, speed, colour);
}
std::string mapName(CMap* m) { return m->getMapName(); }
u32 mapSeed(CMap* m) { return m->mapSeed; }
Vec2f mapDimensions(CMap* m) { return m->getMapDimensions(); }
void editMiniMap(int x, int y, CMap* m) { m->EditMiniMap(x, y); }
void setBorderFadeWidth(const f32 width, CMap* m) { m->SetBorderFadeWidth(width); }

// ---- High-level nodes --------------------------------------------------------------
// Through the path finder's zone map; a map without one (a client) has no nodes.

// The tile of a world position, each coordinate truncated and clamped to
// 0 ... width (height), one past the last tile.
void zoneTileOf(const CMap& m, const Vec2f& pos, s32& x, s32& y)
{
    // A tile size of zero or less is replaced by 1, so the divisions below do not meet zero.
    const f32 size = m.tilesize > 0.0f ? m.tilesize : 1.0f;
    // With 8-pixel tiles and width 100, 850 gives 106 and is clamped to 100, while -20 gives -2
    // and becomes 0. The INT32_MAX cap keeps a huge unsigned width from turning into a negative
    // upper bound, which std::clamp does not allow.
    x = std::clamp(truncToInt(pos.X / size), 0, s32(std::min<u32>(m.tilemapwidth, INT32_MAX)));
    y = std::clamp(truncToInt(pos.Y / size), 0, s32(std::min<u32>(m.tilemapheight, INT32_MAX)));
}

void resetHighLevelNodes(CMap* m)
{
    if (MapZoneGraph* graph = m->getZoneGraph())
        graph->ResetNodes();
}

// Without a graph the script gets a null handle and must be ready for it. The node is returned as
// the graph gave it, with no reference added here.
CHighMapNode* highLevelNode(Vec2f pos, CMap* m)
{
    MapZoneGraph* graph = m->getZoneGraph();
    if (!graph)
        return nullptr;
    s32 x = 0, y = 0;
    zoneTileOf(*m, pos, x, y);
    // x may equal the width and y the height, so the graph can be asked for a node one tile past
    // the last.
    return graph->getNodeAt(x, y);
}

// ---- List queries (generic: the engine keeps the handle arguments) -------------

CMap* self(asIScriptGeneric* gen) { return static_cast<CMap*>(gen->GetObject()); }
// A value type passed by value arrives as the address of the engine's copy.
Vec2f vecArg(asIScriptGeneric* gen, asUINT n) { return *static_cast<Vec2f*>(gen->GetArgObject(n)); }
f32 floatArg(asIScriptGeneric* gen, asUINT n) { return gen->GetArgFloat(n); }
// Refers to the engine's own string, so use it only while the call runs; copy it to keep it.
const std::string& stringArg(asIScriptGeneric* gen, asUINT n)
{
    return *static_cast<const std::string*>(gen->GetArgAddress(n));
}
// Only reads the pointer and leaves its count alone; it is null when the script passed null.
// HeldArg wraps this for types with their own Release, while a CBlob goes through releaseBlobArg.
template <typename T>
T* handleArg(asIScriptGeneric* gen, asUINT n)
{
    return static_cast<T*>(gen->GetArgObject(n));
}
// A counted handle argument: its reference is the callee's to give back.
template <typename T>
struct HeldArg
{
    T* object;
    HeldArg(asIScriptGeneric* gen, asUINT n) : object(handleArg<T>(gen, n)) {}
    // Runs on each way out of the function, early returns included, so no query has to release by
    // hand.
    ~HeldArg()
    {
        if (object)
            object->Release();
    }
    // A copy would release the same object a second time when it went away, so copying and
    // assigning are ruled out.
    HeldArg(const HeldArg&) = delete;
    HeldArg& operator=(const HeldArg&) = delete;
    T* get() const { return object; }
};

void getBlobs(asIScriptGeneric* gen)
{
    HeldArg<ScriptArray> held(gen, 0);
    ScriptArray* list = held.get();
    // Appends straight from the map's own blob list, with no vector in between. A null list gives
    // false and the blob list is not read; the bool goes back as one byte, the size of a script
    // bool.
    gen->SetReturnByte(list && appendBlobs(*list, self(gen)->blobList));
}

// Runs a blob query into a fresh vector and appends its blobs to the list
// argument; a null list runs nothing.
template <typename Query>
void blobListQuery(asIScriptGeneric* gen, asUINT listArg, Query query)
{
    HeldArg<ScriptArray> held(gen, listArg);
    ScriptArray* list = held.get();
    bool result = false;
    if (list) {
        // The query fills a vector of its own, so it neither sees nor changes what the script's
        // list already holds. appendBlobs then adds the blobs and supplies the result the script
        // gets.
        std::vector<CBlob*> found;
        query(*self(gen), found);
        result = appendBlobs(*list, found);
    }
    gen->SetReturnByte(result);
}

void getBlobsInRadius(asIScriptGeneric* gen)
{
    // The list sits at index 2 of the script declaration, after the position at 0 and the radius
    // at 1. If a declaration changes, the indices here must change with it: the compiler cannot
    // compare them with the text of the declaration.
    blobListQuery(gen, 2, [gen](CMap& map, std::vector<CBlob*>& found) {
        map.getBlobsInRadius(vecArg(gen, 0), floatArg(gen, 1), found);
    });
}

void getBlobsInBox(asIScriptGeneric* gen)
{
    blobListQuery(gen, 2, [gen](CMap& map, std::vector<CBlob*>& found) {
        // With no physics world the query is skipped; the empty result still goes through
        // appendBlobs, so the script gets an ordinary answer and not an error.
        if (map.physicsWorld)
            map.getBlobsInBox(vecArg(gen, 0), vecArg(gen, 1), found);
    });
}

void getBlobsAtPosition(asIScriptGeneric* gen)
{
    blobListQuery(gen, 1, [gen](CMap& map, std::vector<CBlob*>& found) {
        map.getBlobsAtPosition(vecArg(gen, 0), found);
    });
}

void getBlobsFromTile(asIScriptGeneric* gen)
{
    const Tile& tile = *static_cast<const Tile*>(gen->GetArgAddress(0));
    // Declared as an inout reference and not as a handle, so it is read by address and nothing is
    // released, unlike the lists in blobListQuery.
    auto* list = static_cast<ScriptArray*>(gen->GetArgAddress(1));
    std::vector<CBlob*> found;
    // The result is the map's own answer, taken before the append, so it does not depend on the
    // script's list. getBlobsFromOffset works the same way, with an offset in place of a tile.
    const bool any = self(gen)->getBlobsFromTile(tile, found);
    if (list)
        appendBlobs(*list, found);
    gen->SetReturnByte(any);
}

void getBlobsFromOffset(asIScriptGeneric* gen)
{
    // GetArgDWord returns an unsigned value; the cast restores the sign of the script's int, so -1
    // arrives as -1.
    const int offset = int(gen->GetArgDWord(0));
    auto* list = static_cast<ScriptArray*>(gen->GetArgAddress(1));
    std::vector<CBlob*> found;
    const bool any = self(gen)->getBlobsFromOffset(offset, found);
    if (list)
        appendBlobs(*list, found);
    gen->SetReturnByte(any);
}

// The hit query with its arguments; true when the query itself hit anything.
void hitQuery(asIScriptGeneric* gen, f32 angle, f32 arc, f32 distance, CBlob* hitter, bool raycastBlobs,
              asUINT listArg)
{
    HeldArg<ScriptArray> held(gen, listArg);
    ScriptArray* list = held.get();
    bool hit = false;
    // A null list skips the query altogether and reports no hit.
    if (list) {
        std::vector<HitInfo*> found;
        // The origin is read here as argument 0, because all four hit methods below have it in
        // that place; the other arguments move about and are passed in.
        hit = self(gen)->getHitInfosFromArc(vecArg(gen, 0), angle, arc, distance, hitter, raycastBlobs, found);
        appendHitInfos(*list, found);
    }
    // Placed after the query, which uses the hitter, and outside the list test, so it is reached
    // for a null list as well.
    releaseBlobArg(gen->GetEngine(), hitter);
    gen->SetReturnByte(hit);
}

void hitArc(asIScriptGeneric* gen)
{
    // Arguments 1 to 3 are angle, arc and distance, 4 is the hitter and 5 the list. This form has
    // no raycast argument and passes true; hitArcRaycast reads one at 5, which moves its list to
    // 6.
    hitQuery(gen, floatArg(gen, 1), floatArg(gen, 2), floatArg(gen, 3), handleArg<CBlob>(gen, 4), true,
             5);
}

void hitArcRaycast(asIScriptGeneric* gen)
{
    hitQuery(gen, floatArg(gen, 1), floatArg(gen, 2), floatArg(gen, 3), handleArg<CBlob>(gen, 4),
             gen->GetArgByte(5) != 0, 6);
}

void hitRay(asIScriptGeneric* gen)
{
    // A ray is an arc of 0 degrees, so the distance is argument 2, where the arc forms have the
    // arc.
    hitQuery(gen, floatArg(gen, 1), 0.0f, floatArg(gen, 2), handleArg<CBlob>(gen, 3), true,
             4);
}

void hitCircle(asIScriptGeneric* gen)
{
    // A circle is a full arc of 360 degrees with the radius as its distance, so the same query
    // serves all the forms.
    hitQuery(gen, 0.0f, 360.0f, floatArg(gen, 1), handleArg<CBlob>(gen, 2), true, 3);
}

void getMarkers(asIScriptGeneric* gen)
{
    // A list of Vec2f values and not of handles, so it has another array type than the blob and
    // sector lists and its own append function.
    HeldArg<NativeArray<Vec2f>> held(gen, 1);
    NativeArray<Vec2f>* list = held.get();
    gen->SetReturnByte(list && appendMarkers(*list, self(gen)->markers.Collect(stringArg(gen, 0))));
}

void getSectors(asIScriptGeneric* gen)
{
    HeldArg<ScriptArray> held(gen, 1);
    ScriptArray* list = held.get();
    // The null test comes first, so a script that passes a null list gets false and the table is
    // not searched.
    gen->SetReturnByte(list && appendSectors(*list, self(gen)->sectors.CollectByName(stringArg(gen, 0))));
}

void getSectorsAtPosition(asIScriptGeneric* gen)
{
    HeldArg<ScriptArray> held(gen, 1);
    ScriptArray* list = held.get();
    gen->SetReturnByte(list && appendSectors(*list, self(gen)->sectors.CollectAtPosition(vecArg(gen, 0))));
}

void getBlobsInSector(asIScriptGeneric* gen)
{
    // Declared before the query and captured by reference, so the sector handle is still held
    // while the lambda runs inside blobListQuery.
    HeldArg<MapSectorHandle> sector(gen, 0);
    blobListQuery(gen, 1, [&sector](CMap& map, std::vector<CBlob*>& found) {
        // Goes through target, so a handle whose sector has left the map still works with its
        // detached copy. A null sector finds no blobs.
        if (sector.get())
            map.collectBlobsInSector(*sector.get()->target, found);
    });
}

void getHighLevelNodes(asIScriptGeneric* gen)
{
    HeldArg<ScriptArray> held(gen, 2);
    ScriptArray* list = held.get();
    if (!list) {
        gen->SetReturnByte(false);
        return;
    }
    CMap& m = *self(gen);
    if (MapZoneGraph* graph = m.getZoneGraph()) {
        s32 x = 0, y = 0;
        zoneTileOf(m, vecArg(gen, 0), x, y);
        std::vector<CHighMapNode*> found;
        graph->collectNodes(graph->getNodeAt(x, y), s32(gen->GetArgDWord(1)), found);
        for (CHighMapNode* node : found) {
            // InsertLast is given the address of the handle and not the node itself, so the
            // pointer needs a variable of its own.
            void* handle = node;
            list->InsertLast(&handle);
        }
    }
    // Judged by the whole list and not by what was added: a list that came in with entries gives
    // true even where no node was found or the map has no graph.
    gen->SetReturnByte(list->GetSize() > 0);
}

// ---- Registration helpers ---------------------------------------------------------

struct Registrar
{
    asIScriptEngine* e;
    const char* T = "CMap";
    // For plain functions that take the map last, as the forwarders above do. Use method for
    // members of CMap and generic for functions that take an asIScriptGeneric; the convention has
    // to fit the function behind the address.
    void fn(const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, OBJLAST); }
    void method(const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, asCALL_THISCALL); }
    void generic(const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, asCALL_GENERIC); }
    // Scripts read the field in place at this offset and, unless the declaration says const, write
    // it there too; no CMap method runs on a change.
    void prop(const char* decl, size_t offset) { e->RegisterObjectProperty(T, decl, int(offset)); }
};

void registerTile(asIScriptEngine* e)
{
    // A negative id means the typedef is not registered yet. It has to exist before the Tile
    // fields and the CMap methods that name it.
    if (e->GetTypeIdByDecl("TileType") < 0)
        e->RegisterTypedef("TileType", "uint16");
    // A plain value type: the engine sets aside sizeof(Tile) bytes for each and may copy it byte
    // by byte. The traits describe the C++ type to the engine, which needs them to pass and return
    // a Tile by value in native calls.
    e->RegisterObjectType("Tile", sizeof(Tile), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<Tile>());
    e->RegisterObjectBehaviour("Tile", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(tileConstruct),
                               asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour("Tile", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(tileDestruct), asCALL_CDECL_OBJLAST);
    const struct
    {
        // Fields are bound by offset, so the script type in each declaration must have the size of
        // the C++ member. Changing a member's type means changing its entry here.
        const char* decl;
        size_t offset;
    } fields[] = {
        {"TileType type", offsetof(Tile, type)},       {"u8 support", offsetof(Tile, support)},
        {"u8 dirt", offsetof(Tile, dirt)},             {"u8 light", offsetof(Tile, light)},
        {"u16 flags", offsetof(Tile, flags)},          {"u8 damage", offsetof(Tile, damage)},
        {"u16 blobid1", offsetof(Tile, blobid1)},      {"u16 blobid2", offsetof(Tile, blobid2)},
        {"u16 backblobid1", offsetof(Tile, backblobid1)}, {"u16 backblobid2", offsetof(Tile, backblobid2)},
    };
    for (const auto& field : fields)
        e->RegisterObjectProperty("Tile", field.decl, int(field.offset));
    e->RegisterObjectMethod("Tile", "Tile& opAssign(const Tile &in)", asFUNCTION(tileAssign), asCALL_CDECL_OBJLAST);

    // Puts the enum in a namespace with the type's name, so that scripts write Tile::SOLID.
    e->SetDefaultNamespace("Tile");
    e->RegisterEnum("TileFlags");
    // Each value is a bit of its own, so flags combine: SOLID and LADDER together are 4 + 8 = 12.
    // The first entry spells out std::pair to fix the element type; the bare braces after it could
    // not be deduced alone.
    for (auto [name, value] : {std::pair{"SPARE_0", 1}, {"SOLID", 4}, {"BACKGROUND", 2}, {"LADDER", 8},
                               {"LIGHT_PASSES", 16}, {"WATER_PASSES", 32}, {"FLAMMABLE", 64}, {"PLATFORM", 128},
                               {"LIGHT_SOURCE", 256}, {"MIRROR", 512}, {"FLIP", 1024}, {"ROTATE", 2048},
                               {"COLLISION", 4096}, {"SPARE_2", 8192}, {"SPARE_3", 16384}, {"SPARE_4", 32768}})
        e->RegisterEnumValue("TileFlags", name, value);
    // Back to the global namespace; otherwise whatever is registered next would land in Tile.
    e->SetDefaultNamespace("");
}

void registerHitInfo(asIScriptEngine* e)
{
    const char* H = "HitInfo";
    // A counted reference type. No factory is registered here, so this gives scripts no way to
    // create one; they receive the records from the hit queries.
    e->RegisterObjectType(H, 0, asOBJ_REF);
    e->RegisterObjectBehaviour(H, asBEHAVE_ADDREF, "void f()", asMETHOD(HitInfo, AddRef), asCALL_THISCALL);
    e->RegisterObjectBehaviour(H, asBEHAVE_RELEASE, "void f()", asMETHOD(HitInfo, Release), asCALL_THISCALL);
    // Names the CBlob type, so the engine has to know that type before this runs.
    e->RegisterObjectProperty(H, "CBlob@ blob", int(offsetof(HitInfo, blob)));
    e->RegisterObjectProperty(H, "TileType tile", int(offsetof(HitInfo, tile)));
    e->RegisterObjectProperty(H, "u32 tileOffset", int(offsetof(HitInfo, tileOffset)));
    e->RegisterObjectProperty(H, "Vec2f hitpos", int(offsetof(HitInfo, hitpos)));
    e->RegisterObjectProperty(H, "f32 distance", int(offsetof(HitInfo, distance)));
}

void registerSector(asIScriptEngine* e)
{
    // Inside this namespace the type becomes CMap::Sector, the name the method declarations use.
    // The leading :: in the field types below names the global types outright.
    e->SetDefaultNamespace("CMap");
    const char* S = "Sector";
    e->RegisterObjectType(S, 0, asOBJ_REF);
    e->RegisterObjectBehaviour(S, asBEHAVE_ADDREF, "void f()", asMETHOD(MapSectorHandle, AddRef), asCALL_THISCALL);
    e->RegisterObjectBehaviour(S, asBEHAVE_RELEASE, "void f()", asMETHOD(MapSectorHandle, Release),
                               asCALL_THISCALL);
    // Every field is reached through the handle's target: the table's entry
    // or, once that is gone, the handle's detached copy.
    const int through = int(offsetof(MapSectorHandle, target));
    const struct
    {
        const char* decl;
        size_t offset;
    } fields[] = {
        {"::Vec2f center", offsetof(MapSector, center)},   {"::Vec2f upperleft", offsetof(MapSector, upperleft)},
        {"::Vec2f lowerright", offsetof(MapSector, lowerright)}, {"::f32 radius", offsetof(MapSector, radius)},
        {"::string name", offsetof(MapSector, name)},      {"::string scriptFile", offsetof(MapSector, scriptFile)},
        {"::u16 ownerID", offsetof(MapSector, ownerID)},
    };
    // The last two arguments make the access indirect: the engine follows the pointer at target
    // and then adds the field's offset. Pointing target at the detached copy therefore moves all
    // the fields at once, while the script's handle stays the same.
    for (const auto& field : fields)
        e->RegisterObjectProperty(S, field.decl, int(field.offset), through, true);
    e->SetDefaultNamespace("");
}

void registerTileEnum(asIScriptEngine* e)
{
    // Gives the constants names such as CMap::tile_ground, which is 16. The CMap methods take
    // TileType and not this enum, so it can be registered after them.
    e->SetDefaultNamespace("CMap");
    e->RegisterEnum("TileEnum");
    for (auto [name, value] :
         {std::pair{"tile_empty", 0}, {"tile_ground", 16}, {"tile_ground_d1", 29}, {"tile_ground_d0", 31},
          {"tile_ground_back", 32}, {"tile_grass", 25}, {"tile_castle", 48}, {"tile_castle_d0", 63},
          {"tile_castle_d1", 58}, {"tile_castle_moss", 224}, {"tile_castle_back", 64}, {"tile_castle_back_moss", 227},
          {"tile_gold", 80}, {"tile_stone", 96}, {"tile_stone_d1", 100}, {"tile_stone_d0", 104},
          {"tile_thickstone", 208}, {"tile_thickstone_d1", 214}, {"tile_thickstone_d0", 218}, {"tile_bedrock", 106},
          {"tile_ladder", 144}, {"tile_wood", 196}, {"tile_wood_d1", 200}, {"tile_wood_d0", 203},
          {"tile_wood_back", 205}, {"tile_sand", 220}})
        e->RegisterEnumValue("TileEnum", name, value);
    e->SetDefaultNamespace("");
}

// Where the property holder sits inside the map.
int holderOffset()
{
    // Raw storage of the right size and alignment in which no map is constructed; only addresses
    // within it are worked out. Being static, it takes no stack for a whole CMap.
    alignas(CMap) static char probe[sizeof(CMap)];
    CMap* m = reinterpret_cast<CMap*>(probe);
    // The cast to the base class moves the pointer to where that part lies, and the difference in
    // bytes is its offset: 0 if it is at the front, more if something comes before it.
    return int(reinterpret_cast<char*>(static_cast<CPropertyHolder*>(m)) - reinterpret_cast<char*>(m));
}

} // namespace

// The map's fields are registered by their offsets, which the compiler knows
// for this class (no virtual base).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void RegisterCMapScriptInterface()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    // Without a script engine nothing is registered, and the caller is not told.
    if (!e)
        return;
    // Comes first because the declarations below name Tile and TileType, which the engine must
    // know when it parses them.
    registerTile(e);
    Registrar r{e};

    // Tile editing.
    r.fn("void server_SetTile(Vec2f posWorldspace, const Tile &in tile)", asFUNCTION(setTileAt));
    r.fn("void server_SetTile(Vec2f posWorldspace, const TileType type)", asFUNCTION(setTileTypeAt));
    r.method("void SetTile(u32 offset, u32 t)", asMETHOD(CMap, SetTile));
    r.method("void SetTileDamage( u32 offset, u32 t )", asMETHOD(CMap, SetTileDamage));
    r.method("void SetTileDirt( u32 offset, u32 t )", asMETHOD(CMap, SetTileDirt));
    r.method("void SetTileSupport( u32 offset, u32 t )", asMETHOD(CMap, SetTileSupport));
    r.method("u8 getTileDirt( u32 offset )", asMETHOD(CMap, getTileDirt));
    r.method("u8 getTileSupport( u32 offset )", asMETHOD(CMap, getTileSupport));
    // The member is overloaded, so its parameter list and return type pick the one meant; a plain
    // asMETHOD would be ambiguous.
    r.method("void MarkTileLightDirty(u32 offset)", asMETHODPR(CMap, MarkTileLightDirty, (u32), void));
    r.fn("void MarkTileLightDirty(Vec2f posTilespace)", asFUNCTION(markLightDirtyAt));
    r.method("bool hasTileFlag( u32 offset, u32 flags )", asMETHOD(CMap, hasTileFlag));
    r.method("void AddTileFlag( u32 offset, u32 flags )", asMETHOD(CMap, AddTileFlag));
    r.method("void RemoveTileFlag( u32 offset, u32 flags )", asMETHOD(CMap, RemoveTileFlag));
    r.fn("u32 getTileFlags( u32 offset )", asFUNCTION(tileFlags));
    r.method("void SetTileFlags_Legacy( u32 offset )", asMETHOD(CMap, SetTileFlags_Legacy));

    // Tile reads and coordinates.
    r.fn("Tile getTile(Vec2f posWorldspace)", asFUNCTION(tileAtWorld));
    r.fn("Tile getTileFromTileSpace( Vec2f posTilespace )", asFUNCTION(tileAtWorld));
    r.method("Tile getTile( u32 offset )", asMETHODPR(CMap, getTile, (u32) const, Tile));
    r.fn("Vec2f getTileWorldPosition( Vec2f posWorldspace )", asFUNCTION(tileWorldPosition));
    r.method("Vec2f getTileWorldPosition( u32 offset )", asMETHODPR(CMap, getTileWorldPosition, (u32) const, Vec2f));
    r.fn("u32 getTileOffset( Vec2f posWorldspace )", asFUNCTION(tileOffsetAt));
    r.fn("u32 getTileOffsetFromTileSpace( Vec2f posTilespace )", asFUNCTION(tileOffsetFromTileSpace));
    r.fn("Vec2f getTileSpacePosition( Vec2f posWorldspace )", asFUNCTION(tileSpacePosition));
    r.method("Vec2f getTileSpacePosition( u32 offset )", asMETHODPR(CMap, getTileSpacePosition, (u32) const, Vec2f));
    r.fn("Vec2f getAlignedWorldPos( Vec2f posWorldspace )", asFUNCTION(alignedWorldPos));
    r.fn("bool hasSupportAtPos( Vec2f posWorldspace )", asFUNCTION(supportAt));

    // Tile destruction.
    r.fn("void server_DestroyTile( Vec2f posWorldspace, f32 damage )", asFUNCTION(destroyTile));
    r.fn("void server_DestroyTile( Vec2f posWorldspace, f32 damage, CBlob@ damager )", asFUNCTION(destroyTileBy));

    // Flood water and fire.
    r.fn("void server_setFloodWaterWorldspace(Vec2f posWorldspace, bool water)", asFUNCTION(floodWorld));
    r.method("void server_setFloodWaterTilespace(int xTilespace, int yTilespace, bool water)",
             asMETHOD(CMap, server_setFloodWaterTilespace));
    // An offset past the last tile is not refused: the member writes to the last tile instead.
    r.method("void server_setFloodWaterOffset(u32 offset, bool water)", asMETHOD(CMap, server_setFloodWaterOffset));
    r.fn("void server_setFireWorldspace(Vec2f posWorldspace, bool fire)", asFUNCTION(fireWorld));
    r.method("void server_setFireTilespace(int xWorldspace, int yWorldspace, bool fire)",
             asMETHOD(CMap, server_setFireTilespace));
    r.method("bool isTileInFire(int xTilespace, int yTilespace)", asMETHOD(CMap, isTileInFire));
    r.fn("bool isInFire(Vec2f posWorldspace)", asFUNCTION(inFire));

    // Tile predicates and the blobs on a tile.
    r.fn("bool isTileSolid(TileType tile)", asFUNCTION(kindSolid));
    r.fn("bool isTileSolid(const Tile &in tile)", asFUNCTION(tileSolid));
    r.fn("bool isTileSolid(Vec2f posWorldspace)", asFUNCTION(solidAt));
    r.method("bool isTileCollapsing(u32 offset)", asMETHODPR(CMap, isTileCollapsing, (u32) const, bool));
    r.fn("bool isTileCollapsing(Vec2f posWorldspace)", asFUNCTION(collapsingAt));
    r.fn("bool isTileLadder(const Tile &in tile)", asFUNCTION(tileLadder));
    r.fn("bool isTileGround(TileType tile)", asFUNCTION(kindTest<isTileGround>));
    r.method("bool hasTileSolidBlobs( const Tile &in tile )", asMETHOD(CMap, hasTileSolidBlobs));
    r.method("bool hasTileSolidBlobsNoPlatform( const Tile &in tile )", asMETHOD(CMap, hasTileSolidBlobsNoPlatform));
    // Takes the array by inout reference, while getBlobs takes a handle. The function behind each
    // reads its argument to match, so a declaration and its function have to be changed together.
    r.generic("bool getBlobsFromTile(const Tile &in tile, CBlob@[] &inout blobs)", asFUNCTION(getBlobsFromTile));
    r.generic("bool getBlobsFromOffset(const int offset, CBlob@[] &inout blobs)", asFUNCTION(getBlobsFromOffset));
    r.fn("bool isTileBackground(const Tile &in tile)", asFUNCTION(tileBackground));
    r.fn("bool isTileBackgroundNonEmpty(const Tile &in tile)", asFUNCTION(tileBackgroundNonEmpty));
    r.fn("bool isTileGroundBack(TileType tile)", asFUNCTION(kindTest<isTileGroundBack>));

    // Map size.
    // Read-only: the tile arrays are sized by them (CreateTileMap changes them).
    r.prop("const u32 tilemapwidth", offsetof(CMap, tilemapwidth));
    r.prop("const u32 tilemapheight", offsetof(CMap, tilemapheight));
    r.prop("const f32 tilesize", offsetof(CMap, tilesize));

    // Ray casts, water and land.
    r.fn("bool rayCastSolid(Vec2f startPosWorldspace, Vec2f endPosWorldspace, Vec2f &out pointPosWorldspace)",
         asFUNCTION(rayPoint));
    r.fn("bool rayCastSolid(Vec2f startPosWorldspace, Vec2f endPosWorldspace)", asFUNCTION(ray));
    r.fn("bool rayCastSolidNoBlobs(Vec2f startPosWorldspace, Vec2f endPosWorldspace)", asFUNCTION(rayNoBlobs));
    r.fn("bool rayCastSolidNoBlobs(Vec2f startPosWorldspace, Vec2f endPosWorldspace, Vec2f &out pointPosWorldspace)",
         asFUNCTION(rayNoBlobsPoint));
    r.fn("bool isInWater(Vec2f posWorldspace)", asFUNCTION(inWater));
    r.fn("void SplashEffect(Vec2f posWorldspace, Vec2f vel, f32 radius)", asFUNCTION(splash));
    r.fn("void setWaterLevel(int tile_height)", asFUNCTION(setWaterLevel));
    r.method("int getLandHeightAtX(int x)", asMETHOD(CMap, getLandHeightAtX));
    r.method("int getLandYAtX(int x)", asMETHOD(CMap, getLandYAtX));
    r.fn("bool isBelowLand(Vec2f pos)", asFUNCTION(belowLand));

    // Day time and light.
    r.method("void SetDayTime(f32 time)", asMETHOD(CMap, SetDayTime));
    r.method("f32 getDayTime()", asMETHOD(CMap, getDayTime));
    r.fn("SColor getColorLight( Vec2f pos)", asFUNCTION(colorLight));

    // Tile materials.
    r.fn("bool isTileStone(TileType tile)", asFUNCTION(kindTest<isTileStone>));
    r.fn("bool isTileThickStone(TileType tile)", asFUNCTION(kindTest<isTileThickStone>));
    r.fn("bool isTileGold(TileType tile)", asFUNCTION(kindTest<isTileGold>));
    r.fn("bool isTileGrass(TileType tile)", asFUNCTION(kindTest<isTileGrass>));
    r.fn("bool isTileWood(TileType tile)", asFUNCTION(kindTest<isTileWood>));
    r.fn("bool isTileCastle(TileType tile)", asFUNCTION(kindTest<isTileCastle>));
    r.fn("bool isTileBedrock(TileType tile)", asFUNCTION(kindTest<isTileBedrock>));
    r.fn("bool isTileSand(TileType tile)", asFUNCTION(kindTest<isTileSand>));
    r.fn("bool isTileGroundStuff(TileType tile)", asFUNCTION(kindTest<isTileGroundStuff>));
    r.fn("bool isTilePlatform(const Tile &in tile)", asFUNCTION(tilePlatform));

    // Map time and map scripts.
    r.fn("int getTimeSinceStart()", asFUNCTION(timeSinceStart));
    r.method("bool RemoveScript( const string &in fileName )", asMETHOD(CMap, RemoveScript));
    r.fn("bool AddScript( const string &in fileName )", asFUNCTION(addMapScript));
    r.method("bool hasScript( const string &in fileName )", asMETHOD(CMap, hasScript));

    // Blob queries.
    r.generic("bool getBlobs( CBlob@[]@ list )", asFUNCTION(getBlobs));
    r.generic("bool getBlobsInRadius( Vec2f posWorldspace, f32 radius, CBlob@[]@ list )",
              asFUNCTION(getBlobsInRadius));
    r.generic("bool getBlobsInBox( Vec2f upperleftWorldspace, Vec2f lowerrightWorldspace, CBlob@[]@ list )",
              asFUNCTION(getBlobsInBox));
    r.fn("bool isBlobInRadius( const string &in name, Vec2f pos, f32 radius )", asFUNCTION(blobInRadius));
    r.generic("bool getBlobsAtPosition( Vec2f posWorldspace, CBlob@[]@ list )", asFUNCTION(getBlobsAtPosition));
    r.fn("bool isBlobWithTagInRadius( const string &in name, Vec2f pos, f32 radius )",
         asFUNCTION(blobWithTagInRadius));

    // Hit queries.
    registerHitInfo(e);
    // Needs HitInfo registered just above, since the list argument names it. The next form adds
    // raycast_blobs, which this one fixes at true.
    r.generic("bool getHitInfosFromArc( Vec2f originPosWorldspace, f32 angleDegrees, f32 arcDegrees, f32 distance, "
              "CBlob@ hitter, HitInfo@[]@ list )",
              asFUNCTION(hitArc));
    r.generic("bool getHitInfosFromArc( Vec2f originPosWorldspace, f32 angleDegrees, f32 arcDegrees, f32 distance, "
              "CBlob@ hitter, bool raycast_blobs, HitInfo@[]@ list )",
              asFUNCTION(hitArcRaycast));
    r.generic("bool getHitInfosFromRay( Vec2f originPosWorldspace, f32 angleDegrees, f32 distance, CBlob@ hitter, "
              "HitInfo@[]@ list )",
              asFUNCTION(hitRay));
    r.generic("bool getHitInfosFromCircle( Vec2f originPosWorldspace, f32 radius, CBlob@ hitter, HitInfo@[]@ list )",
              asFUNCTION(hitCircle));

    // Blob at a position, tile drawing, map creation.
    r.fn("CBlob@ getBlobAtPosition(const Vec2f &in posWorldspace )", asFUNCTION(blobAtPosition));
    r.fn("void DrawTile( Vec2f posWorldspace, TileType tile, SColor color, f32 scale, bool resolutionScale )",
         asFUNCTION(drawTile));
    // Bound to the forwarder and not to the member, so that a script's call passes the
    // received-script check.
    r.fn("void CreateTileMap( int width, int height, int tileSize, const string &in tilesSheet )",
         asFUNCTION(createTileMap));

    // Markers.
    r.fn("void AddMarker( Vec2f posWorldspace, const string &in name )", asFUNCTION(addMarker));
    r.fn("bool getMarker( const string &in name, Vec2f &out posWorldspace )", asFUNCTION(getMarker));
    r.fn("bool hasMarker( const string &in name )", asFUNCTION(hasMarker));
    r.generic("bool getMarkers( const string &in name, Vec2f[]@ posListTilespace )", asFUNCTION(getMarkers));
    r.fn("bool getClosestMarker( Vec2f posWorldspace, const string &in name, Vec2f &out markerPosition )",
         asFUNCTION(closestMarker));
    r.fn("void RemoveMarkers( const string &in name )", asFUNCTION(removeMarkers));
    r.fn("void RemoveMarker( const string &in name, int index )", asFUNCTION(removeMarker));
    r.fn("void RemoveAllMarkers()", asFUNCTION(removeAllMarkers));

    // Sectors.
    registerSector(e);
    // The return type is written in full because Sector lives in the CMap namespace, while these
    // methods are registered from the global one.
    r.fn("CMap::Sector@ server_AddSector( Vec2f upperleftPosWorldspace, Vec2f lowerrightPosWorldspace, const string "
         "&in name, const string &in scriptFilename, u16 ownerID )",
         asFUNCTION(addBox5));
    r.fn("CMap::Sector@ server_AddSector( Vec2f upperleftPosWorldspace, Vec2f lowerrightPosWorldspace, const string "
         "&in name, const string &in scriptFilename )",
         asFUNCTION(addBox4));
    r.fn("CMap::Sector@ server_AddSector( Vec2f upperleftPosWorldspace, Vec2f lowerrightPosWorldspace, const string "
         "&in name )",
         asFUNCTION(addBox3));
    r.fn("CMap::Sector@ server_AddSector( Vec2f posWorldspace, f32 radius, const string &in name, const string &in "
         "scriptFilename, u16 ownerID )",
         asFUNCTION(addCircle5));
    r.fn("CMap::Sector@ server_AddSector( Vec2f posWorldspace, f32 radius, const string &in name, const string &in "
         "scriptFilename )",
         asFUNCTION(addCircle4));
    r.fn("CMap::Sector@ server_AddSector( Vec2f posWorldspace, f32 radius, const string &in name )",
         asFUNCTION(addCircle3));
    r.fn("CMap::Sector@ server_AddMovingSector( Vec2f offsetUpperleftWorldspace, Vec2f offsetLowerrightWorldspace, "
         "const string &in name, u16 ownerID )",
         asFUNCTION(addMoving));
    r.fn("CMap::Sector@ getSector( const string &in name )", asFUNCTION(sectorNamed));
    r.fn("CMap::Sector@ getSectorAtPosition( Vec2f posWorldspace )", asFUNCTION(sectorAt));
    r.fn("CMap::Sector@ getSectorAtPosition( Vec2f posWorldspace, const string &in name )", asFUNCTION(sectorAtNamed));
    r.generic("bool getSectors( const string &in name, Sector@[]@ sectors )", asFUNCTION(getSectors));
    r.generic("bool getSectorsAtPosition( Vec2f posWorldspace, Sector@[]@ sectors )",
              asFUNCTION(getSectorsAtPosition));
    r.fn("void RemoveSectors( const string &in name )", asFUNCTION(removeSectors));
    r.fn("void RemoveSectorsAtPosition( Vec2f posWorldspace )", asFUNCTION(removeSectorsAt));
    r.fn("void RemoveSectorsAtPosition( Vec2f posWorldspace, const string &in name )",
         asFUNCTION(removeSectorsAtNamed));
    r.fn("void RemoveSectorsAtPosition( Vec2f posWorldspace, const string &in name, const u16 id )",
         asFUNCTION(removeSectorsAtOwned));
    r.fn("void RemoveAllSectors()", asFUNCTION(removeAllSectors));
    r.generic("bool getBlobsInSector( Sector@ sector, CBlob@[]@ list )", asFUNCTION(getBlobsInSector));

    // Sky and backgrounds.
    r.fn("void CreateSky( SColor backColor )", asFUNCTION(createSky));
    r.fn("void CreateSky( SColor backColor, Vec2f scrollSpeed, const int starmapSeed, const string &in "
         "cloudsFilename, const int clouds )",
         asFUNCTION(createSkyFull));
    r.fn("void CreateSkyGradient( const string &in skygradientFile )", asFUNCTION(createSkyGradient));
    r.fn("void AddBackground( const string &in textureFilename, Vec2f offset, Vec2f scrollSpeed, SColor baseColor )",
         asFUNCTION(addBackground));

    // High-level nodes, map name and seed.
    r.generic("bool getHighLevelNodes( Vec2f posWorldspace, int distance, CHighMapNode@[]@ nodes )",
              asFUNCTION(getHighLevelNodes));
    r.fn("void ResetHighLevelNodes()", asFUNCTION(resetHighLevelNodes));
    r.fn("CHighMapNode@ getHighLevelNode( Vec2f posWorldspace )", asFUNCTION(highLevelNode));
    r.fn("string getMapName()", asFUNCTION(mapName));
    r.fn("u32 getMapSeed()", asFUNCTION(mapSeed));

    // Switches and dimensions.
    r.prop("bool topBorder", offsetof(CMap, topBorder));
    // Not const, unlike the map size above: scripts may change the borders and the legacy switches
    // at run time by writing the field itself.
    r.prop("bool bottomBorder", offsetof(CMap, bottomBorder));
    r.prop("bool leftBorder", offsetof(CMap, leftBorder));
    r.prop("bool rightBorder", offsetof(CMap, rightBorder));
    r.prop("bool legacyTileVariations", offsetof(CMap, legacyTileVariations));
    r.prop("bool legacyTileEffects", offsetof(CMap, legacyTileEffects));
    r.prop("bool legacyTileDestroy", offsetof(CMap, legacyTileDestroy));
    r.prop("bool legacyTileMinimap", offsetof(CMap, legacyTileMinimap));
    // Turning this on makes rayCastSolid keep its rays in recordedRays; rayCastSolidNoBlobs does
    // not record.
    r.prop("bool debugRaycasts", offsetof(CMap, debugRaycasts));
    r.prop("int debugRaycastsMax", offsetof(CMap, debugRaycastsMax));
    r.fn("Vec2f getMapDimensions()", asFUNCTION(mapDimensions));

    // The map's untyped values, the minimap, then its typed properties and tags.
    const int holder = holderOffset();
    // The offset is handed over because the holder need not sit at the start of a CMap; the typed
    // methods further down are given the same one.
    RegisterPropertyHolderDictionary(e, "CMap", holder);
    r.method("void MakeMiniMap()", asMETHOD(CMap, MakeMiniMap));
    r.fn("void EditMiniMap(int x, int y)", asFUNCTION(editMiniMap));
    RegisterPropertyHolderTypedMethods(e, "CMap", holder);

    // Border colours.
    r.method("void SetBorderColourLeft(const SColor &in col)", asMETHOD(CMap, SetBorderColourLeft));
    r.method("void SetBorderColourRight(const SColor &in col)", asMETHOD(CMap, SetBorderColourRight));
    r.method("void SetBorderColourTop(const SColor &in col)", asMETHOD(CMap, SetBorderColourTop));
    r.method("void SetBorderColourBottom(const SColor &in col)", asMETHOD(CMap, SetBorderColourBottom));
    r.fn("void SetBorderFadeWidth(const f32 col)", asFUNCTION(setBorderFadeWidth));

    registerTileEnum(e);

    // A global function and not a CMap method, so it is called without an object and uses the
    // plain cdecl convention.
    e->RegisterGlobalFunction(
        "void RegisterFileExtensionScript(const string &in scriptFilename, const string &in extension)",
        asFUNCTION(RegisterFileExtensionScript), asCALL_CDECL);
    // Registered by address: a script that writes it changes the engine's own variable at once,
    // for the whole process and not for one map.
    e->RegisterGlobalProperty("int physics_pos_iters", &physics_pos_iters);
    e->RegisterGlobalProperty("int physics_vel_iters", &physics_vel_iters);
}
#pragma GCC diagnostic pop
