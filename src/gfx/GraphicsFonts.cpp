// The graphics object's fonts: lookup by name, loading (checked font files
// only, see FontFile.h), measuring and one line of text; and two line
// drawings of the graphics object, the arrow line and the circle outline.
#include <IVideoDriver.h>

#include "gfx/GuiHeaders.h"
#include <IGUIFont.h>

#include <cmath>

#include "app/Profiler.h"
#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "data/FileMatcher.h"
#include "data/ScriptWriteFolder.h"
#include "gfx/FontFile.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/LineDrawing.h"
#include "gfx/TrueTypeFont.h"
#include "gfx/render2d/Render2D.h"

namespace {

// What each font is measured by at load: digits, punctuation, capitals.
const wchar_t* const kFontSample = L"0123456789!@#$%^&*()_+-=[]{}`'\"?/AHTIPZ";

// The order must match the font slots: getFont uses the index of a matching name directly as the
// index into `fonts`.
const char* const kSlotNames[7] = {"gui", "console", "intro", "hud", "menu", "menutext", "menuoption"};

// Decides which loader a file goes to. The letters may stand anywhere in the path, not just at its
// end, and only all-capital or all-small spellings match; every other name goes to the bitmap font
// loader.
bool namesTrueType(const std::string& fileName)
{
    return fileName.find("TTF") != std::string::npos || fileName.find("ttf") != std::string::npos;
}

} // namespace

// Looks a name up in three steps: the built-in font, the fixed slots, then the fonts added by
// LoadFont. A fixed name therefore wins over a loaded font of the same name, and an unknown name
// gets the menu text font. The result can still be null, as when no fonts were loaded, so callers
// test it.
irr::gui::IGUIFont* CGraphics::getFont(const std::string& name) const
{
    if (name == "irrlicht")
        return guiEnvironment ? guiEnvironment->getBuiltInFont() : nullptr;
    for (int slot = 0; slot < 7; ++slot)
        if (name == kSlotNames[slot])
            return fonts[slot];
    auto it = namedFonts.find(name);
    return it != namedFonts.end() ? it->second : fonts[MenuTextFont];
}

// Loads a font under a name that getFont then finds. The steps run in order: resolve the path, ask
// for the memory of a new name, drop the font the name held before, then load. Because the old
// entry goes first, a load that fails leaves the name unlisted, and getFont answers it with the
// menu text font.
void CGraphics::LoadFont(const std::string& name, const std::string& requestedFile, u32 trueTypeSize, bool antialias)
{
    // A joined server's scripts read the game's data and their own folder,
    // as every other read of theirs: the name goes through the read resolver
    // first, so that a refused one says so with no driver as with one.
    const ScriptRead read = scriptReadPath(requestedFile, "A font's load");
    if (read.place == ScriptReadPlace::Refused)
        return;
    // Three cases: a resolved path replaces the requested one; with received code running and no
    // resolved path, the name is searched in the game's data and an empty result ends the load;
    // otherwise the requested name is used as it stands.
    std::string fileName = requestedFile;
    if (read.place == ScriptReadPlace::File)
        fileName = read.path;
    else if (receivedCodeRunning() && (fileName = CFileMatcher().search(requestedFile)).empty()) {
        reportFontProblem(requestedFile, "no such file in the game's data");
        return;
    }
    if (v_driver == 0 || !driver || !guiEnvironment)
        return;
    // The same size is added when the entry is made and taken off when it is erased, so the
    // share's total stays in step with `namedFonts`.
    const size_t entryBytes = ScriptNameTableShare::entryBytes(name);
    // Only a new name asks for memory; reloading a listed name reuses the amount already counted
    // for it.
    if (!namedFonts.count(name) && !admitScriptMemory(entryBytes, "a font's name"))
        return;
    if (auto it = namedFonts.find(name); it != namedFonts.end()) {
        irr::gui::IGUIFont* old = it->second;
        // The entry is erased before the search below, otherwise the search would find this very
        // entry and count the old font as still in use.
        namedFonts.erase(it);
        namedFontsShare.hold(namedFontsShare.bytes() - entryBytes);
        // The environment frees a font it removes: only one that nothing
        // else here still draws with goes (a fixed slot or another name may
        // hold the same file's font, the console its own).
        bool inUse = guiEnvironment->getBuiltInFont() == old;
        for (irr::gui::IGUIFont* slot : fonts)
            inUse = inUse || slot == old;
        for (const auto& entry : namedFonts)
            inUse = inUse || entry.second == old;
        if (CConsole* console = getConsole())
            inUse = inUse || console->font == old;
        if (!inUse && old)
            guiEnvironment->removeFont(old);
    }
    std::string error;
    irr::gui::IGUIFont* font = namesTrueType(fileName)
                                   ? loadTrueTypeFont(guiEnvironment, driver, fileName, trueTypeSize, antialias, error)
                                   : loadCheckedBitmapFont(guiEnvironment, driver, fileName, error);
    // Only a font that loaded is entered and counted, so `namedFonts` gains no null entry here.
    if (font) {
        namedFonts[name] = font;
        namedFontsShare.hold(namedFontsShare.bytes() + entryBytes);
    } else {
        reportFontProblem(fileName, error);
    }
}

// Loads a font by path, after the locale had its chance to name another file. Any failure is
// reported and answered with the environment's built-in font, so a slot still gets something to
// draw with; without an environment the result is null.
irr::gui::IGUIFont* CGraphics::LoadFontFile(const std::string& path, u32 trueTypeSize, bool antialias)
{
    if (!guiEnvironment)
        return nullptr;
    GraphicsServices& services = graphicsServices();
    const std::string translated = services.translateQuietly ? services.translateQuietly(path) : path;
    std::string error;
    // Without a driver neither loader is called, and the null result takes the same fallback as a
    // failed load.
    irr::gui::IGUIFont* font =
        !driver ? nullptr
        : namesTrueType(translated)
            ? loadTrueTypeFont(guiEnvironment, driver, translated, trueTypeSize, antialias, error)
            : loadCheckedBitmapFont(guiEnvironment, driver, translated, error);
    if (!font) {
        reportFontProblem(translated, error);
        return guiEnvironment->getBuiltInFont();
    }
    return font;
}

// Fills the font slots from the GUI configuration. False means only that the configuration could
// not be read; with no environment or with the null driver there is nothing to load and the answer
// is true.
bool CGraphics::LoadGUIFonts(bool checkConfig)
{
    if (!guiEnvironment || v_driver == 0)
        return true;
    GraphicsServices& services = graphicsServices();
    if (checkConfig) {
        // Read into a local first, so that a failed read leaves the earlier `guiConfigFonts`
        // untouched.
        GuiConfigFonts read;
        if (!services.loadGUIConfig || !services.loadGUIConfig(guiConfigPath, read)) {
            if (CConsole* console = getConsole())
                console->printfDefault("GUI config file: %s not found", guiConfigPath.c_str());
            return false;
        }
        guiConfigFonts = read;
    }
    for (int slot = 0; slot < FontSlotCount; ++slot) {
        // The spare slot has no entry of its own in the configuration and is loaded from the intro
        // font's.
        const int from = slot == SpareFont ? IntroFont : slot;
        fonts[slot] = LoadFontFile(guiConfigFonts.files[from], guiConfigFonts.trueTypeSize[from],
                                   guiConfigFonts.antialias[from]);
        // Integer division rounds down: a sample 17 pixels high gives 8. A slot without a font
        // gets 0.
        fontHalfHeights[slot] = fonts[slot] ? fonts[slot]->getDimension(kFontSample).Height / 2 : 0;
    }
    return true;
}

// Draws one line of text, with a null `font` meaning the current one. The rectangle is taken by
// reference and moved by 2 pixels both ways, so the caller's own copy is shifted after the call,
// and passing it again shifts it further.
void CGraphics::drawText(const core::stringw& text, core::rect<s32>& rect, SColor colour, bool hcenter, bool vcenter,
                         const core::rect<s32>* clip, irr::gui::IGUIFont* font, int shadowMode)
{
    CProfileScope scope("<drawtext>");
    if (!font)
        font = getFont(currentFontName);
    if (!font)
        return;
    rect.UpperLeftCorner += core::vector2di(2, 2);
    rect.LowerRightCorner += core::vector2di(2, 2);
    // Text goes straight to the driver: what the 2D renderer queued first.
    if (render2d::batching)
        render2d::flushScreen();
    // The sum runs from 0 to 765. In shadow mode 2 a colour of (71, 71, 71) adds up to 213 and
    // gets a shadow, while (70, 70, 70) gives 210 and gets none.
    const u32 brightness = colour.getRed() + colour.getGreen() + colour.getBlue();
    if (shadowMode == 1 || (shadowMode == 2 && brightness > 212)) {
        // The shadow is a black copy one pixel right and down with the text's own alpha, drawn
        // first so that the text covers it.
        core::rect<s32> shadow = rect;
        shadow.UpperLeftCorner += core::vector2di(1, 1);
        shadow.LowerRightCorner += core::vector2di(1, 1);
        font->draw(text, shadow, SColor(colour.getAlpha(), 0, 0, 0), hcenter, vcenter, clip);
    }
    font->draw(text, rect, colour, hcenter, vcenter, clip);
}

// Measures with the given font or the current one. A size of (-1, -1) tells the caller that no
// font was found, which no real measurement can give.
Vec2f CGraphics::measureText(const core::stringw& text, irr::gui::IGUIFont* font) const
{
    if (!font)
        font = getFont(currentFontName);
    if (!font)
        return Vec2f(-1, -1);
    const core::dimension2d<u32> size = font->getDimension(text.c_str());
    return Vec2f(f32(size.Width), f32(size.Height));
}

namespace {
// Gives the driver for drawing lines at once. Quads still waiting in a batch are flushed first, or
// they would be drawn later and cover the lines.
irr::video::IVideoDriver* lineDriver()
{
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (drawing && render2d::batching)
        render2d::flushScreen();
    return drawing;
}
} // namespace

// Draws the shaft and two head strokes, each 5 pixels long before truncation and 45 degrees off
// the shaft.
void DrawArrowLine2D(core::vector2di start, core::vector2di end, SColor colour)
{
    irr::video::IVideoDriver* drawing = lineDriver();
    if (!drawing)
        return;
    drawing->getMaterial2D().Thickness = 2.0f;
    drawing->draw2DLine(start, end, colour);
    const f32 dx = f32(end.X - start.X), dy = f32(end.Y - start.Y);
    const f32 half = std::sqrt(0.5f);
    // The direction turned by 45 degrees; the second stroke uses (Y, -X), the same vector turned
    // by a right angle. From (0, 0) to (10, 0) the head is about (0.707, 0.707), 5 times that
    // truncates to 3, and the strokes run from (10, 0) to (7, -3) and (7, 3).
    core::vector2df head((dx - dy) * half, (dx + dy) * half);
    // With start and end equal there is no direction: the head stays zero and both strokes shrink
    // to the end point.
    if (head.getLengthSQ() != 0)
        head.normalize();
    drawing->draw2DLine(end, end - core::vector2di(s32(5 * head.X), s32(5 * head.Y)), colour);
    drawing->draw2DLine(end, end - core::vector2di(s32(5 * head.Y), s32(-5 * head.X)), colour);
}

// Approximates the circle by 20 straight lines, 18 degrees apart.
void DrawCircle(Vec2f centre, f32 radius, SColor colour)
{
    irr::video::IVideoDriver* drawing = lineDriver();
    if (!drawing)
        return;
    auto point = [&](int j) {
        const f32 angle = 2.0f * f32(j) * 3.1415927f / 20.0f;
        const f32 x = centre.X + std::cos(angle) * radius, y = centre.Y + std::sin(angle) * radius;
        // Truncated toward zero; a point beyond the integers stays at the centre's.
        auto whole = [](f32 v) { return std::isfinite(v) && std::fabs(v) < 2.0e9f ? s32(v) : 0; };
        // Each coordinate is converted by itself, and one that is not finite or reaches 2.0e9 in
        // size becomes 0, since casting a float outside the integer's range is undefined. For
        // centre (100, 100) and radius 10, point 0 is (110, 100).
        return core::vector2di(whole(x), whole(y));
    };
    // The last line ends at point 20, a full turn from point 0, which closes the outline.
    for (int k = 0; k < 20; ++k)
        drawing->draw2DLine(point(k), point(k + 1), colour);
}
