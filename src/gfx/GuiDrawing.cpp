/*
 * Turns scripts' drawing requests into quads on the render2d screen queue, calls to the GUI skin
 * and text output. Float positions pass through toPixel before they become rectangles or line
 * ends, so out-of-range values and NaN still give a valid s32. World lines go through toScreen and
 * submitScreenLine to submitUntexturedQuad; icon functions find a texture, work out a source and a
 * destination rectangle and finish in submitQuad. Two things last between calls: the hook table,
 * which must be installed before skins, tokens, translation or camera transforms take effect, and
 * the current font name, which text functions look up on each call.
 */
#include "gfx/GuiDrawing.h"

#include <ITexture.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/Profiler.h"
#include "app/TextUtils.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/GuiText.h"

namespace {
GuiDrawingHooks hooks;
// Set by setFont and kept across frames, so one caller's choice holds for later text calls until
// another name is set.
std::string fontName;

constexpr const char* kFallbackIconTexture = "/GUI/InteractionIcons.png";
constexpr u32 kWhite = 0xFFFFFFFF;

// Saturates an integer worked out in 64 bits to s32.
s32 clampToS32(int64_t v)
{
    // The clamp has to come before the cast: narrowing first would wrap a large value into an
    // unrelated small or negative one.
    return s32(std::clamp<int64_t>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

Vec2f toScreen(Vec2f world) { return hooks.worldToScreen ? hooks.worldToScreen(world) : world; }

// One untextured quad of screen pixels (its corners in the order of the quad
// indices), queued for the screen.
void submitUntexturedQuad(irr::video::S3DVertex (&vertices)[4])
{
    render2d::DrawItem item;
    item.key.renderStyle = 10;
    // Without depth test and depth write, the quad is neither hidden by the scene's depth nor
    // leaves depth behind that could hide later drawing.
    item.key.depthTest = false;
    item.key.depthWrite = false;
    item.vertices = vertices;
    item.vertexCount = 4;
    item.indices = render2d::kQuadIndices;
    item.primitiveCount = 2;
    item.flag = 1;
    render2d::submit(render2d::screenQueue, item);
}

// One line between two screen pixels: a submission to the screen queue, as
// a quad one pixel wide along the segment (every driver fills triangles; not
// every one draws line lists).
void submitScreenLine(Vec2f a, Vec2f b, u32 colour)
{
    // Snapping to whole pixels and adding a half puts each end at a pixel's centre, so the
    // half-pixel growth below lands on pixel edges for horizontal and vertical lines.
    const Vec2f p(f32(guidraw::toPixel(a.X)) + 0.5f, f32(guidraw::toPixel(a.Y)) + 0.5f);
    const Vec2f q(f32(guidraw::toPixel(b.X)) + 0.5f, f32(guidraw::toPixel(b.Y)) + 0.5f);
    Vec2f d = q - p;
    // Squares are summed in f64, because saturated pixel positions can lie about 2^32 apart.
    const f64 length = std::sqrt(f64(d.X) * d.X + f64(d.Y) * d.Y);
    // Along the segment half a pixel past each end, and half a pixel to each side.
    d = length > 0 && std::isfinite(length) ? Vec2f(f32(d.X / length), f32(d.Y / length)) : Vec2f(1, 0);
    // For a line from (10,10) to (20,10), along is (0.5,0) and side is (0,0.5), so the quad spans
    // (10,10) to (21,11): both end pixels are covered, one pixel high. When both ends fall on one
    // pixel the direction defaults to (1,0) and the quad is a single pixel.
    const Vec2f along = d * 0.5f, side(-d.Y * 0.5f, d.X * 0.5f);
    const Vec2f corners[4] = {p - along - side, q + along - side, p - along + side, q + along + side};
    irr::video::S3DVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = irr::video::S3DVertex(corners[i].X, corners[i].Y, 0, 0, 0, -1, irr::video::SColor(colour), 0, 0);
    submitUntexturedQuad(vertices);
}

void submitQuad(irr::video::ITexture* texture, const irr::core::rect<s32>& source,
                const irr::core::rect<s32>& destination, u32 colour)
{
    render2d::Quad quad(texture);
    quad.setDestination(destination);
    quad.setSource(source);
    quad.setColour(irr::video::SColor(colour));
    render2d::submitScreenQuad(quad);
}

core::stringw wideText(const std::string& text, bool translated)
{
    // With no translate hook a translated text falls through and is drawn in its own words.
    if (translated && hooks.translate)
        return fromUtf8(hooks.translate(text));
    return fromUtf8(text);
}
// The text as drawn: at most guidraw::kMaxDrawnTextBytes of it (the copy
// made only for a longer one).
const std::string& drawnText(const std::string& text, std::string& clipped)
{
    // The result refers either to the caller's text or to its clipped buffer, so both must outlive
    // the use of the returned reference.
    if (text.size() <= guidraw::kMaxDrawnTextBytes)
        return text;
    clipped.assign(text, 0, wholeCharactersWithin(text, guidraw::kMaxDrawnTextBytes));
    return clipped;
}
} // namespace

void guidraw::drawTexturedQuad(irr::video::ITexture* texture, const irr::core::rect<s32>& source,
                               const irr::core::rect<s32>& destination, u32 colour)
{
    if (texture)
        submitQuad(texture, source, destination, colour);
}

// The whole table is replaced, not merged: a hook left null in the new table is gone even if the
// previous one had it.
void setGuiDrawingHooks(const GuiDrawingHooks& installed) { hooks = installed; }
const GuiDrawingHooks& guiDrawingHooks() { return hooks; }

namespace guidraw {

s32 toPixel(f32 value)
{
    // NaN must be caught first. It fails both range comparisons below and would reach the cast,
    // where converting it to an integer is undefined behaviour.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483520.0f) // the largest f32 below 2^31
        return std::numeric_limits<s32>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<s32>::min();
    return s32(value);
}

irr::core::rect<s32> screenRect(Vec2f ul, Vec2f lr)
{
    return irr::core::rect<s32>(toPixel(ul.X), toPixel(ul.Y), toPixel(lr.X), toPixel(lr.Y));
}

f32 fastLength(Vec2f v)
{
    // The integer step guesses 1/sqrt(s) from the float's bits, one Newton step refines it, and
    // multiplying by s turns it into sqrt(s), within about 0.2 percent. A zero vector gives
    // exactly 0, since s is a factor of the result. The memcpy calls read the bits without
    // breaking the aliasing rules.
    const f32 s = v.X * v.X + v.Y * v.Y;
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    f32 y;
    std::memcpy(&y, &bits, sizeof y);
    return s * y * (1.5f - 0.5f * s * y * y);
}

void drawStyle(GuiSkinStyle style, const irr::core::rect<s32>& rectangle)
{
    // A null colour asks the hook for the style's own colour; drawStyleInColour passes the address
    // of its argument instead.
    if (hooks.drawSkinStyle)
        hooks.drawSkinStyle(style, rectangle, nullptr);
}

void drawStyleInColour(GuiSkinStyle style, const irr::core::rect<s32>& rectangle, u32 colour)
{
    if (hooks.drawSkinStyle)
        hooks.drawSkinStyle(style, rectangle, &colour);
}

s32 progressFillRight(Vec2f ul, Vec2f lr, f32 percent)
{
    // percent is a fraction, capped at 1, and the fill is at least 10 pixels wide. For a bar from
    // X 100 to 300, 0.5 gives 200, while 0.02 would give 4 pixels and is raised to 110.
    return toPixel(ul.X + std::max(10.0f, std::min(1.0f, percent) * (lr.X - ul.X)));
}

void drawProgressBar(Vec2f ul, Vec2f lr, f32 percent)
{
    // A white game rectangle, and a game button over the filled part.
    drawStyleInColour(GuiSkinStyle::GameRectangle, screenRect(ul, lr), kWhite);
    // At 0.01 or less no fill is drawn, since the 10-pixel minimum would otherwise make an empty
    // bar look started.
    if (percent > 0.01f && hooks.hasSkin && hooks.hasSkin())
        drawStyle(GuiSkinStyle::GameButton,
                  irr::core::rect<s32>(toPixel(ul.X), toPixel(ul.Y), progressFillRight(ul, lr, percent), toPixel(lr.Y)));
}

void drawFilledRectangle(const irr::core::rect<s32>& r, u32 colour)
{
    irr::video::S3DVertex vertices[4];
    const f32 x0 = f32(r.UpperLeftCorner.X), y0 = f32(r.UpperLeftCorner.Y);
    const f32 x1 = f32(r.LowerRightCorner.X), y1 = f32(r.LowerRightCorner.Y);
    // Upper left, upper right, lower left, lower right: the shared quad indices expect this order,
    // and submitScreenLine builds its corners the same way.
    const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; ++i)
        vertices[i] = irr::video::S3DVertex(corners[i][0], corners[i][1], 0, 0, 0, -1, irr::video::SColor(colour), 0, 0);
    submitUntexturedQuad(vertices);
}

void drawWorldLine(Vec2f a, Vec2f b, u32 colour) { submitScreenLine(toScreen(a), toScreen(b), colour); }

void drawArrowHead(Vec2f p, Vec2f q, u32 colour)
{
    const Vec2f d = q - p;
    // Rotates the direction by 45 degrees; 0.70710677 is both the sine and the cosine. From (0,0)
    // to (10,0), h becomes about (3.54,3.54) after scaling, and the two strokes run from (10,0) to
    // (6.46,-3.54) and (6.46,3.54).
    Vec2f h((d.X - d.Y) * 0.70710677f, (d.X + d.Y) * 0.70710677f);
    const f32 length = fastLength(h);
    // When p and q coincide h is zero and must not be divided; both strokes then shrink to a dot
    // at q.
    if (length >= 1.1920929e-7f)
        h /= length;
    // The strokes are 5 world units long, so their size on screen follows the camera's transform.
    h *= 5.0f;
    drawWorldLine(q, q - h, colour);
    drawWorldLine(q, Vec2f(q.X - h.Y, q.Y + h.X), colour);
}

void drawArrow(Vec2f a, Vec2f b, u32 colour)
{
    drawWorldLine(a, b, colour);
    drawArrowHead(a, b, colour);
}

void drawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, s32 steps, u32 colour)
{
    if (steps < 2)
        return;
    std::vector<Vec2f> points;
    // The handles go between the end points in the control list. The step count comes from a
    // script, so it is capped to bound the work of one call.
    BuildSplinePoints({a, h1, h2, b}, std::min(steps, kMaxSplineSteps), points);
    for (size_t i = 1; i < points.size(); ++i)
        drawWorldLine(points[i - 1], points[i], colour);
}

void drawSplineArrow(Vec2f a, Vec2f b, u32 colour)
{
    const f32 l = fastLength(a - b);
    std::vector<Vec2f> points;
    // Both handles shift towards smaller Y in proportion to the distance. At a distance of 150 the
    // first lies 60 from a, and the second lies 10 across and 25 in Y from b, so the curve bows
    // and then drops into b.
    BuildSplinePoints({a, Vec2f(a.X, a.Y - l / 2.5f), Vec2f(b.X + l / 15.0f, b.Y - l / 6.0f), b}, 24, points);
    // The loop stops before the last segment, which is drawn below together with the head. The
    // fixed indices 22 and 23 rely on the 24 points asked for above, so change them together.
    for (size_t i = 1; i + 1 < points.size(); ++i)
        drawWorldLine(points[i - 1], points[i], colour);
    drawWorldLine(points[22], points[23], colour);
    drawArrowHead(points[22], points[23], colour);
}

void drawCircle(Vec2f centre, f32 radius, u32 colour)
{
    constexpr int kChords = 20;
    constexpr f32 kStep = 2.0f * 3.14159265f / kChords;
    // Centre and radius are screen pixels already, so toScreen is not applied. The outline starts
    // at angle 0 and moves 18 degrees per chord; the twentieth returns to the start and closes it.
    Vec2f previous(centre.X + radius, centre.Y);
    for (int i = 1; i <= kChords; ++i) {
        const Vec2f next(centre.X + radius * std::cos(kStep * f32(i)), centre.Y + radius * std::sin(kStep * f32(i)));
        submitScreenLine(previous, next, colour);
        previous = next;
    }
}

bool placeFrame(u32 textureWidth, Vec2f dim, s32 frame, Vec2f pos, f32 sx, f32 sy, IconPlacement& out)
{
    const s32 width = s32(std::min<u32>(textureWidth, u32(std::numeric_limits<s32>::max())));
    // Capping the frame at the texture's width keeps perRow at 1 or more, and the check below
    // keeps a zero or negative width out of the division.
    const s32 fw = std::min(width, toPixel(dim.X));
    const s32 fh = toPixel(dim.Y);
    if (fw < 1)
        return false;
    const s32 perRow = width / fw;
    const s32 col = frame % perRow;
    const s32 row = toPixel(std::floor(f32(frame) / f32(perRow)));
    // A 256-wide texture with 32x32 frames has 8 per row, so frame 14 is column 6, row 1, with
    // source (192,32) to (224,64). The products are made in 64 bits because a script's frame index
    // and size can exceed s32.
    const int64_t x0 = int64_t(col) * fw, y0 = int64_t(row) * fh;
    out.source = irr::core::rect<s32>(clampToS32(x0), clampToS32(y0), clampToS32(x0 + fw), clampToS32(y0 + fh));
    const s32 px = toPixel(pos.X), py = toPixel(pos.Y);
    // Scale 1 draws each texture pixel two screen pixels wide: a 32-pixel frame at X 100 ends at
    // 164. A scale of 0.5 gives the texture's own size.
    out.destination = irr::core::rect<s32>(px, py, toPixel(f32(fw) * 2.0f * sx + f32(px)),
                                           toPixel(f32(fh) * 2.0f * sy + f32(py)));
    return true;
}

void drawFrame(irr::video::ITexture* texture, Vec2f dim, s32 frame, Vec2f pos, f32 sx, f32 sy, u32 colour)
{
    if (!texture)
        return;
    IconPlacement placement;
    // The original size is that of the image as loaded; a driver may store the texture at another
    // size, which would shift the grid.
    if (placeFrame(texture->getOriginalSize().Width, dim, frame, pos, sx, sy, placement))
        submitQuad(texture, placement.source, placement.destination, colour);
}

void drawIcon(const std::string& file, s32 frame, Vec2f dim, Vec2f pos, f32 sx, f32 sy, s32 team, u32 colour)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return;
    drawFrame(graphics->getTextureForTeam(file.c_str(), team, 1), dim, frame, pos, sx, sy, colour);
}

void drawWholeIcon(const std::string& file, Vec2f pos, f32 scale)
{
    CGraphics* graphics = getGraphics();
    irr::video::ITexture* plain = graphics ? graphics->LoadTexture(file.c_str(), 0) : nullptr;
    if (!plain)
        return;
    // The untinted texture is loaded only for its size. Passing that size as the frame size makes
    // frame 0 the whole image.
    const irr::core::dimension2d<u32> size = plain->getOriginalSize();
    drawIcon(file, 0, Vec2f(f32(size.Width), f32(size.Height)), pos, scale, scale, 0, kWhite);
}

void drawIconDirect(const std::string& file, Vec2f pos, Vec2f fp, Vec2f fd, f32 scale, s32 team, u32 colour)
{
    CGraphics* graphics = getGraphics();
    irr::video::ITexture* texture = graphics ? graphics->getTextureForTeam(file.c_str(), team, 1) : nullptr;
    if (!texture)
        return;
    const irr::core::rect<s32> source(toPixel(fp.X), toPixel(fp.Y), toPixel(fp.X + fd.X), toPixel(fp.Y + fd.Y));
    // The size comes from the truncated edges, so the destination matches the pixels really cut
    // out. It is taken in 64 bits since saturated edges can lie further apart than s32 holds.
    const int64_t sw = int64_t(source.LowerRightCorner.X) - source.UpperLeftCorner.X;
    const int64_t sh = int64_t(source.LowerRightCorner.Y) - source.UpperLeftCorner.Y;
    const s32 px = toPixel(pos.X), py = toPixel(pos.Y);
    const irr::core::rect<s32> destination(px, py, toPixel(f32(sw) * 2.0f * scale + f32(px)),
                                           toPixel(f32(sh) * 2.0f * scale + f32(py)));
    submitQuad(texture, source, destination, colour);
}

GuiIconToken iconToken(const std::string& name)
{
    GuiIconToken token;
    if (hooks.findIconToken && hooks.findIconToken(name, token))
        return token;
    // A failed lookup may have written to the token, so it is reset to the default 32x32 frame 14
    // before the fallback texture is filled in.
    token = GuiIconToken();
    if (CGraphics* graphics = getGraphics())
        token.texture = graphics->LoadTexture(kFallbackIconTexture, 0);
    return token;
}

bool hasIconName(const std::string& name)
{
    GuiIconToken token;
    // The fallback icon does not count: a name can be drawable through iconToken and still give
    // false here.
    return hooks.findIconToken && hooks.findIconToken(name, token);
}

void drawIconByName(const std::string& name, Vec2f pos, f32 scale)
{
    const GuiIconToken token = iconToken(name);
    drawFrame(token.texture, Vec2f(f32(token.frameWidth), f32(token.frameHeight)), token.frame, pos, scale, scale,
              kWhite);
}

void drawIconByNameForTeam(const std::string& name, Vec2f pos, f32 sx, f32 sy, s32 team, u32 colour)
{
    const GuiIconToken token = iconToken(name);
    if (!token.texture)
        return;
    irr::video::ITexture* texture = token.texture;
    if (CGraphics* graphics = getGraphics()) {
        // The token's own file path is used to ask for the team's version of the same image; if
        // none comes back, the token's texture is drawn as it is.
        const irr::io::path& path = token.texture->getName().getPath();
        if (irr::video::ITexture* team_texture = graphics->getTextureForTeam(path.c_str(), team, 1))
            texture = team_texture;
    }
    drawFrame(texture, Vec2f(f32(token.frameWidth), f32(token.frameHeight)), token.frame, pos, sx, sy, colour);
}

void drawTextLine(const std::string& whole, Vec2f pos, u32 colour, LineAlign align, int shadowMode, bool translated)
{
    CProfileScope scope("<drawtext>");
    std::string clipped;
    // The cut happens before translation, so the limit applies to the text passed in and not to
    // its translation.
    const std::string& text = drawnText(whole, clipped);
    irr::gui::IGUIFont* font = guitext::fontFor(fontName);
    if (!font)
        return;
    const s32 px = toPixel(pos.X), py = toPixel(pos.Y);
    // The box starts as a single point. The centred forms keep it and centre around it; only the
    // left-aligned form widens it.
    irr::core::rect<s32> box(px, py, px, py);
    if (align == LineAlign::Left) {
        CGraphics* graphics = getGraphics();
        const f32 width = graphics ? f32(graphics->getScreenWidth()) : 0.0f;
        box.LowerRightCorner.X = toPixel(pos.X + width);
        box.LowerRightCorner.Y = toPixel(pos.Y + f32(guitext::guiFontHalfHeight()));
    }
    // The plain left-aligned line is rich text too (wrapping at the screen's
    // width); a centred line has no width to wrap at and stays plain.
    if (align == LineAlign::Left && shadowMode == 2 && hooks.drawRichText) {
        hooks.drawRichText(font, translated && hooks.translate ? hooks.translate(text) : text, box, colour, false,
                           false);
        return;
    }
    guitext::draw(font, wideText(text, translated), box, colour, align != LineAlign::Left,
                  align == LineAlign::CentredBoth, shadowMode, nullptr);
}

void drawTextBox(const std::string& whole, Vec2f ul, Vec2f lr, u32 colour, bool hcenter, bool vcenter,
                 bool backgroundPane, int shadowMode, bool translated)
{
    CProfileScope scope("<drawtext>");
    std::string clipped;
    const std::string& text = drawnText(whole, clipped);
    const irr::core::rect<s32> box = screenRect(ul, lr);
    // The pane goes first so that the text lies over it, and it is drawn even when no font is
    // found.
    if (backgroundPane)
        drawStyle(GuiSkinStyle::GamePane, box);
    irr::gui::IGUIFont* font = guitext::fontFor(fontName);
    if (!font)
        return;
    // The plain DrawText forms lay their text out as rich text (tokens and
    // wrapping at the box's width).
    if (shadowMode == 2 && hooks.drawRichText) {
        hooks.drawRichText(font, translated && hooks.translate ? hooks.translate(text) : text, box, colour, hcenter,
                           vcenter);
        return;
    }
    // Only this plain path hands over the box as a clip rectangle as well; drawTextLine passes
    // none.
    guitext::draw(font, wideText(text, translated), box, colour, hcenter, vcenter, shadowMode, &box);
}

Vec2f textDimensions(const std::string& whole)
{
    CProfileScope scope("<calculatetextdimensions>");
    std::string clipped;
    const std::string& text = drawnText(whole, clipped);
    irr::gui::IGUIFont* font = guitext::fontFor(fontName);
    if (!font)
        return Vec2f(-1, -1);
    // The text is measured as passed in, without translation or the rich-text hook, so a
    // translated drawing can have another size.
    const irr::core::dimension2d<u32> size = guitext::measure(font, fromUtf8(text));
    return Vec2f(f32(size.Width), f32(size.Height));
}

Vec2f iconDimensions(const std::string& name)
{
    GuiIconToken token;
    if (hooks.findIconToken && hooks.findIconToken(name, token))
        return Vec2f(f32(token.frameWidth), f32(token.frameHeight));
    // The same size as the default token's frame, which is what iconToken falls back to for an
    // unknown name.
    return Vec2f(32, 32);
}

Vec2f imageDimensions(const std::string& file)
{
    CGraphics* graphics = getGraphics();
    irr::video::ITexture* texture = graphics ? graphics->LoadTexture(file.c_str(), 0) : nullptr;
    if (!texture)
        return Vec2f(-1, -1);
    const irr::core::dimension2d<u32> size = texture->getOriginalSize();
    return Vec2f(f32(size.Width), f32(size.Height));
}

void setFont(const std::string& name) { fontName = name; }
const std::string& currentFontName() { return fontName; }

bool loadSkin(const std::string& path) { return hooks.loadSkin && hooks.loadSkin(path, guitext::menuFont()); }
bool loadSkin(const std::string& path, const std::string& font)
{
    // The named font is only handed to the skin; the current font for text drawing stays as
    // setFont left it.
    return hooks.loadSkin && hooks.loadSkin(path, guitext::fontFor(font));
}

} // namespace guidraw
