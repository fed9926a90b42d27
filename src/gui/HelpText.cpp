#include "gui/HelpText.h"
#include "gfx/WordWrap.h"

#include <IGUIFont.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <string>

#include "app/TextUtils.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gfx/render2d/Render2D.h"
#include "gui/ActionKeyTokens.h"

namespace {

irr::gui::IGUIFont* guiFontOf(CGraphics* graphics)
{
    return graphics ? graphics->fonts[CGraphics::GuiFont] : nullptr;
}

core::stringw keyNameOf(s32 action)
{
    const CControls* controls = CControls::localControls(0);
    return fromUtf8(controls ? controls->getActionKeyKeyName(action) : std::string("UNKNOWN"));
}

// The replacement of a token body: "[" name "]" for a valid action token.
core::stringw replacementOf(const std::wstring& body)
{
    std::string narrow;
    narrow.reserve(body.size());
    for (wchar_t c : body)
        narrow += (c >= 0 && c < 128) ? char(c) : '?';
    s32 action = 0;
    if (!actionOfTokenBody(narrow, action))
        return core::stringw();
    core::stringw out(L"[");
    out += keyNameOf(action);
    out += L"]";
    return out;
}

} // namespace

core::stringw replaceHelpTextTokens(const core::stringw& text)
{
    // What is still to scan is kept reversed (its next character last), so
    // that a replacement goes back in front of the rest in its length.
    std::vector<wchar_t> rest;
    rest.reserve(text.size());
    for (u32 i = text.size(); i-- > 0;)
        rest.push_back(text[i]);
    core::stringw out;
    while (!rest.empty()) {
        const wchar_t c = rest.back();
        rest.pop_back();
        if (c != L'#') {
            out.append(c);
            continue;
        }
        std::wstring body;
        bool closed = false;
        while (!rest.empty()) {
            const wchar_t b = rest.back();
            rest.pop_back();
            if (b == L'#') {
                closed = true;
                break;
            }
            body += b;
        }
        if (!closed) {
            // A lone "#": it stays, with all that follows.
            out.append(L'#');
            for (wchar_t b : body)
                out.append(b);
            break;
        }
        const core::stringw replacement = replacementOf(body);
        for (u32 i = replacement.size(); i-- > 0;)
            rest.push_back(replacement[i]);
    }
    return out;
}

CHelpText::CHelpText(CGraphics* graphics_) : COverlay(100), graphics(graphics_) {}

CHelpText::~CHelpText() = default;

bool CHelpText::SetText(const wchar_t* source)
{
    if (!graphics || graphics->v_driver == 0)
        return false;
    core::stringw given;
    if (source) {
        u32 n = 0;
        while (n < kHelpTextBuffer - 1 && source[n])
            ++n;
        given = core::stringw(source, n);
    }
    const core::stringw next = replaceHelpTextTokens(given);
    if (next == text) {
        slideCounter = std::min(slideCounter, displayTime / 3);
        return false;
    }
    slideCounter = 0;
    displayTime = s32(next.size()) + 120;
    irr::gui::IGUIFont* font = guiFontOf(graphics);
    if (font) {
        const auto size = font->getDimension(given.c_str());
        width = size.Width;
        height = size.Height;
        const f32 third = f32(graphics->getScreenWidth()) / 3.0f;
        if (f32(width) > third)
            width = u32(std::max(0.0f, third));
        halfLineStep = s32(graphics->guiFontHalfHeight()) + 3;
    }
    lines.clear();
    if (font && next.size() >= 2) {
        // The front end's one word wrap, the break width a little past the
        // box (one pass: a "\r\n" pair is one break).
        const s32 breakWidth = s32(std::min<s64>(s64(width) + 4, s64(INT32_MAX)));
        core::array<core::stringw> wrapped;
        wrapWords(next, breakWidth,
                  [font](const core::stringw& t) { return t.empty() ? 0 : s32(font->getDimension(t.c_str()).Width); },
                  wrapped);
        for (u32 i = 0; i < wrapped.size(); ++i)
            lines.push_back(wrapped[i]);
    }
    text = next;
    return true;
}

void CHelpText::advance()
{
    if (!lines.empty() && slideCounter < displayTime)
        ++slideCounter;
}

void CHelpText::draw()
{
    if (!graphics || !graphics->v_drawhud || lines.empty())
        return;
    const s32 W = s32(width), H = s32(height), n = s32(lines.size()), h = halfLineStep;
    const s32 half = graphics->getScreenWidth() / 2;
    const s32 left = half - W / 2 - 10;
    const s32 right = left + W + 10;
    const s32 total = H + 2 * n * h - 14;
    s32 top = 0, bottom = total;
    if (slideCounter < total / 2) {
        top = 2 * slideCounter - total;
        bottom = 2 * slideCounter;
    }
    // The shadow is the driver's own 2D fill, which blends by the colour's
    // alpha on every driver; what the 2D renderer queued before it (the
    // overlays drawn earlier) goes first, so that the shadow lies on it.
    irr::video::IVideoDriver* driver = render2d::drawingDriver();
    if (driver) {
        render2d::render(render2d::screenQueue, true);
        driver->draw2DRectangle(SColor(0x3c000000), irr::core::rect<s32>(left + 4, top + 4, right + 4, bottom + 4));
    }
    guidraw::drawStyle(GuiSkinStyle::GameWindow, irr::core::rect<s32>(left, top, right, bottom));
    irr::gui::IGUIFont* font = guiFontOf(graphics);
    // The text lies on the frame the 2D renderer queued.
    if (driver)
        render2d::render(render2d::screenQueue, true);
    s32 y = top + 5;
    for (const core::stringw& line : lines) {
        irr::core::rect<s32> box(left, y, right, bottom);
        graphics->drawText(line, box, SColor(0xff384c38), true, false, nullptr, font, 2);
        y += 2 * h;
    }
    // The box slides down one step a frame until it is in view.
    advance();
}

CHelpText* getHelpTextBox()
{
    CGraphics* graphics = getGraphics();
    return graphics ? dynamic_cast<CHelpText*>(graphics->getHelpText()) : nullptr;
}
