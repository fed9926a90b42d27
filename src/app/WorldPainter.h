#pragma once
// What the world's objects draw with on a drawing device: blobs (their
// notices and debug drawing), bots, the physics world and the rules (the
// global message, the player list). The graphics object sets the painter
// for the length of each frame's drawing pass; outside it, and always under
// the null video driver (every dedicated server), there is none and the
// world's drawing does nothing.
#include <string>

#include "app/CoreTypes.h"

class CPlayer;

class CWorldPainter
{
public:
    virtual ~CWorldPainter() = default;

    // The line material: unlit, no depth test, no depth writes, no culling.
    virtual void setLineMaterial() = 0;
    // A straight line between two world points (z 0), in the current
    // material and the frame's world transform.
    virtual void worldLine(Vec2f from, Vec2f to, SColor colour) = 0;
    // The same at a depth z.
    virtual void worldLineAt(Vec2f from, Vec2f to, f32 z, SColor colour) = 0;
    // A world point's screen position (scaled to the working screen size).
    virtual Vec2f toScreen(Vec2f world) = 0;

    // Screen drawing, in screen pixels.
    virtual void fillRect(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) = 0;
    virtual void line(Vec2f from, Vec2f to, SColor colour) = 0;
    // A line with a two-stroke arrow head at its end (45 degrees, 5 pixels).
    virtual void arrowLine(Vec2f from, Vec2f to, SColor colour) = 0;
    // A skin pane tinted with the colour; false (nothing drawn) without a skin.
    virtual bool pane(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) = 0;
    // A text at a point as the scripts' GUI text draws it.
    virtual void guiText(const std::string& utf8, Vec2f at, SColor colour) = 0;
    // A text in a box in a named font ("gui", "intro", "hud", "irrlicht"
    // the built-in one, ...) with the graphics object's text drawing
    // (shadow mode 2: a shadow for bright colours).
    virtual void text(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool hcenter,
                      bool vcenter, const std::string& font, int shadowMode) = 0;
    // A text in a box drawn by the font itself (no shadow, no offset).
    virtual void fontText(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool hcenter,
                          bool vcenter, const std::string& font) = 0;
    // Half the height of a named font's measuring sample (0 without it).
    virtual s32 fontHalfHeight(const std::string& font) = 0;
    // A frame of a texture file for a team, its top-left corner at pos.
    virtual void icon(const std::string& file, s32 frame, Vec2f frameSize, Vec2f pos, f32 scale, s32 team) = 0;

    // The frame's state.
    virtual s32 screenWidth() = 0;
    virtual s32 screenHeight() = 0;
    virtual Vec2f mouseScreen() = 0;
    // The mouse in world pixels of the current input; false without input.
    virtual bool mouseWorld(Vec2f& at) = 0;
    virtual f32 interpolationFactor() = 0;
    // The game screen is shown (not the menus).
    virtual bool inGame() = 0;
    virtual bool playerListShowing() = 0;
    // The text in the player's language.
    virtual std::string translate(const std::string& text) = 0;
    // The joined server's data differ from the standard data (or console
    // code ran), and its contact text for script errors.
    virtual bool modded() = 0;
    virtual std::string contactInfo() = 0;
    // The server this client joined (both empty when it joined none).
    virtual void joinedServer(std::string& name, std::string& address) = 0;
    // The security settings grant the player the admin colour.
    virtual bool adminColour(CPlayer& player) = 0;
};

// A ring of chords in world pixels around a centre: `points` steps of 2 pi /
// points, one chord a step, or one every two steps when `stride` is 2 (chord
// from angle k * step to (k + stride) * step, k = 0, stride, 2 * stride, ...).
void drawWorldRing(CWorldPainter& draw, Vec2f centre, f32 radius, int points, int stride, SColor colour);

// The painter of the frame being drawn, else null.
CWorldPainter* getWorldPainter();
void setWorldPainter(CWorldPainter* painter);
