// Blob render: what a player must notice about a blob besides its sprite (a
// failed script, a frozen player) and the debug drawing. Drawing only: under
// the null video driver there is no painter and nothing is drawn.
#include <bit>
#include <cmath>
#include <string>

#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "blob/BlobScreenPosition.h"
#include "app/DebugDraw.h"
#include "components/BlobComponent.h"
#include "components/Shape.h"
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

// A ring of chords in screen space around a centre: chord k from angle
// k * step to (k + stride) * step.
void drawRing(CDebugPainter& draw, Vec2f centre, f32 radius, int chords, SColor colour)
{
    const f32 step = 2.0f * f32(M_PI) / f32(chords);
    for (int k = 0; k < chords; ++k) {
        const f32 a = f32(k) * step, b = f32(k + 1) * step;
        draw.drawLine(s32(centre.X + radius * std::cos(a)), s32(centre.Y + radius * std::sin(a)),
                  s32(centre.X + radius * std::cos(b)), s32(centre.Y + radius * std::sin(b)), colour);
    }
}

// The mouse's world point is within the shape's radius of its position
// (the distance as the fast inverse square root gives it).
bool isHovered(CBlob& blob)
{
    const BlobScreenServices& services = blobScreenServices();
    Vec2f mouse;
    if (!blob.shape || !services.mouseWorldPosition || !services.mouseWorldPosition(mouse))
        return false;
    const Vec2f d = mouse - blob.shape->getPosition();
    const f32 squared = d.X * d.X + d.Y * d.Y;
    f32 y = std::bit_cast<f32>(0x5f375a86u - (std::bit_cast<u32>(squared) >> 1));
    y = y * (1.5f - 0.5f * squared * y * y);
    return squared * y < blob.getRadius();
}

// The debug label of a blob: its name, quantity, controller, support and
// the scripts of the blob and of its components.
std::string debugLabel(CBlob& blob)
{
    std::string text = blob.blobName + "\nquantity (" + std::to_string(blob.quantity) + ")\n";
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
} // namespace

void CBlob::Render()
{
    CEntity::Render();
    CDebugPainter* painter = getDebugPainter();
    if (!painter)
        return;
    CDebugPainter& draw = *painter;
    // The blob is drawn at its screen position through the camera (see
    // getScreenPos); the hover tests read the local controls' mouse.
    const Vec2f at = getScreenPos();
    const u64 tick = tickCount();
    if (brokenScripts && tick % 20 < 11) {
        const f32 radius = getRadius() < 0.01f ? 24.0f : getRadius();
        drawRing(draw, at, radius, 16, SColor(0xffff0000));
    }
    if (brokenScripts && isHovered(*this)) {
        // A blob with a failed script under the mouse is held where it was
        // and tells whom to contact.
        shape->SetVelocity(Vec2f(0, 0));
        velocity = Vec2f(0, 0);
        shape->SetPosition(shape->vars.oldpos);
        position = shape->vars.oldpos;
        const Vec2f box = getInterpolatedScreenPos();
        const BlobScreenServices& services = blobScreenServices();
        bool modded = false;
        std::string contact;
        if (services.scriptErrorContact)
            services.scriptErrorContact(modded, contact);
        const std::string text = std::string("Script error: Check console or logs.\n\nPlease contact the ") +
                                 (modded ? "Mod creators at:" : "Orv developers at:") + "\n" + contact;
        draw.fillRect(s32(box.X) - 152, s32(box.Y) - 80, s32(box.X) + 152, s32(box.Y) - 20, SColor(0xafffffff));
        draw.drawText(fromUtf8(text), s32(box.X) - 150, s32(box.Y) - 78, s32(box.X) + 152, s32(box.Y) - 20,
                      SColor(0xffff0000), false);
    }
    if (!map)
        return;
    if (controllerPlayer && controllerPlayer->freeze) {
        if (tick % 30 < 17)
            drawRing(draw, at, 1.9f * getRadius(), 8, SColor(0x4be61414));
    }
    const int level = debugLevel();
    if (level == 0)
        return;
    if (level >= 2) {
        drawRing(draw, at, 1.0f, 8, SColor(0xff191414));
        drawRing(draw, at, getRadius(), 8, SColor(0xff5f5a5a));
    }
    if (level >= 3 && isHovered(*this)) {
        draw.fillRect(s32(at.X) - 52, s32(at.Y) - 120, s32(at.X) + 52, s32(at.Y) - 50, SColor(0x96000000));
        draw.drawText(fromUtf8(debugLabel(*this)), s32(at.X) - 52, s32(at.Y) - 120, s32(at.X) + 52, s32(at.Y) - 50,
                  SColor(0xffffffff), false);
    }
}

void CBlob::RenderForHUD(Vec2f, f32, SColor, s32)
{
    // The blob's sprite drawn as HUD quads needs the drawing pass's HUD
    // quads, which it does not have yet: nothing is drawn.
}
