#pragma once
// The frame's drawing pass: what a client with a drawing driver shows each
// frame. The graphics object runs it once a frame (CGraphics::DrawFrame);
// under the null driver (every dedicated server) it never runs.
//
// Order of one frame, in world pixels first, then in screen pixels:
//   camera update
//   the sky behind the world: the gradient for the map's time of day, the
//   map's background layers in order (the star field in its layer's place)
//   script layer: background
//   the tile map (its chunk meshes), the light over its solid tiles
//   (the map's foreground and occlusion light textures)
//                                              script layer: tiles
//   blobs' sprites and their layers, particles (render2d's world queue)
//   the light of the place over all of it (the background light texture)
//   sprite quads that keep their own colours, the blobs' light layers
//   blobs' own drawing (notices, debug drawing), bots' debug drawing, the
//   physics world's debug drawing at a debug level
//                                              script layers: objects,
//                                              flood layers, after the world
//   script layer: before the HUD
//   the sprites' HUD quads (render2d's HUD queue: world points over the
//   whole world; what scripts draw with RenderForHUD joins it and is drawn
//   after the rules and after the last script layer)
//   the rules: the global message, their scripts' onRender
//   chat bubbles
//   overlays by priority, render2d's screen queue
//   script layers: after the HUD, last
//   the chat box, then the console window
//   the scripts' ImGui windows (their frame spans the script layers above)
//
// The camera, the scripts' layer callbacks and the overlays' own drawing are
// filled in through the hooks below (game/DrawingPassWiring.cpp); an unset
// hook leaves its fallback in place (a view centred on the map at scale 1,
// no script callbacks, every visible overlay of the overlay list in
// priority order). While the pass runs, the world's objects draw through
// the world painter (app/WorldPainter.h) on this driver.
#include "app/CoreTypes.h"

namespace irr::video { class IVideoDriver; }

class CGraphics;

// The script layers, in drawing order (the Render namespace's ScriptLayer).
enum class DrawLayer : s32 {
    background = 0,
    tiles = 1,
    objects = 2,
    floodLayers = 3,
    postWorld = 4,
    preHud = 5,
    postHud = 6,
    last = 7,
};

// The world view of a frame: the world point at the screen's centre and the
// screen pixels per world pixel.
struct DrawingView
{
    Vec2f centre;
    f32 zoom = 1.0f;
};

struct DrawingPassHooks
{
    // Moves the camera for this frame; null: nothing.
    void (*updateCamera)() = nullptr;
    // The camera's view of this frame; null or false (no camera): the
    // fallback view.
    bool (*worldView)(DrawingView& view) = nullptr;
    // Runs the scripts' render callbacks registered for one layer; null:
    // none. Script calls end within the script host's time-out.
    void (*runScriptLayer)(DrawLayer layer) = nullptr;
    // Draws the chat bubbles over the world, in screen pixels, before the
    // overlays; null: none.
    void (*drawChatBubbles)() = nullptr;
    // Draws the overlays; null: the overlay list's own walk.
    void (*drawOverlays)() = nullptr;
    // The scripts' immediate-mode (ImGui) windows: opens their frame before
    // the first script layer / closes it and draws them over everything after
    // the last; null: none.
    void (*beginToolWindows)(CGraphics& graphics, irr::video::IVideoDriver& driver) = nullptr;
    void (*drawToolWindows)(CGraphics& graphics, irr::video::IVideoDriver& driver) = nullptr;
    // Lets go of what the tool windows hold of the device (its textures),
    // before the device goes; null: nothing.
    void (*releaseToolWindows)() = nullptr;
};
DrawingPassHooks& drawingPassHooks();

// The world view the pass uses this frame (the camera's, else the
// fallback), for placing things at world points on the screen.
DrawingView currentDrawingView(const CGraphics& graphics);

// Draws one frame into the driver's current scene (begun by the caller);
// what it draws is listed above.
// The screen flash's colour at a moment: its alpha falls from the base alpha
// to nothing over the flash time; 0 once it has faded (or never had a time).
// Starts a screen flash: the colour (its alpha the flash's start) fading out
// over the time in seconds, from now.
void startScreenFlash(CGraphics& graphics, u32 colour, f32 flashTime);
u32 screenFlashColourAt(u32 colour, u8 baseAlpha, f32 flashTime, u64 startMs, u64 nowMs);

// How much of the star field shows at a time of day (0 midnight, 0.5 noon):
// all of it at midnight, fading to none a quarter of a day away from it.
f32 starFieldVisibility(f32 dayTime);

void runDrawingPass(CGraphics& graphics, irr::video::IVideoDriver& driver);
