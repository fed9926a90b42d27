// The overlays' drawing: the window list (menu backdrop, automatic join,
// scoreboard, dimming backdrop, GUI elements, windows) and the screen texts
// (build and frame rate, help hint, network indicators); the frame's overlay
// pass and the debug painter on the video driver.
#include <ITexture.h>
#include <IVideoDriver.h>

#include "gfx/GuiHeaders.h"
#include <IGUIFont.h>

#include <cmath>
#include <string>

#include "app/ApplicationState.h"
#include "app/DebugDraw.h"
#include "app/Overlay.h"
#include "app/ProcessRole.h"
#include "app/TextUtils.h"
#include "app/TaskScheduler.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/render2d/Render2D.h"
#include "net/session/Net.h"

namespace {

// Submits one textured rectangle to the 2D renderer in plain white, so the picture keeps its own
// colours. Callers that need it under later direct driver drawing must render the screen queue
// first, as CWindowListOverlay::draw does.
void drawWholeTexture(irr::video::ITexture* texture, const core::rect<s32>& destination,
                      const core::rect<s32>& source, u8 flag)
{
    render2d::Quad quad(texture);
    quad.setDestination(destination);
    quad.setSource(source);
    quad.setColour(SColor(0xffffffff));
    render2d::submitScreenQuad(quad, flag);
}

// The source rectangle for a texture shown uncut, in the pixels of the picture as it was loaded.
core::rect<s32> wholeOf(irr::video::ITexture* texture)
{
    const core::dimension2d<u32> size = texture->getOriginalSize();
    return core::rect<s32>(0, 0, s32(size.Width), s32(size.Height));
}

// The debug drawing of the engine (entity labels, time graphs) on the video
// driver, in the GUI font (the built-in one when none is loaded).
class CDriverDebugPainter : public CDebugPainter
{
public:
    // Like the painter's other methods, asks for the drawing driver on each call and draws nothing
    // without one, so no driver pointer is kept between frames.
    void fillRect(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) override
    {
        if (irr::video::IVideoDriver* drawing = render2d::drawingDriver())
            drawing->draw2DRectangle(colour, core::rect<s32>(x1, y1, x2, y2));
    }
    // `centred` applies to both directions: the text is either in the middle of the rectangle or
    // at its upper left corner.
    void drawText(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool centred) override
    {
        CGraphics* graphics = getGraphics();
        if (!graphics || !render2d::drawingDriver())
            return;
        irr::gui::IGUIFont* font = graphics->fonts[CGraphics::GuiFont];
        if (!font)
            font = graphics->getFont("irrlicht");
        if (font)
            font->draw(text, core::rect<s32>(x1, y1, x2, y2), colour, centred, centred);
    }
    void drawLine(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) override
    {
        if (irr::video::IVideoDriver* drawing = render2d::drawingDriver())
            drawing->draw2DLine(core::vector2di(x1, y1), core::vector2di(x2, y2), colour);
    }
};

// One painter serves the whole process. CGraphics::drawOverlays installs it and
// releaseDriverDebugPainter takes it away by comparing this address.
CDriverDebugPainter g_driverPainter;

} // namespace

// Compares the two aspects and cuts away the surplus evenly on both sides. A 512x512 texture on a
// 1024x512 screen has aspects 1 and 2, so half the height is kept: rows 128 to 384 at full width.
// A 1000x500 texture on a square screen keeps columns 250 to 750 at full height.
core::rect<s32> backdropSource(core::dimension2d<u32> texSize, core::dimension2d<u32> screenSize)
{
    const f32 tw = f32(texSize.Width), th = f32(texSize.Height);
    // A zero in either size would make the divisions below meaningless, so the whole picture is
    // returned.
    if (th <= 0 || tw <= 0 || screenSize.Height == 0 || screenSize.Width == 0)
        return core::rect<s32>(0, 0, s32(texSize.Width), s32(texSize.Height));
    const f32 ta = tw / th;
    const f32 sa = f32(screenSize.Width) / f32(screenSize.Height);
    if (std::fabs(ta - sa) <= 0.02f)
        return core::rect<s32>(0, 0, s32(texSize.Width), s32(texSize.Height));
    if (sa > ta)
        return core::rect<s32>(0, s32(th / 2 - (ta / sa) * th / 2), s32(texSize.Width), s32((ta / sa) * th / 2 + th / 2));
    return core::rect<s32>(s32(tw / 2 - (sa / ta) * tw / 2), 0, s32((sa / ta) * tw / 2 + tw / 2), s32(texSize.Height));
}

// Each indicator runs through the same 40-tick cycle with its own head start. Indicator 0 shows in
// ticks 0 to 19, indicator 1 goes dark at tick 16 and returns at 36, and indicator 2 goes dark at
// 11 and returns at 31.
bool indicatorVisible(int which, u64 tick)
{
    static const u64 offsets[3] = {0, 4, 9};
    return (tick + offsets[which % 3]) % 40 <= 19;
}

// Draws from back to front: the menu's title picture or the game's scoreboard, the dimming, the
// GUI environment, the listed windows and last the menu's current window. Game state 1 takes the
// menu branch and state 0 the game's. Each service is tested before its call, because unset ones
// are allowed.
void CWindowListOverlay::draw()
{
    CGraphics* graphics = getGraphics();
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (!graphics || !drawing)
        return;
    GraphicsServices& services = graphicsServices();
    const s32 W = graphics->getScreenWidth(), H = graphics->getScreenHeight();
    if (graphics->gameState == 1) {
        if (titleBackground)
            drawWholeTexture(titleBackground, core::rect<s32>(0, 0, W, H),
                             backdropSource(titleBackground->getSize(), core::dimension2d<u32>(u32(W), u32(H))), 0);
        if (title) {
            const core::dimension2d<u32> size = title->getOriginalSize();
            const s32 tw = s32(size.Width), th = s32(size.Height);
            // The title is drawn 2 * tw wide, so half of that is tw and this centres it: with W =
            // 800 and tw = 200 it spans 200 to 600.
            const s32 left = W / 2 - tw;
            drawWholeTexture(title, core::rect<s32>(left, 8, 2 * tw + left, 2 * th + 8), wholeOf(title), 1);
        }
        // The backdrop lies under what the driver draws next.
        render2d::render(render2d::screenQueue, true);
        const bool menuOpen = services.isMenuOpen && services.isMenuOpen();
        const u64 tick = getGameTicks();
        // When the step answers true, the GUI elements and windows are not drawn in this frame.
        if (!menuOpen && tick >= 6 && services.autoJoinStep && services.autoJoinStep(tick))
            return;
    } else if (graphics->gameState == 0 && playerListShowing) {
        // The console's state and the world's start are the scoreboard
        // hook's to test (the front end's service).
        if (!(services.renderScoreboardHook && services.renderScoreboardHook()) && services.renderPlayerList)
            services.renderPlayerList();
    }
    if (!windows.empty() && graphics->gameState == 0 && services.isBlockingWindowOpen &&
        services.isBlockingWindowOpen()) {
        // The top byte of the colour is its alpha, 192 of 255, so the game stays faintly visible
        // beneath the grey. It goes straight to the driver, ahead of the help picture queued after
        // it.
        drawing->draw2DRectangle(SColor(0xC0808080), graphics->viewports[0]);
        if (menuHelp && u_showtutorial) {
            const core::dimension2d<u32> size = menuHelp->getOriginalSize();
            // Twice its size in the lower right corner: a 100x50 picture on an 800x600 screen
            // covers (600, 500) to (800, 600).
            drawWholeTexture(menuHelp, core::rect<s32>(W - 2 * s32(size.Width), H - 2 * s32(size.Height), W, H),
                             wholeOf(menuHelp), 1);
            render2d::render(render2d::screenQueue, true);
        }
    }
    if (irr::gui::IGUIEnvironment* environment = graphics->getGUIEnvironment()) {
        // Batching is on just while the environment draws. Text and lines drawn meanwhile see the
        // flag and flush the queue first, which keeps them above the quads submitted before them.
        render2d::batching = true;
        environment->drawAll();
        render2d::batching = false;
    }
    CScreenElement* current = services.currentMenuWindow ? services.currentMenuWindow() : nullptr;
    // Asked again here, as the earlier answer belongs to the menu branch and the drawing since
    // then may have changed it.
    const bool menuOpen = services.isMenuOpen && services.isMenuOpen();
    // A window's draw may change the list: walk a copy, drawing those still listed.
    const core::array<CScreenElement*> listed = windows;
    for (u32 i = 0; i < listed.size(); ++i) {
        // The open menu's current window is passed over here because it is drawn after the loop,
        // on top of the others.
        if (menuOpen && listed[i] == current)
            continue;
        // The search compares pointers only, so a window destroyed by an earlier Draw is skipped
        // without being touched.
        if (windows.linear_search(listed[i]) >= 0)
            listed[i]->Draw();
    }
    if (current)
        current->Draw();
}

// Writes its texts straight through the built-in font, without the 2D renderer's queue. The font
// is null when there is no graphics object, so the one test below covers both.
void CScreenTextOverlay::draw()
{
    CGraphics* graphics = getGraphics();
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    irr::gui::IGUIFont* font = graphics ? graphics->getFont("irrlicht") : nullptr;
    if (!drawing || !font)
        return;
    GraphicsServices& services = graphicsServices();
    const s32 W = graphics->getScreenWidth(), H = graphics->getScreenHeight();
    if (graphics->v_showfps != 0) {
        const u32 build = services.buildNumber ? services.buildNumber() : 0;
        const std::string text = "Build: " + std::to_string(build) + "   FPS: " + std::to_string(drawing->getFPS());
        font->draw(core::stringw(text.c_str()), core::rect<s32>(W - 80, H - 12, W, H), SColor(0xffffffff));
    }
    CApplicationState* app = getApplicationState();
    CWindowListOverlay* windows = graphics->getWindowListOverlay();
    // The hint needs the product's own switch as well as the player's u_showtutorial, which lives
    // in the window list overlay and also governs the controls picture there.
    if (graphics->gameState == 0 && app && app->productInfo.helpHint && windows && windows->u_showtutorial) {
        const std::string key = services.keyName ? services.keyName(graphics->g_tutorialkey) : std::string();
        const std::string text = "[" + key + "] hide help";
        font->draw(core::stringw(text.c_str()), core::rect<s32>(2, H - 10, 100, H), SColor(0xffffffff));
    }
    // One tick drives all the blinking in this draw. The map message shows while tick % 20 is 0 to
    // 10, that is 11 ticks of every 20.
    const u64 tick = getGameTicks();
    // A client waiting for the server's next map names it, blinking.
    if (graphics->gameState == 0 && !processRole().hostsServer && tick % 20 <= 10) {
        const CNet* net = getNet();
        if (net && net->mapLoading && !net->mapLoadingName.empty()) {
            const core::stringw text = fromUtf8("Waiting for next map: " + net->mapLoadingName);
            font->draw(text, core::rect<s32>(0, H / 2 - 10, W, H / 2 + 10), SColor(0xffffffff), true, true);
        }
    }
    // All three indicators share this box; the leading spaces in their texts set the dots side by
    // side.
    const core::rect<s32> box(W - 18, H - 10, W, H);
    struct Indicator
    {
        const wchar_t* text;
        u32 colour;
        // Refers to the service's function instead of copying it. The table lives only for this
        // call, while the services are held elsewhere by reference.
        const std::function<bool()>& shown;
    };
    const Indicator indicators[3] = {{L".", 0xFF05FF05, services.isJoining},
                                     {L"  .", 0xFFFFFF05, services.isHostingWithPeers},
                                     {L"    .", 0xFFFFFFFF, services.isConnectedClient}};
    // An unset service is skipped before it is called, and the blink is tested last, so the
    // service is asked even in a dark phase.
    for (int i = 0; i < 3; ++i)
        if (indicators[i].shown && indicators[i].shown() && indicatorVisible(i, tick))
            font->draw(indicators[i].text, box, SColor(indicators[i].colour), false, true);
}

// The frame's overlay pass: installs the debug painter, has the registered overlays drawn, then
// renders what they left in the screen queue.
void CGraphics::drawOverlays()
{
    // Only a driver that draws: a dedicated server draws and runs nothing of them.
    if (!render2d::drawingDriver())
        return;
    // Set again in each pass. The call after it needs its leading ::, which picks the free
    // function; without it this method would call itself.
    setDebugPainter(&g_driverPainter);
    ::drawOverlays();
    render2d::render(render2d::screenQueue, true);
}

// Clears the painter only if it is the one from this file, so that a painter installed by someone
// else stays.
void releaseDriverDebugPainter()
{
    if (getDebugPainter() == &g_driverPainter)
        setDebugPainter(nullptr);
}
