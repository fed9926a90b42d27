// The world painter on the video driver: what blobs, bots, the physics world
// and the rules draw during the frame's drawing pass.
#include "gfx/WorldPainting.h"

#include <IGUIFont.h>
#include <IVideoDriver.h>
#include <SMaterial.h>

#include <cmath>

#include "app/TextUtils.h"
#include "app/WorldPainter.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GuiDrawing.h"
#include "gfx/render2d/Render2D.h"
#include "net/session/Net.h"
#include "security/Security.h"

namespace {

// Forwards each painter call to CGraphics, the driver or the guidraw helpers, and keeps the
// drawing order between them. render2d collects work in screenQueue while direct driver calls draw
// at once, so a method that draws directly in screen space flushes the queue first, and one that
// draws through guidraw flushes afterwards. Leaving out a flush would let later shapes end up
// beneath earlier ones. Both pointers are null except while a WorldPainting lives, and the drawing
// methods use them unchecked.
class CDriverWorldPainter : public CWorldPainter
{
public:
    CGraphics* graphics = nullptr;
    irr::video::IVideoDriver* driver = nullptr;

    void setLineMaterial() override
    {
        // What was queued for the screen goes first: the material changes.
        render2d::render(render2d::screenQueue, true);
        irr::video::SMaterial material;
        material.Lighting = false;
        // Irrlicht reads ECFN_NEVER as depth test off, not as every pixel rejected, so the lines
        // show over what is already drawn.
        material.ZBuffer = irr::video::ECFN_NEVER;
        material.ZWriteEnable = false;
        material.BackfaceCulling = false;
        driver->setMaterial(material);
    }
    void worldLine(Vec2f from, Vec2f to, SColor colour) override { worldLineAt(from, to, 0.0f, colour); }
    // Draws with whatever material the driver holds, so setLineMaterial() comes before a run of
    // world lines. A NaN or infinite coordinate drops the line silently.
    void worldLineAt(Vec2f from, Vec2f to, f32 z, SColor colour) override
    {
        if (finite(from) && finite(to) && std::isfinite(z))
            driver->draw3DLine(core::vector3df(from.X, from.Y, z), core::vector3df(to.X, to.Y, z), colour);
    }
    Vec2f toScreen(Vec2f world) override
    {
        const core::vector2di p = graphics->getScreenPosFromWorldPos(world);
        return Vec2f(f32(p.X), f32(p.Y));
    }
    void fillRect(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) override
    {
        render2d::render(render2d::screenQueue, true);
        driver->draw2DRectangle(colour, core::rect<s32>(x1, y1, x2, y2));
    }
    void line(Vec2f from, Vec2f to, SColor colour) override
    {
        // Checked before the pixel conversion, as a NaN or infinite float has no defined integer
        // value.
        if (!finite(from) || !finite(to))
            return;
        render2d::render(render2d::screenQueue, true);
        driver->draw2DLine(core::vector2di(guidraw::toPixel(from.X), guidraw::toPixel(from.Y)),
                           core::vector2di(guidraw::toPixel(to.X), guidraw::toPixel(to.Y)), colour);
    }
    // The head is two strokes of about 5 pixels, swept back 45 degrees to either side of the
    // shaft. A NaN in either end spreads into the head as well, so line() drops all three strokes.
    void arrowLine(Vec2f from, Vec2f to, SColor colour) override
    {
        line(from, to, colour);
        const Vec2f d = to - from;
        // The shaft's direction turned by 45 degrees; 0.70710677 is both the sine and cosine of
        // that angle. For a shaft of (10, 0) this gives (7.07, 7.07), which becomes (3.54, 3.54)
        // once scaled to length 5.
        Vec2f h((d.X - d.Y) * 0.70710677f, (d.X + d.Y) * 0.70710677f);
        const f32 length = guidraw::fastLength(h);
        // A shaft of no length keeps h at zero instead of dividing by zero, and the head shrinks
        // to the tip.
        if (length >= 1.1920929e-7f)
            h /= length;
        h *= 5.0f;
        line(to, to - h, colour);
        // (-h.Y, h.X) is the first stroke's offset turned by a right angle: in the example the
        // strokes end at (-3.54, -3.54) and (-3.54, 3.54) from the tip.
        line(to, Vec2f(to.X - h.Y, to.Y + h.X), colour);
    }
    // False means nothing was drawn, because no skin hook is set or it reports no skin; the caller
    // can then paint a background of its own.
    bool pane(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) override
    {
        const GuiDrawingHooks& hooks = guiDrawingHooks();
        if (!hooks.hasSkin || !hooks.hasSkin())
            return false;
        guidraw::drawStyleInColour(GuiSkinStyle::GamePane, core::rect<s32>(x1, y1, x2, y2), colour.color);
        render2d::render(render2d::screenQueue, true);
        return true;
    }
    void guiText(const std::string& utf8, Vec2f at, SColor colour) override
    {
        guidraw::drawTextLine(utf8, at, colour.color, guidraw::LineAlign::Left, 2, false);
        render2d::render(render2d::screenQueue, true);
    }
    void text(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool hcenter, bool vcenter,
              const std::string& font, int shadowMode) override
    {
        irr::gui::IGUIFont* face = fontOf(font);
        // With neither the named font nor the fallback loaded, the text is skipped without
        // touching the queue.
        if (!face)
            return;
        render2d::render(render2d::screenQueue, true);
        core::rect<s32> box(x1, y1, x2, y2);
        graphics->drawText(text, box, colour, hcenter, vcenter, nullptr, face, shadowMode);
    }
    void fontText(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool hcenter,
                  bool vcenter, const std::string& font) override
    {
        if (irr::gui::IGUIFont* face = fontOf(font)) {
            render2d::render(render2d::screenQueue, true);
            // Goes straight to the font, without the shadow mode that text() passes through
            // CGraphics::drawText.
            face->draw(text, core::rect<s32>(x1, y1, x2, y2), colour, hcenter, vcenter);
        }
    }
    // Knows just the names slotOf() maps, and gives 0 for others, even where fontOf() would find a
    // face to draw with.
    s32 fontHalfHeight(const std::string& font) override
    {
        const int slot = slotOf(font);
        return slot < 0 ? 0 : s32(graphics->fontHalfHeights[slot]);
    }
    void icon(const std::string& file, s32 frame, Vec2f frameSize, Vec2f pos, f32 scale, s32 team) override
    {
        guidraw::drawIcon(file, frame, frameSize, pos, scale, scale, team, 0xFFFFFFFF);
        render2d::render(render2d::screenQueue, true);
    }
    s32 screenWidth() override { return graphics->getScreenWidth(); }
    s32 screenHeight() override { return graphics->getScreenHeight(); }
    Vec2f mouseScreen() override
    {
        // Without local controls the position reads as (0, 0), which a caller can't tell from the
        // real corner; mouseWorld() reports that case by its result instead.
        const CControls* controls = CControls::localControls(0);
        return controls ? Vec2f(f32(controls->mouseScreenPos.X), f32(controls->mouseScreenPos.Y)) : Vec2f(0, 0);
    }
    bool mouseWorld(Vec2f& at) override
    {
        const CControls* controls = CControls::localControls(0);
        if (!controls)
            return false;
        // Written only on success; on false the caller's value stays as it was.
        at = controls->mouseWorldPos;
        return true;
    }
    f32 interpolationFactor() override { return graphics->getInterpolationFactor(); }
    bool inGame() override { return graphics->gameState == 0; }
    bool playerListShowing() override
    {
        const CWindowListOverlay* overlay = graphics->getWindowListOverlay();
        return overlay && overlay->playerListShowing;
    }
    std::string translate(const std::string& text) override
    {
        const GuiDrawingHooks& hooks = guiDrawingHooks();
        return hooks.translate ? hooks.translate(text) : text;
    }
    bool modded() override
    {
        const CNet* net = getNet();
        return net && net->isModded;
    }
    std::string contactInfo() override
    {
        const CNet* net = getNet();
        return net ? net->sv_contact_info : std::string();
    }
    void joinedServer(std::string& name, std::string& address) override
    {
        const CNet* net = getNet();
        // Both strings are overwritten even without a net object, so no earlier server's name or
        // address lingers in them.
        name = net ? net->joined_servername : std::string();
        address = net ? net->joined_ip : std::string();
    }
    bool adminColour(CPlayer& player) override
    {
        CSecurity* security = getSecurity();
        return security && security->checkAccess_Feature(&player, "admin_color");
    }

private:
    static bool finite(Vec2f v) { return std::isfinite(v.X) && std::isfinite(v.Y); }
    // Index into CGraphics::fontHalfHeights, or -1 for an unlisted name, which must be tested
    // before indexing.
    static int slotOf(const std::string& font)
    {
        if (font == "gui")
            return CGraphics::GuiFont;
        if (font == "intro")
            return CGraphics::IntroFont;
        if (font == "hud")
            return CGraphics::HudFont;
        return -1;
    }
    // An unknown name falls back to the "irrlicht" font; the result can still be null if that is
    // absent too.
    irr::gui::IGUIFont* fontOf(const std::string& font)
    {
        irr::gui::IGUIFont* face = graphics->getFont(font);
        return face ? face : graphics->getFont("irrlicht");
    }
};

// The single painter that WorldPainting installs. Its pointers are shared state, so one
// WorldPainting at a time may be alive.
CDriverWorldPainter g_worldPainter;

} // namespace

WorldPainting::WorldPainting(CGraphics& graphics, irr::video::IVideoDriver& driver)
{
    // The pointers are filled in before the painter is installed, so whoever fetches it finds it
    // ready to draw.
    g_worldPainter.graphics = &graphics;
    g_worldPainter.driver = &driver;
    previous = getWorldPainter();
    setWorldPainter(&g_worldPainter);
}

WorldPainting::~WorldPainting()
{
    // The reverse order of the constructor: the earlier painter is back in place before the
    // pointers are cleared. The graphics and driver objects are borrowed and not released here.
    setWorldPainter(previous);
    g_worldPainter.graphics = nullptr;
    g_worldPainter.driver = nullptr;
}
