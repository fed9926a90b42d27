// Blob render: what a player must notice about a blob besides its sprite (a
// failed script, a frozen player) and the debug drawing. Drawing only: under
// the null video driver there is no painter and nothing is drawn.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "app/WorldPainter.h"
#include "blob/Blob.h"
#include "blob/BlobScreenPosition.h"
#include "components/BlobComponent.h"
#include "components/Shape.h"
#include "components/Sprite.h"
#include "gfx/render2d/Render2D.h"
#include "map/Map.h"
#include "rules/Player.h"
#include "script/ScriptFile.h"

namespace {
u64 tickCount()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? scheduler->tickCount : 0;
}

int debugLevel()
{
    CApplicationState* app = getApplicationState();
    return app ? app->g_debug : 0;
}

// 16 chords (angles k * pi/16 to (k + 2) * pi/16 for even k).
void ring16(CWorldPainter& draw, Vec2f centre, f32 radius, SColor colour) { drawWorldRing(draw, centre, radius, 32, 2, colour); }
// An octagon.
void octagon(CWorldPainter& draw, Vec2f centre, f32 radius, SColor colour) { drawWorldRing(draw, centre, radius, 8, 1, colour); }

// The distance of the fast inverse square root (one Newton step).
f32 fastDistance(Vec2f a, Vec2f b)
{
    const f32 d2 = (a - b).getLengthSQ();
    u32 bits;
    std::memcpy(&bits, &d2, sizeof bits);
    bits = 0x5f375a86u - (bits >> 1);
    f32 y;
    std::memcpy(&y, &bits, sizeof y);
    return d2 * y * (1.5f - 0.5f * d2 * y * y);
}

// The mouse lies over the blob's shape: the local controls' mouse as the
// start-up hands it in, else the painter's.
bool hovered(CWorldPainter& draw, CBlob& blob)
{
    const BlobScreenServices& services = blobScreenServices();
    Vec2f mouse;
    const bool known = services.mouseWorldPosition ? services.mouseWorldPosition(mouse) : draw.mouseWorld(mouse);
    return blob.shape && known && fastDistance(mouse, blob.shape->getPosition()) < blob.getRadius();
}

bool isMapBlock(const CBlob& blob) { return blob.shape && blob.shape->consts.snapToGrid; }

// The debug label of a blob: its name, the tile under it (a map block) or
// its quantity, the controller, the support and the scripts of the blob and
// of its components.
std::string debugLabel(CBlob& blob)
{
    std::string text = blob.blobName + "\n";
    if (isMapBlock(blob)) {
        Tile tile;
        CMap* map = blob.map;
        const Vec2f at = blob.shape->getPosition();
        if (map && map->tilesize > 0.0f && std::isfinite(at.X) && std::isfinite(at.Y)) {
            // Outside the map the label shows an empty tile.
            const f64 column = std::trunc(f64(at.X) / map->tilesize), row = std::trunc(f64(at.Y) / map->tilesize);
            if (column >= 0 && row >= 0 && column < f64(map->tilemapwidth) && row < f64(map->tilemapheight))
                tile = map->getTileFromTileSpace(s32(column), s32(row));
        }
        text += "Map tile\nsupport : " + std::to_string(tile.support) + "\nblobid1 : " + std::to_string(tile.blobid1) +
                "\nblobid2 : " + std::to_string(tile.blobid2) + "\n";
    } else {
        text += "quantity (";
    }
    text += std::to_string(blob.quantity) + ")\n";
    text += "controller: ";
    if (blob.controllerPlayer)
        text += blob.controllerPlayer->getUsername();
    if (blob.shape) {
        char support[32];
        std::snprintf(support, sizeof support, "%0.6f", double(blob.shape->getCurrentSupport()));
        text += std::string("\nsupport: ") + support;
    }
    text += "\n\nScripts: ";
    for (size_t i = 0; i < blob.getScripts().size(); ++i)
        if (CScriptFile* file = blob.getScripts()[i])
            text += "\n" + std::to_string(i) + " " + file->key;
    for (CBlobComponent* component : blob.components) {
        if (component->getScripts().empty())
            continue;
        text += "\n " + component->className;
        for (size_t j = 0; j < component->getScripts().size(); ++j)
            if (CScriptFile* file = component->getScripts()[j])
                text += "\n   " + std::to_string(j) + " " + file->key;
    }
    return text + "\n";
}

// The hover box of a blob with failed scripts: the blob is held where it
// was a tick ago, and a pane with the error text is drawn over it.
void failedScriptBox(CWorldPainter& draw, CBlob& blob)
{
    CShape& shape = *blob.shape;
    shape.SetVelocity(Vec2f(0, 0));
    blob.velocity = Vec2f(0, 0);
    const Vec2f previous = shape.vars.oldpos;
    shape.SetPosition(previous);
    blob.position = previous;
    const Vec2f current = shape.getPosition(), old = shape.vars.oldpos;
    const f32 f = draw.interpolationFactor();
    const Vec2f world = f != 0 && (current - old).getLengthSQ() < 16384.0f ? old + (current - old) * f : old;
    const Vec2f at = draw.toScreen(world);
    const s32 x = s32(at.X), y = s32(at.Y);
    draw.pane(x - 152, y - 80, x + 152, y - 20, SColor(0xafffffff));
    bool modded = draw.modded();
    std::string contact = draw.contactInfo();
    if (const BlobScreenServices& services = blobScreenServices(); services.scriptErrorContact)
        services.scriptErrorContact(modded, contact);
    const std::string text = std::string("Script error: Check console or logs.\n\nPlease contact the ") +
                             (modded ? "Mod creators at:" : "Orv developers at:") + "\n" + contact;
    draw.guiText(text, Vec2f(f32(x - 150), f32(y - 78)), SColor(0xffff0000));
}
} // namespace

void CBlob::Render()
{
    CEntity::Render();
    CWorldPainter* painter = getWorldPainter();
    if (!painter)
        return;
    CWorldPainter& draw = *painter;
    const u64 tick = tickCount();
    const Vec2f at = shape ? shape->getPosition() : Vec2f(0, 0);
    if (brokenScripts) {
        draw.setLineMaterial();
        if (tick % 20 < 11)
            ring16(draw, at, !shape || getRadius() < 0.01f ? 24.0f : getRadius(), SColor(0xffff0000));
        if (hovered(draw, *this))
            failedScriptBox(draw, *this);
    }
    if (!map)
        return;
    // The hold above may have moved the shape back.
    const Vec2f position = shape ? shape->getPosition() : Vec2f(0, 0);
    if (controllerPlayer && controllerPlayer->freeze) {
        if (tick % 30 < 17) {
            draw.setLineMaterial();
            octagon(draw, position, 1.9f * getRadius(), SColor(0x4be61414));
        }
        if (controllerPlayer == CPlayer::localPlayer) {
            const s32 w = draw.screenWidth(), h = draw.screenHeight();
            draw.text(fromUtf8(draw.translate("YOU HAVE BEEN FROZEN BY A MODERATOR\n(do not leave or you will be banned)")),
                      w / 2 - 70, h / 2, w / 2, h, SColor(0xffff1e1e), true, false, "gui", 2);
        }
    }
    const int level = debugLevel();
    if (level == 0)
        return;
    for (CBlobComponent* component : std::vector<CBlobComponent*>(components))
        component->RenderDebug();
    draw.setLineMaterial();
    if (level >= 2) {
        octagon(draw, position, 1.0f, SColor(0xff191414));
        octagon(draw, position, getRadius(), SColor(0xff5f5a5a));
    }
    if (CPlayer::localPlayer && !isRelevantTo(CPlayer::localPlayer))
        ring16(draw, position, 16.0f, SColor(0xffffff00));
    // The brain's paths (the brain is one of the components).
    if (brain && !isDead())
        for (CBlobComponent* component : std::vector<CBlobComponent*>(components))
            component->RenderPaths(level >= 2);
    if (level >= 3 && hovered(draw, *this)) {
        const Vec2f screen = draw.toScreen(position);
        const s32 x = s32(screen.X), y = s32(screen.Y);
        draw.fillRect(x - 52, y - 120, x + 52, y - 50, SColor(0x96000000));
        draw.text(fromUtf8(debugLabel(*this)), x - 52, y - 120, x + 52, y - 50, SColor(0xffffffff), false, false,
                  "irrlicht", 2);
    }
}

void CBlob::RenderForHUD(Vec2f offset, f32 angle, SColor color, s32 style)
{
    if (!sprite)
        return;
    // With a drawing driver only inside the frame's drawing pass (the HUD
    // queue is drawn and emptied there); under the null driver each quad
    // goes on to be counted as a render on the dedicated server.
    if (render2d::drawingDriver() && !getWorldPainter())
        return;
    if (!std::isfinite(offset.X) || !std::isfinite(offset.Y) || !std::isfinite(angle))
        return;
    // A style outside the script's RenderStyle values draws as normal.
    if (style < 0 || style > 7)
        style = 0;
    // As the sprite's own placement (its blob's position and angle), moved by
    // the offset and turned by the angle given.
    const Vec2f at = shape ? shape->getPosition() : Vec2f(0, 0);
    const SpriteMatrix placement = SpriteMatrix::translation(at.X + offset.X, at.Y + offset.Y, 0) *
                                   SpriteMatrix::rotationZ(std::fmod(angle, 360.0f)) * sprite->worldMatrix;
    if (sprite->quad.hasTexture())
        sprite->quad.RenderHUD(color, style, &placement);
    for (int i = 0; i < sprite->getSpriteLayerCount(); ++i) {
        CSpriteLayer* layer = sprite->getSpriteLayer(i);
        // Light layers belong to the lighting.
        if (layer && layer->quad.visible && layer->quad.hasTexture() && layer->quad.mode != 2)
            layer->quad.RenderHUD(color, style, &placement);
    }
}
