#pragma once
// Immediate drawing for scripts' interfaces (the script namespace GUI): skin
// styled panes and buttons, lines, arrows and curves, icons cut from texture
// frame grids, text and measuring. Every operation draws into the current
// frame and keeps nothing; what it needs and does not find (skin, font,
// texture, icon token) makes it draw nothing.
//
// What lives in higher layers reaches these operations through one hook
// table that the start-up root installs (GuiDrawingHooks): the GUI skin, the
// icon tokens, the translation of texts and the camera's transforms. With a
// hook missing the operation does what it does without it.
#include <cstdint>
#include <string>
#include <vector>

#include <rect.h>

#include "app/CoreTypes.h"
#include "app/Spline.h"

namespace irr::video { class ITexture; }
namespace irr::gui { class IGUIFont; }

// The styles of a skin definition, in the definition's order.
enum class GuiSkinStyle : int
{
    Button,
    ButtonPressed,
    SunkenPane,
    Pane,
    Window,
    ProgressBar,
    ProgressBarFilled,
    Rectangle,
    ToolBar,
    GameButton,
    GameButtonPressed,
    GameButtonHover,
    GamePane,
    GameSunkenPane,
    GameFramedPane,
    GameProgressBar,
    GameRectangle,
    GameWindow,
    Bubble,
    Count
};

// An icon token: texture (may be none), frame size and frame index.
struct GuiIconToken
{
    irr::video::ITexture* texture = nullptr;
    s32 frameWidth = 32;
    s32 frameHeight = 32;
    s32 frame = 14;
};

namespace irr { class IrrlichtDevice; }

struct GuiDrawingHooks
{
    // The skin loader: true when the file was found and the skin installed.
    bool (*loadSkin)(const std::string& path, irr::gui::IGUIFont* font) = nullptr;
    // Draws a style of the current skin over a screen rectangle in the given
    // colour, or in the style's own when `colour` is null; false (nothing
    // drawn) when there is no skin.
    bool (*drawSkinStyle)(GuiSkinStyle style, const irr::core::rect<s32>& rectangle, const u32* colour) = nullptr;
    // The current skin exists.
    bool (*hasSkin)() = nullptr;
    // Lets the current skin go (the device is about to go).
    void (*releaseSkin)() = nullptr;
    // Makes the program's own GUI elements known to a new device's GUI
    // environment; null: the device is going.
    void (*installElements)(irr::IrrlichtDevice* device) = nullptr;
    // The icon token under the name; false when the table has none.
    bool (*findIconToken)(const std::string& name, GuiIconToken& token) = nullptr;
    // Draws a text with the rich-text layout (tokens, wrapping) into the
    // box; without it the text is drawn plainly.
    void (*drawRichText)(irr::gui::IGUIFont* font, const std::string& text, const irr::core::rect<s32>& box,
                         u32 colour, bool hcenter, bool vcenter) = nullptr;
    // The text in the player's language.
    std::string (*translate)(const std::string& text) = nullptr;
    // World point to screen pixel and back (without them: the same point).
    Vec2f (*worldToScreen)(Vec2f world) = nullptr;
    Vec2f (*screenToWorld)(Vec2f screen) = nullptr;
    // The GUI config's colour of popup text (without it: white).
    u32 (*popupTextColour)() = nullptr;
};
void setGuiDrawingHooks(const GuiDrawingHooks& hooks);
const GuiDrawingHooks& guiDrawingHooks();

namespace guidraw {

using ::BuildSplinePoints;
using ::kMaxSplineSteps;

// One textured quad from a source rectangle of the texture to a screen
// rectangle (render2d, screen queue).
void drawTexturedQuad(irr::video::ITexture* texture, const irr::core::rect<s32>& source,
                      const irr::core::rect<s32>& destination, u32 colour);

// Truncation towards zero that saturates: NaN gives 0, values beyond the
// s32 range its ends.
s32 toPixel(f32 value);
// The screen rectangle of two script positions.
irr::core::rect<s32> screenRect(Vec2f upperleft, Vec2f lowerright);

// Length of a vector by one Newton step of the fast inverse square root.
f32 fastLength(Vec2f v);

// Skin styles over screen rectangles (nothing without a skin): in the
// style's own colour, or in the given one instead.
void drawStyle(GuiSkinStyle style, const irr::core::rect<s32>& rectangle);
void drawStyleInColour(GuiSkinStyle style, const irr::core::rect<s32>& rectangle, u32 colour);
// The filled part's right edge of a progress bar (the bar's own when full).
s32 progressFillRight(Vec2f upperleft, Vec2f lowerright, f32 percent);
void drawProgressBar(Vec2f upperleft, Vec2f lowerright, f32 percent);
// One filled rectangle in a colour (render2d, screen queue).
void drawFilledRectangle(const irr::core::rect<s32>& rectangle, u32 colour);

// Lines between world points (each end projected to the screen first), and
// the arrow head at q of the segment p-q.
void drawWorldLine(Vec2f a, Vec2f b, u32 colour);
void drawArrowHead(Vec2f p, Vec2f q, u32 colour);
void drawArrow(Vec2f a, Vec2f b, u32 colour);
void drawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, s32 steps, u32 colour);
void drawSplineArrow(Vec2f a, Vec2f b, u32 colour);
// A circle outline of 20 chords of screen lines.
void drawCircle(Vec2f centre, f32 radius, u32 colour);

// The frame grid: source and destination of frame `frame` of a texture
// `textureWidth` wide; false when the frame width is below 1.
struct IconPlacement
{
    irr::core::rect<s32> source;
    irr::core::rect<s32> destination;
};
bool placeFrame(u32 textureWidth, Vec2f frameDimension, s32 frame, Vec2f pos, f32 scaleX, f32 scaleY,
                IconPlacement& out);
void drawFrame(irr::video::ITexture* texture, Vec2f frameDimension, s32 frame, Vec2f pos, f32 scaleX, f32 scaleY,
               u32 colour);
// Frame of a texture file for a team (nothing when it does not load).
void drawIcon(const std::string& file, s32 frame, Vec2f frameDimension, Vec2f pos, f32 scaleX, f32 scaleY, s32 team,
              u32 colour);
// The whole texture as one frame.
void drawWholeIcon(const std::string& file, Vec2f pos, f32 scale);
void drawIconDirect(const std::string& file, Vec2f pos, Vec2f framePos, Vec2f frameDimension, f32 scale, s32 team,
                    u32 colour);
// The token under the name, or the fallback token.
GuiIconToken iconToken(const std::string& name);
bool hasIconName(const std::string& name);
void drawIconByName(const std::string& name, Vec2f pos, f32 scale);
void drawIconByNameForTeam(const std::string& name, Vec2f pos, f32 scaleX, f32 scaleY, s32 team, u32 colour);

// Text. shadowMode: 1 always a shadow, 2 only for bright colours.
enum class LineAlign
{
    Left,           // box as wide as the screen from pos
    CentredBoth,    // centred on pos
    CentredAcross,  // centred horizontally, top at pos
};
// The most of a text that is laid out, drawn or measured (a screen holds far
// less): a longer one is cut there, on a whole UTF-8 character, so that a
// script's text of any length costs a bounded amount of work a frame.
constexpr size_t kMaxDrawnTextBytes = 32 * 1024;
void drawTextLine(const std::string& text, Vec2f pos, u32 colour, LineAlign align, int shadowMode, bool translated);
void drawTextBox(const std::string& text, Vec2f upperleft, Vec2f lowerright, u32 colour, bool hcenter, bool vcenter,
                 bool backgroundPane, int shadowMode, bool translated);
// (-1, -1) without a font / a texture.
Vec2f textDimensions(const std::string& text);
Vec2f iconDimensions(const std::string& name);
Vec2f imageDimensions(const std::string& file);
void setFont(const std::string& name);
const std::string& currentFontName();
// The skin loader with the menu font, or with the font of a name.
bool loadSkin(const std::string& path);
bool loadSkin(const std::string& path, const std::string& fontName);

} // namespace guidraw
