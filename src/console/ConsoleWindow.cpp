// The console window on a client's screen: its font, layout, drawing and the
// expanded and shrunk heights. Under the null driver a console gets no font
// and is never ready, so nothing here draws.
#include <IGUIFont.h>
#include <IVideoDriver.h>

#include "app/LogFile.h"
#include "app/Profiler.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"

// Shared by every console and advanced once per drawn prompt, so the blink rate follows the frame
// rate.
u32 CConsole::cursorBlinkFrames = 0;

void CConsole::loadFont(irr::gui::IGUIFont* builtInFont, const char* logPath, bool echo, bool drawingDriver,
                        const FontLoader& loader)
{
    // Cleared first, since updateLayout below leaves a custom layout untouched.
    customLayout = false;
    clearLines();
    // A null path gives a log without a file name, a path of two or more characters names the
    // file, and a shorter one leaves the current log in place.
    if (!logPath)
        setLog(new CLogFile(nullptr, echo));
    else if (std::string(logPath).size() >= 2)
        setLog(new CLogFile(logPath, echo));
    // The log and the cleared lines are already in effect here, so a console that cannot draw
    // still logs.
    if (!builtInFont || !drawingDriver)
        return;
    // An empty loader and a loader that returns null end the same way: the built-in font is used
    // and an error line is printed.
    irr::gui::IGUIFont* loaded = loader ? loader(fontName, fontSize, fontAntialias) : nullptr;
    if (!loaded) {
        loaded = builtInFont;
        printf(ConsoleColour::ERROR, "Could not load console font '%s'", fontName.c_str());
    }
    font = loaded;
    // Laid out expanded, as the window opens.
    open = true;
    updateLayout();
    cursor = 0;
    scroll = 0;
    // Set last, because draw relies on it to mean that font and layout exist.
    ready = true;
}

void CConsole::updateLayout()
{
    s32 width = 0, height = 0;
    if (consoleServices().screenSize)
        consoleServices().screenSize(width, height);
    updateLayout(width, height);
}

void CConsole::updateLayout(s32 screenWidth, s32 screenHeight)
{
    if (customLayout)
        return;
    const f32 size = f32(layoutFontSize);
    dimensionX = 0.34f;
    // The shares cancel out the screen height, so the pixel height depends on the font size alone
    // until the screen is too small. With size 16 on a screen 1024 high, the shares are 0.13671875
    // and 0.4375, giving 140 pixels shrunk and 448 expanded.
    dimensionY = screenHeight > 0 ? 8.75f * size / f32(screenHeight) : 0.0f;
    openDimensionY = screenHeight > 0 ? 28.0f * size / f32(screenHeight) : 0.0f;
    // An unknown screen height or a zero font size gives an empty window, which calculateLimits
    // then refuses.
    if (dimensionY == 0.0f) {
        windowLeft = windowTop = windowRight = windowBottom = 0;
        return;
    }
    // A share beyond the screen (a huge font size) is the whole screen.
    auto part = [](f32 fraction, s32 whole) {
        // The self-comparison rejects NaN, and the range is tested before the cast because
        // converting an out-of-range float to an integer is undefined.
        const f32 v = fraction * f32(whole);
        return v == v && v > 0 ? (v < f32(whole) ? s32(v) : whole) : 0;
    };
    // Where a side of the window starts along one axis: at the start, in the
    // middle or at the end; another alignment keeps where it was.
    auto place = [](s32 align, s32 whole, s32 size, s32 current) {
        // For a window 140 high on a screen of 1024, alignment 1 starts at 442 and alignment 2 at
        // 884.
        return align == 0 ? 0 : align == 1 ? (whole - size) / 2 : align == 2 ? whole - size : current;
    };
    const s32 h = part(open ? openDimensionY : dimensionY, screenHeight);
    windowTop = place(vAlign, screenHeight, h, windowTop);
    const s32 w = part(0.34f, screenWidth);
    windowLeft = place(hAlign, screenWidth, w, windowLeft);
    windowRight = windowLeft + w;
    windowBottom = windowTop + h;
}

bool CConsole::calculateLimits(u32& rows, u32& rowHeight, u32& fontHeight)
{
    CProfileScope scope("<calculatelimits>");
    if (!font || windowBottom <= windowTop)
        return false;
    // The height of "X" stands for every row, whatever text the row holds.
    const u32 glyphHeight = font->getDimension(L"X").Height;
    const u32 height = glyphHeight + lineSpacing;
    if (height == 0)
        return false;
    u32 fit = u32(windowBottom - windowTop) / height;
    // Keeps two rows back for the scroll marker and the prompt. A window 448 high with rows of 20
    // fits 22 and reports 20. Below three rows nothing is taken off, so the subtraction cannot
    // reach zero or wrap around.
    if (fit >= 3 && (dimensionY > 0.5f || open))
        fit -= 2;
    rows = fit;
    rowHeight = height;
    fontHeight = glyphHeight;
    return true;
}

bool CConsole::calculateLimits(u32& rowsThatFit)
{
    u32 rowHeight = 0, fontHeight = 0;
    return calculateLimits(rowsThatFit, rowHeight, fontHeight);
}

void CConsole::setOpen(bool expand)
{
    if (open == expand)
        return;
    open = expand;
    updateLayout();
    u32 rows = 0, rowHeight = 0, fontHeight = 0;
    if (calculateLimits(rows, rowHeight, fontHeight)) {
        const s32 below = s32(lines.size()) - s32(rows);
        scroll = below > 0 ? below : 0;
    }
}

void CConsole::draw(irr::video::IVideoDriver* driver)
{
    CProfileScope scope("<console>");
    if (!visible || !ready || !driver || !font)
        return;
    const core::rect<s32> window(windowLeft, windowTop, windowRight, windowBottom);
    if (drawBackground)
        driver->draw2DRectangle(backgroundColour, window, nullptr);
    u32 rows = 0, rowHeight = 0, fontHeight = 0;
    if (!calculateLimits(rows, rowHeight, fontHeight))
        return;

    const s32 x = windowLeft + s32(indent) + textOffsetX;
    s32 y = windowTop + textOffsetY;
    const s32 step = s32(rowHeight);
    auto drawRow = [&](const core::stringw& text, SColor colour, s32 left, s32 top) {
        font->draw(text, core::rect<s32>(left, top, windowRight, top + step), colour, false, true, nullptr);
    };
    {
        CProfileScope text("<maintext>");
        const s32 count = s32(lines.size());
        s32 first = scroll < 0 ? 0 : scroll, last = first + s32(rows);
        if (last > count) {
            first = 0;
            last = count;
        }
        for (s32 i = first; i < last && i < count; ++i, y += step) {
            const SColor c = lines[u32(i)].colour;
            // A line's own alpha is ignored; the default colour's alpha sets the opacity of all
            // the text lines.
            drawRow(lines[u32(i)].text, SColor(defaultColour.getAlpha(), c.getRed(), c.getGreen(), c.getBlue()), x, y);
        }
    }
    // Counts from the scroll position, so the rows on screen are included. With 50 lines, scroll
    // 10 and 20 rows, it is 40 and the marker appears in the row that y has reached after the last
    // line.
    const s32 below = s32(lines.size()) - scroll;
    if (below > s32(rows)) {
        CProfileScope text("<text>");
        core::stringw marker(L"^ ");
        marker += core::stringw(below);
        marker += L" ";
        for (int i = 0; i < 22; ++i)
            marker += L"^";
        marker += L" ";
        drawRow(marker, ConsoleColour::CRAZY, x, y);
    }
    if (!open)
        return;

    CProfileScope promptScope("<prompt>");
    core::stringw prompt = fromUtf8(promptLabel);
    prompt += L">";
    core::stringw full = prompt;
    full += inputLine;
    core::stringw head = prompt;
    // The cursor is clamped to the input's length, so subString gets a valid count even if the
    // input has become shorter.
    const s32 typed = cursor < 0 ? 0 : (cursor > s32(inputLine.size()) ? s32(inputLine.size()) : cursor);
    head += inputLine.subString(0, u32(typed));
    const s32 left = windowLeft + s32(indent);
    const s32 top = windowBottom - step;
    core::array<core::stringw> parts;
    breakText(full, parts);
    const SColor dim(defaultColour.getAlpha(), u32(defaultColour.getRed() * 0.85f),
                     u32(defaultColour.getGreen() * 0.85f), u32(defaultColour.getBlue() * 0.85f));
    // The whole prompt is drawn dimmed, then the part up to the cursor is drawn over it in full
    // colour, which leaves the text after the cursor dim.
    for (u32 i = 0; i < parts.size(); ++i)
        drawRow(parts[i], dim, left, top + s32(i) * step);
    breakText(head, parts);
    for (u32 i = 0; i < parts.size(); ++i)
        drawRow(parts[i], defaultColour, left, top + s32(i) * step);

    // The counter shows the cursor at 1 to 30, hides it at 31 to 60, and the next frame resets it
    // without drawing.
    if (++cursorBlinkFrames > 60) {
        cursorBlinkFrames = 0;
        return;
    }
    if (cursorBlinkFrames <= 30 && !parts.empty()) {
        const core::stringw& lastRow = parts[parts.size() - 1];
        // The parts now hold the text up to the cursor, so the width of their last row is the
        // cursor's offset.
        const s32 width = s32(font->getDimension(lastRow.c_str()).Width);
        drawRow(L"|", defaultColour, left + width, top + s32(parts.size() - 1) * step);
    }
}
