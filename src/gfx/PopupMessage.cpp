/*
 * Builds notices, slides them in, ages them and closes them. showPopupMessage makes one and hands
 * it to the window list. The constructor measures and wraps the text once, and Draw reuses that
 * result. Update passes the mouse state to OnMouse, which advances ticks; that one counter drives
 * both the slide and the closing. The global list holds plain pointers and owns nothing: a popup
 * joins it in the constructor and leaves it in the destructor.
 */
#include "gfx/PopupMessage.h"

#include <IGUIFont.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <cmath>

#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gfx/RenderScriptSupport.h"
#include "gfx/WordWrap.h"
#include "gfx/render2d/Render2D.h"

namespace {

// Every live popup; sorted by address only for a removal's lookup.
core::array<CPopupMessage*>& popupList()
{
    static core::array<CPopupMessage*> list;
    return list;
}

constexpr s32 kFrameMargin = 22;
constexpr s32 kBreakExtra = 12;
constexpr u32 kDimColour = 0x7F141414;

u32 textColour()
{
    const GuiDrawingHooks& hooks = guiDrawingHooks();
    return hooks.popupTextColour ? hooks.popupTextColour() : 0xFFFFFFFFu;
}

irr::gui::IGUIFont* guiFont(const CGraphics* graphics)
{
    return graphics ? graphics->getFont("gui") : nullptr;
}

} // namespace

CPopupMessage::CPopupMessage(const wchar_t* text_, bool modal_)
{
    CGraphics* graphics = getGraphics();
    if (!graphics || graphics->v_driver == 0 || !render2d::drawingDriver())
        return;
    popupList().push_back(this);
    text = text_ ? text_ : L"";
    modal = modal_;
    ticks = 0;
    irr::gui::IGUIFont* font = guiFont(graphics);
    if (font) {
        const core::dimension2d<u32> size = font->getDimension(text.c_str());
        // The font reports unsigned sizes; capping them first keeps the cast from turning a huge
        // one negative.
        width = s32(std::min<u32>(size.Width, 0x7FFFFFFF));
        height = s32(std::min<u32>(size.Height, 0x7FFFFFFF));
    }
    const f32 widest = f32(graphics->getScreenWidth()) / 1.5f;
    if (f32(width) > widest)
        width = s32(widest);
    halfLineHeight = s32(graphics->guiFontHalfHeight());
    lines.clear();
    // On a screen 1200 wide a long text is capped at 800 and wrapped at 812. Without a font, or
    // with fewer than two characters, lines stays empty and Draw stops after the frame.
    if (font && text.size() >= 2)
        wrapWords(text, width + kBreakExtra,
                  [font](const core::stringw& t) { return s32(font->getDimension(t.c_str()).Width); }, lines);
}

CPopupMessage::~CPopupMessage()
{
    core::array<CPopupMessage*>& list = popupList();
    list.sort();
    const s32 at = list.binary_search(this);
    if (at >= 0)
        list.erase(u32(at));
}

bool CPopupMessage::isListed() const
{
    return popupList().linear_search(const_cast<CPopupMessage*>(this)) >= 0;
}

bool CPopupMessage::Update()
{
    CGraphics* graphics = getGraphics();
    if (graphics)
        OnMouse(graphics->cursorPosition.X, graphics->cursorPosition.Y, graphics->mouseLeft, graphics->mouseRight);
    return true;
}

bool CPopupMessage::OnMouse(s32, s32, bool primary, bool secondary)
{
    // t is the count before this call, so calls 1 to 90 ignore clicks, and call 241 closes either
    // kind without one.
    const s32 t = ticks;
    if (ticks < 0x7FFFFFFF)
        ++ticks;
    if (t < kClickTicks)
        return false;
    if (t >= kCloseTicks)
        closed = true;
    else if ((primary || secondary) && (t >= kModalClickTicks || !modal))
        closed = true;
    return false;
}

void CPopupMessage::Draw()
{
    CGraphics* graphics = getGraphics();
    irr::video::IVideoDriver* driver = render2d::drawingDriver();
    if (!graphics || !driver || graphics->gameState > 3)
        return;
    const s32 W = graphics->getScreenWidth(), H = graphics->getScreenHeight();
    // What earlier windows queued lies under the popup.
    render2d::render(render2d::screenQueue, true);
    if (modal)
        driver->draw2DRectangle(SColor(kDimColour), core::rect<s32>(0, 0, W, H));
    const s32 n = s32(lines.size());
    const s32 h = halfLineHeight;
    const s32 body = n * h + height;
    const s32 total = body + kFrameMargin;
    if (total <= 0)
        return;
    // Progress runs from 0 to 1 over total ticks; the square root makes the slide fast at first
    // and slow at the end. With 3 lines, h 8 and height 16, body is 40 and total 62: top is -62 at
    // tick 0, just above the screen, and 0 from tick 62 on.
    const f32 f = f32(std::min(ticks, total)) / f32(total);
    const f32 s = std::sqrt(f);
    const s32 top = s32(s * f32(total) + f32(-kFrameMargin - body));
    const s32 centre = W / 2 - width / 2;
    rect = core::rect<s32>(centre - kFrameMargin, top + 2, centre + width, top + total);
    guidraw::drawStyle(GuiSkinStyle::GameWindow, rect);
    render2d::render(render2d::screenQueue, true);
    if (lines.empty())
        return;
    irr::gui::IGUIFont* font = guiFont(graphics);
    const SColor colour(textColour());
    s32 y = rect.UpperLeftCorner.Y + 2 * h;
    // Lines below the screen are not drawn (a long text costs nothing more).
    for (u32 i = 0; i < lines.size() && y < H; ++i) {
        core::rect<s32> box(rect.UpperLeftCorner.X, y, rect.LowerRightCorner.X, rect.LowerRightCorner.Y);
        graphics->drawText(lines[i], box, colour, true, false, nullptr, font, 2);
        y += 2 * h;
    }
}

void CloseAllPopups()
{
    core::array<CPopupMessage*>& list = popupList();
    // Destroying popups here would shrink the list during the walk. Closed ones still count
    // against the limit until their destructor runs.
    for (u32 i = 0; i < list.size(); ++i)
        list[i]->closed = true;
}

u32 livePopupCount() { return popupList().size(); }

CPopupMessage* showPopupMessage(const core::stringw& text, bool modal)
{
    CGraphics* graphics = getGraphics();
    if (!graphics || !guiFont(graphics) || !graphics->getWindowListOverlay())
        return nullptr;
    if (popupList().size() >= kMaxLivePopups) {
        static const char kind[] = "popup messages";
        renderscript::refuse(kind, "Too many popup messages on screen; a message was dropped");
        return nullptr;
    }
    CPopupMessage* popup = new CPopupMessage(text.c_str(), modal);
    // An inert popup (no drawing driver) is not shown.
    if (!popup->isListed()) {
        delete popup;
        return nullptr;
    }
    graphics->addWindow(popup);
    // A popup the window list did not take still belongs to this function, so it is deleted here.
    if (!graphics->isWindowListed(popup)) {
        delete popup;
        return nullptr;
    }
    return popup;
}
