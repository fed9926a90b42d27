/*
 * Draws the interface from skin images, each cut into corners, edges and a centre, and leaves what
 * has no image to the engine skin it wraps. Loading reads a text file, parses it into one entry
 * per style, looks up the textures and puts the new skin in place of the old one. The engine then
 * calls the draw methods, which share one routine for the image work. The current skin is a
 * file-wide pointer holding its own reference, apart from the environment's. Messages about GUI
 * files share one limit per minute.
 */
#include "gui/GuiSkin.h"

#include <tuple>

#include <ITexture.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <limits>
#include <tuple>

#include "console/Console.h"
#include "data/FileMatcher.h"
#include "gfx/Graphics.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"
#include "web/KeyValueReader.h"

namespace {
// These names are the key prefixes in the skin file, as in "Button.Texture", and are indexed by
// the GuiSkinStyle value. Their order has to match the enum.
const char* const kStyleNames[kGuiSkinStyleCount] = {
    "Button",          "ButtonPressed",  "SunkenPane",     "Pane",          "Window",
    "ProgressBar",     "ProgressBarFilled", "Rectangle",   "ToolBar",       "GameButton",
    "GameButtonPressed", "GameButtonHover", "GamePane",    "GameSunkenPane", "GameFramedPane",
    "GameProgressBar", "GameRectangle",  "GameWindow",     "Bubble",
};

// Holds the reference that came with new in LoadSkin; the environment has a second one from
// setSkin. Each is dropped separately.
CGUISkin* currentSkin = nullptr;

// Lines about skin files: a few a minute.
constexpr u32 kLinesPerMinute = 8;
// The minute begins with the first line printed, not on the clock. The count of suppressed lines
// outlives its minute, so that the next line shown can report it.
struct LineBudget
{
    std::chrono::steady_clock::time_point windowStart{};
    u32 printed = 0;
    u32 suppressed = 0;
    bool started = false;
} budget;

// The driver's texture of a style's file: found through the file index and
// made by the image reader (cached by path).
irr::video::ITexture* styleTexture(irr::video::IVideoDriver* driver, const std::string& name)
{
    if (name.empty())
        return nullptr;
    CFileMatcher matcher;
    matcher.search(name);
    const std::string resolved = matcher.getFirst();
    if (resolved.empty())
        return nullptr;
    // The resolved path is the texture's name both here and when it is made, so styles that share
    // a file share one texture.
    if (irr::video::ITexture* cached = driver->findTexture(resolved.c_str()))
        return cached;
    return makeTextureFromFile(driver, resolved, resolved);
}
} // namespace

const char* guiSkinStyleName(GuiSkinStyle style)
{
    const size_t i = size_t(style);
    return i < kGuiSkinStyleCount ? kStyleNames[i] : "";
}

void resetGuiSkinLineBudget()
{
    // With started false, the next line opens a new minute whatever the time.
    budget.started = false;
    budget.printed = 0;
    budget.suppressed = 0;
}

// Twelve lines within one minute print eight and count four; the first line of the next minute
// then ends with "(and 4 more GUI file lines not shown)". A line uses up its place even when there
// is no console, but the suppressed count is then kept until a console can show it.
void printGuiSkinLine(SColor colour, const std::string& line)
{
    const auto now = std::chrono::steady_clock::now();
    if (!budget.started || now - budget.windowStart >= std::chrono::minutes(1)) {
        budget.started = true;
        budget.windowStart = now;
        budget.printed = 0;
    }
    if (budget.printed >= kLinesPerMinute) {
        ++budget.suppressed;
        return;
    }
    ++budget.printed;
    CConsole* console = getConsole();
    if (!console)
        return;
    if (budget.suppressed) {
        console->printf(colour, "%s (and %u more GUI file lines not shown)", line.c_str(), budget.suppressed);
        budget.suppressed = 0;
    } else {
        console->print(line, colour);
    }
}

// Reads up to four numbers separated by commas and returns how many it got, stopping at the first
// thing that does not fit. "3, 4 ,5,6" gives 4 and "3,4,x" gives 2. Entries of out past the
// returned count are not written, so callers must check it first. Text after the fourth number is
// ignored.
int parseGuiSkinInts(const std::string& value, s32 out[4])
{
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
            ++i;
    };
    int count = 0;
    while (count < 4) {
        skipBlanks();
        if (count > 0) {
            if (i >= value.size() || value[i] != ',')
                break;
            ++i;
            skipBlanks();
        }
        bool negative = false;
        size_t start = i;
        if (i < value.size() && (value[i] == '-' || value[i] == '+'))
            negative = value[i++] == '-';
        if (i >= value.size() || !std::isdigit(static_cast<unsigned char>(value[i]))) {
            i = start;
            break;
        }
        int64_t v = 0;
        // Holding the value at 4294967296 keeps a long run of digits from overflowing 64 bits, yet
        // leaves it too big for s32, so the clamp below still sees it: "99999999999" ends as
        // 2147483647.
        for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
            v = std::min<int64_t>(v * 10 + (value[i] - '0'), int64_t(1) << 32);
        v = negative ? -v : v;
        out[count++] = s32(std::clamp<int64_t>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
    }
    return count;
}

// "12" gives 12 and "0x10" gives 16. An x selects base 16 and the first two characters are cut off
// unread, so the prefix must stand at the very start. Reading stops at the first character that is
// no digit of the base, and a value without digits gives 0.
s32 parseGuiSkinFontSize(const std::string& value)
{
    const bool hex = value.find('x') != std::string::npos;
    const std::string digits = hex ? (value.size() > 2 ? value.substr(2) : std::string()) : value;
    size_t i = 0;
    while (i < digits.size() && std::isspace(static_cast<unsigned char>(digits[i])))
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '-' || digits[i] == '+'))
        negative = digits[i++] == '-';
    int64_t v = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = std::min<int64_t>(v * (hex ? 16 : 10) + d, int64_t(1) << 32);
    }
    v = negative ? -v : v;
    return s32(std::clamp<int64_t>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

// On failure, error holds the end of a sentence that callers put after "the file is", so new
// messages have to fit that form.
bool readGuiSkinFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be opened";
        return false;
    }
    text.clear();
    char chunk[4096];
    // The last read of a file usually fails because it comes up short, while still delivering
    // bytes. A 5000-byte file gives 4096, then 904 from a failed read, then 0, which ends the
    // loop.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, size_t(file.gcount()));
        // Checking after each chunk means that a huge file is given up at most one chunk past the
        // limit, not held in memory whole.
        if (text.size() > kMaxGuiSkinFileBytes) {
            error = "larger than " + std::to_string(kMaxGuiSkinFileBytes) + " bytes";
            text.clear();
            return false;
        }
    }
    // A zero byte marks the content as binary. UTF-16 text holding plain Latin letters is refused
    // by this as well.
    if (text.find('\0') != std::string::npos) {
        error = "not a text file";
        text.clear();
        return false;
    }
    return true;
}

void CGUISkinDefinition::parse(const std::string& text, const std::string& fileName)
{
    std::unordered_map<std::string, std::string> keys;
    KeyValueReader reader;
    reader.buffer = text;
    reader.cursor = 0;
    // All pairs are collected before any is used, so the order of keys in the file does not
    // matter, and of a repeated key the last one wins.
    while (reader.next())
        keys[reader.key] = reader.value;
    // A missing key and one with an empty value look the same to the code below.
    auto get = [&](const std::string& key) -> const std::string& {
        static const std::string empty;
        const auto found = keys.find(key);
        return found == keys.end() ? empty : found->second;
    };
    auto refuse = [&](const std::string& what) {
        ++malformedValues;
        printGuiSkinLine(ConsoleColour::WARNING, "GUI skin " + fileName + ": " + what);
    };
    for (size_t s = 0; s < kGuiSkinStyleCount; ++s) {
        CGUISkinStyle& style = styles[s];
        const std::string name = kStyleNames[s];
        const std::string& borders = get(name + ".SrcBorder");
        if (!borders.empty()) {
            s32 values[4];
            const int got = parseGuiSkinInts(borders, values);
            // Not one number in the borders ends this style: the continue also skips its texture
            // and colour, which stay as they were. One to three numbers keep just the borders, and
            // the rest is still read.
            if (got == 0) {
                ++malformedValues;
                printGuiSkinLine(ConsoleColour::ERROR, "Error while scanning " + name);
                continue;
            }
            if (got < 4) {
                refuse(name + ".SrcBorder needs four numbers, kept as it was");
            } else {
                // The order is top, left, bottom, right, as drawStyle reads it. The numbers are
                // stored as given; they are fitted to the texture when drawing.
                std::copy(values, values + 4, style.srcBorder);
                std::copy(values, values + 4, style.srcBorderCopy);
            }
        }
        // Unlike borders and colour, the texture name is replaced even when its key is missing.
        // The style then has no image.
        style.textureFileName = get(name + ".Texture").c_str();
        const std::string& colour = get(name + ".Color");
        if (!colour.empty()) {
            s32 argb[4];
            if (parseGuiSkinInts(colour, argb) < 4)
                refuse(name + ".Color needs four numbers, kept as it was");
            else
                // Each channel keeps its number's low 8 bits.
                style.colour = (u32(argb[0]) & 255u) << 24 | (u32(argb[1]) & 255u) << 16 |
                               (u32(argb[2]) & 255u) << 8 | (u32(argb[3]) & 255u);
        }
    }
    guiFont = get("guiFont");
    guiFontTTFSize = get("guiFontTTFSize");
    fontSize = parseGuiSkinFontSize(guiFontTTFSize);
}

// ---------------------------------------------------------------------------

CGUISkin::CGUISkin(irr::video::IVideoDriver* driver, irr::gui::IGUISkin* wrapped, const CGUISkinDefinition& definition)
    : driver(driver), wrapped(wrapped), definition(definition)
{
    // The environment drops its old skin when this one is set, so the wrapped skin needs a
    // reference from here to stay alive.
    if (wrapped)
        wrapped->grab();
}

CGUISkin::~CGUISkin()
{
    // Whoever drops the last reference, the file-wide pointer must not be left aimed at a deleted
    // skin.
    if (currentSkin == this)
        currentSkin = nullptr;
    if (wrapped)
        wrapped->drop();
}

// Every check that can return false comes before the old skin is let go, so a failed load leaves
// the current skin in use. Keep new checks above that point.
bool CGUISkin::LoadSkin(const std::string& path, irr::gui::IGUIFont* font)
{
    CGraphics* graphics = getGraphics();
    if (!graphics || graphics->v_driver == 0)
        return false;
    irr::video::IVideoDriver* videoDriver = graphics->getVideoDriver();
    irr::gui::IGUIEnvironment* environment = graphics->getGUIEnvironment();
    if (!videoDriver || !environment)
        return false;
    CFileMatcher matcher;
    matcher.search(path);
    const std::string resolved = matcher.getFirst();
    std::string text, error;
    if (resolved.empty() || !std::ifstream(resolved)) {
        printGuiSkinLine(ConsoleColour::WARNING, "Can't load GUI Skin. File not found " + path);
        return false;
    }
    if (!readGuiSkinFile(resolved, text, error)) {
        printGuiSkinLine(ConsoleColour::WARNING, "Can't load GUI Skin " + path + ": the file is " + error +
                                                     "; the skin in use stays");
        return false;
    }
    // This gives up only the reference held here. The environment still has its own until setSkin
    // below, so the old skin remains reachable through getSkin.
    if (currentSkin) {
        CGUISkin* old = currentSkin;
        currentSkin = nullptr;
        old->drop();
    }
    CGUISkinDefinition definition;
    definition.parse(text, path);
    // Textures are looked up once per load. A style whose file is not found is left with a null
    // texture, which drawStyle reports by returning false.
    for (CGUISkinStyle& style : definition.styles)
        style.texture = styleTexture(videoDriver, style.textureFileName.c_str());
    // A load replaces the skin: the new one wraps what the skins loaded
    // before wrapped (the environment's own), never a loaded skin, so that
    // loading again and again never builds a chain.
    irr::gui::IGUISkin* fallback = environment->getSkin();
    while (CGUISkin* loaded = dynamic_cast<CGUISkin*>(fallback))
        fallback = loaded->getWrapped();
    // The constructor takes its reference on the fallback before setSkin lets go of the old skin,
    // which may be what keeps the fallback alive.
    CGUISkin* skin = new CGUISkin(videoDriver, fallback, definition);
    currentSkin = skin;
    // The font and the colour are handed on to the wrapped skin, so they remain set there after
    // this skin is gone.
    skin->setFont(font, irr::gui::EGDF_DEFAULT);
    skin->setColor(irr::gui::EGDC_BUTTON_TEXT, irr::video::SColor(0xFFEBEBF5));
    environment->setSkin(skin);
    return true;
}

// False means that nothing was drawn because the style has no image or there is no driver, and
// callers use it to fall back to the wrapped skin. Null clip means no clipping.
bool CGUISkin::drawStyle(GuiSkinStyle which, const irr::core::rect<s32>& r, std::optional<u32> given,
                         const irr::core::rect<s32>* clip)
{
    if (size_t(which) >= kGuiSkinStyleCount)
        return false;
    const CGUISkinStyle& s = definition.styles[size_t(which)];
    if (!s.texture || !driver)
        return false;
    render2d::flushScreen();
    const irr::core::dimension2d<u32> size = s.texture->getSize();
    const int64_t tw = size.Width, th = size.Height;
    // Borders within the texture's halves and the rectangle's.
    auto border = [](s32 v, int64_t half) { return std::clamp<int64_t>(v, 0, half); };
    // With a texture 64 high, a border of 40 becomes 32 and one of -3 becomes 0. Two opposite
    // borders together never exceed the texture, so the middle sizes m and v below cannot be
    // negative.
    int64_t t = border(s.srcBorder[0], th / 2), l = border(s.srcBorder[1], tw / 2);
    int64_t b = border(s.srcBorder[2], th / 2), rr = border(s.srcBorder[3], tw / 2);
    const int64_t x0 = r.UpperLeftCorner.X, y0 = r.UpperLeftCorner.Y;
    const int64_t x1 = r.LowerRightCorner.X, y1 = r.LowerRightCorner.Y;
    // An empty or inverted rectangle counts as drawn, so that the caller does not fall back to the
    // wrapped skin for it.
    if (x1 <= x0 || y1 <= y0)
        return true;
    const int64_t dw = x1 - x0, dh = y1 - y0;
    // The given colour, else the style's own (never the two multiplied).
    const irr::video::SColor colour(given.value_or(s.colour));
    // One textured quad: the source rectangle at the destination.
    auto piece = [&](int64_t dx0, int64_t dy0, int64_t dx1, int64_t dy1, int64_t sx0, int64_t sy0, int64_t sx1,
                     int64_t sy1) {
        // Pieces without area are dropped here, which lets the code below pass zero borders, empty
        // leftovers and inverted middles without checks of its own.
        if (dx1 <= dx0 || dy1 <= dy0 || sx1 <= sx0 || sy1 <= sy0)
            return;
        render2d::Quad quad(s.texture);
        quad.setDestination(irr::core::rect<s32>(s32(dx0), s32(dy0), s32(dx1), s32(dy1)));
        quad.setSource(irr::core::rect<s32>(s32(sx0), s32(sy0), s32(sx1), s32(sy1)));
        quad.setClip(clip);
        quad.setColour(colour);
        quad.key.depthTest = false;
        quad.key.depthWrite = false;
        render2d::submitScreenQuad(quad);
    };
    // An edge is tiled with its source's middle at natural size, the last
    // tile cut short. A rectangle so large that the tiles would pass the
    // bound gets the edge's middle stretched instead: the work per draw
    // stays bounded whatever size a script asks for.
    constexpr int64_t kMaxEdgeTiles = 1024;
    const int64_t m = tw - l - rr, v = th - t - b;
    // Centre, stretched.
    piece(x0 + l, y0 + t, x1 - rr, y1 - b, l, t, tw - rr, th - b);
    // Top and bottom rows (whenever the source has a middle: a texture whose
    // borders are wider than its middle still has edges).
    if (m > 0) {
        // With a rectangle 200 wide, a texture 64 wide and side borders of 8, span is 184 and m is
        // 48: three full tiles and a rest of 40, taken from the first 40 columns of the source's
        // middle. If the borders are wider than the rectangle, span is negative, the loop does not
        // run and the rest is dropped by piece.
        const int64_t span = dw - l - rr;
        const int64_t n = span / m;
        // Each tuple is one row: its first and last source line and the y it is drawn at.
        for (const auto& [sy0, sy1, py] : {std::tuple{int64_t(0), t, y0}, std::tuple{th - b, th, y1 - b}}) {
            if (n > kMaxEdgeTiles) {
                piece(x0 + l, py, x1 - rr, py + (sy1 - sy0), l, sy0, tw - rr, sy1);
                continue;
            }
            for (int64_t i = 0; i < n; ++i)
                piece(x0 + l + i * m, py, x0 + l + (i + 1) * m, py + (sy1 - sy0), l, sy0, tw - rr, sy1);
            const int64_t rest = span - n * m;
            piece(x0 + l + n * m, py, x0 + l + n * m + rest, py + (sy1 - sy0), l, sy0, l + rest, sy1);
        }
    }
    // Left and right columns.
    if (v > 0) {
        // The same tiling turned upright: v is the tile height, and each tuple gives a column's
        // source range and the x it is drawn at.
        const int64_t span = dh - t - b;
        const int64_t n = span / v;
        for (const auto& [sx0, sx1, px] : {std::tuple{int64_t(0), l, x0}, std::tuple{tw - rr, tw, x1 - rr}}) {
            if (n > kMaxEdgeTiles) {
                piece(px, y0 + t, px + (sx1 - sx0), y1 - b, sx0, t, sx1, th - b);
                continue;
            }
            for (int64_t i = 0; i < n; ++i)
                piece(px, y0 + t + i * v, px + (sx1 - sx0), y0 + t + (i + 1) * v, sx0, t, sx1, th - b);
            const int64_t rest = span - n * v;
            piece(px, y0 + t + n * v, px + (sx1 - sx0), y0 + t + n * v + rest, sx0, t, sx1, t + rest);
        }
    }
    // Corners at their natural size.
    piece(x0, y0, x0 + l, y0 + t, 0, 0, l, t);
    piece(x1 - rr, y0, x1, y0 + t, tw - rr, 0, tw, t);
    piece(x0, y1 - b, x0 + l, y1, 0, th - b, l, th);
    piece(x1 - rr, y1 - b, x1, y1, tw - rr, th - b, tw, th);
    render2d::flushScreen();
    return true;
}

// Draws the left part of a bar up to fraction of its width. fillClip is a copy, so narrowing it
// does not touch the caller's rectangle.
void CGUISkin::drawFilledPart(GuiSkinStyle filled, const irr::core::rect<s32>& r, irr::core::rect<s32> fillClip,
                              std::optional<u32> colour, f32 fraction)
{
    if (!(fraction > 0.0f)) // below 0, 0 or NaN
        return;
    fraction = std::min(fraction, 1.0f);
    const int64_t x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
    const int64_t x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
    // For a bar 200 wide and 20 high, 0.5 gives 100 and is drawn as it is. 0.05 gives 10, less
    // than the height, so the image is drawn 20 wide and the clip cuts it at 10, which keeps the
    // end borders from being squeezed. The clip is only ever moved inwards.
    int64_t w = int64_t(double(x2 - x1) * double(fraction));
    const int64_t h = y2 - y1;
    if (w < h) {
        // Never narrower than high: the clip cuts it to its true width.
        if (x1 + w < fillClip.LowerRightCorner.X)
            fillClip.LowerRightCorner.X = s32(x1 + w);
        w = h;
    }
    const int64_t right = std::clamp<int64_t>(x1 + w, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max());
    drawStyle(filled, irr::core::rect<s32>(r.UpperLeftCorner.X, r.UpperLeftCorner.Y, s32(right), r.LowerRightCorner.Y),
              colour, &fillClip);
}

void CGUISkin::drawProgressBar(irr::gui::IGUIElement*, const irr::core::rect<s32>& r, const irr::core::rect<s32>* clip,
                               u32 colour, f32 fraction)
{
    // Both images are needed; with one missing, nothing is drawn and the wrapped skin is not
    // asked.
    if (!style(GuiSkinStyle::ProgressBar).texture || !style(GuiSkinStyle::ProgressBarFilled).texture)
        return;
    drawStyle(GuiSkinStyle::ProgressBar, r, std::nullopt, clip);
    // Without a clip the bar's own rectangle serves, because the filled part needs one to cut
    // against.
    drawFilledPart(GuiSkinStyle::ProgressBarFilled, r, clip ? *clip : r, colour, fraction);
}

void CGUISkin::drawGameProgressBar(const irr::core::rect<s32>& r, f32 fraction)
{
    // Here the two parts are independent: a missing image leaves out just its own part.
    drawStyle(GuiSkinStyle::GameRectangle, r, std::nullopt);
    drawFilledPart(GuiSkinStyle::GameProgressBar, r, r, std::nullopt, fraction);
}

irr::video::SColor CGUISkin::getColor(irr::gui::EGUI_DEFAULT_COLOR color) const
{
    // These three are answered with opaque black whatever the wrapped skin holds. setColor still
    // passes them on, but the value set is not what this returns.
    if (color == 6 || color == 13 || color == 14)
        return irr::video::SColor(0xFF000000);
    return wrapped ? wrapped->getColor(color) : irr::video::SColor(0xFF000000);
}
void CGUISkin::setColor(irr::gui::EGUI_DEFAULT_COLOR which, irr::video::SColor c)
{
    if (wrapped)
        wrapped->setColor(which, c);
}
// Sizes, texts, fonts, sprites and icons live in the wrapped skin. Without one, the getters here
// and below give 0, null or an empty text, and the setters do nothing.
s32 CGUISkin::getSize(irr::gui::EGUI_DEFAULT_SIZE size) const { return wrapped ? wrapped->getSize(size) : 0; }
const wchar_t* CGUISkin::getDefaultText(irr::gui::EGUI_DEFAULT_TEXT text) const
{
    return wrapped ? wrapped->getDefaultText(text) : L"";
}
void CGUISkin::setDefaultText(irr::gui::EGUI_DEFAULT_TEXT which, const wchar_t* newText)
{
    if (wrapped)
        wrapped->setDefaultText(which, newText);
}
void CGUISkin::setSize(irr::gui::EGUI_DEFAULT_SIZE which, s32 size)
{
    if (wrapped)
        wrapped->setSize(which, size);
}
irr::gui::IGUIFont* CGUISkin::getFont(irr::gui::EGUI_DEFAULT_FONT which) const
{
    return wrapped ? wrapped->getFont(which) : nullptr;
}
void CGUISkin::setFont(irr::gui::IGUIFont* font, irr::gui::EGUI_DEFAULT_FONT which)
{
    if (wrapped)
        wrapped->setFont(font, which);
}
irr::gui::IGUISpriteBank* CGUISkin::getSpriteBank() const { return wrapped ? wrapped->getSpriteBank() : nullptr; }
void CGUISkin::setSpriteBank(irr::gui::IGUISpriteBank* bank)
{
    if (wrapped)
        wrapped->setSpriteBank(bank);
}
u32 CGUISkin::getIcon(irr::gui::EGUI_DEFAULT_ICON icon) const { return wrapped ? wrapped->getIcon(icon) : 0; }
void CGUISkin::setIcon(irr::gui::EGUI_DEFAULT_ICON icon, u32 index)
{
    if (wrapped)
        wrapped->setIcon(icon, index);
}
void CGUISkin::draw3DButtonPaneStandard(irr::gui::IGUIElement* e, const irr::core::rect<s32>& r,
                                        const irr::core::rect<s32>* clip)
{
    // The pattern of most draw methods below: the image if the style has one, else the wrapped
    // skin with the same arguments.
    if (!drawStyle(GuiSkinStyle::Button, r, std::nullopt, clip) && wrapped)
        wrapped->draw3DButtonPaneStandard(e, r, clip);
}
void CGUISkin::draw3DButtonPanePressed(irr::gui::IGUIElement* e, const irr::core::rect<s32>& r,
                                       const irr::core::rect<s32>* clip)
{
    // The standard button's image decides: with one, the pressed button is
    // drawn from images too (nothing when it has none of its own).
    if (style(GuiSkinStyle::Button).texture) {
        drawStyle(GuiSkinStyle::ButtonPressed, r, std::nullopt, clip);
        return;
    }
    if (wrapped)
        wrapped->draw3DButtonPanePressed(e, r, clip);
}
void CGUISkin::draw3DSunkenPane(irr::gui::IGUIElement* e, irr::video::SColor bg, bool flat, bool fill,
                                const irr::core::rect<s32>& r, const irr::core::rect<s32>* clip)
{
    // The background colour and the flat and fill flags matter only to the wrapped skin; the image
    // ignores them.
    if (!drawStyle(GuiSkinStyle::SunkenPane, r, std::nullopt, clip) && wrapped)
        wrapped->draw3DSunkenPane(e, bg, flat, fill, r, clip);
}
irr::core::rect<s32> CGUISkin::draw3DWindowBackground(irr::gui::IGUIElement* e, bool titleBar,
                                                      irr::video::SColor titleColour, const irr::core::rect<s32>& r,
                                                      const irr::core::rect<s32>* clip,
                                                      irr::core::rect<s32>* checkClientArea)
{
    if (drawStyle(GuiSkinStyle::Window, r, std::nullopt, clip)) {
        // The client area below the window image's title row.
        const CGUISkinStyle& window = style(GuiSkinStyle::Window);
        const s32 top = window.srcBorderCopy[0], left = window.srcBorderCopy[1], right = window.srcBorderCopy[3];
        // Both y values are measured from the top edge. A window from (100, 50) to (400, 300) with
        // borders of top 20, left 8 and right 8 gives (115, 56) to (385, 82).
        const irr::core::rect<s32> client(r.UpperLeftCorner.X + left + 7, r.UpperLeftCorner.Y + 6,
                                          r.LowerRightCorner.X - right - 7, r.UpperLeftCorner.Y + top + 12);
        if (checkClientArea)
            *checkClientArea = client;
        return client;
    }
    return wrapped ? wrapped->draw3DWindowBackground(e, titleBar, titleColour, r, clip, checkClientArea) : r;
}

void CGUISkin::draw3DMenuPaneTinted(irr::gui::IGUIElement* e, const irr::core::rect<s32>& r,
                                    const irr::core::rect<s32>* clip, u32 colour)
{
    // The given colour takes the place of the style's own. If the wrapped skin draws instead, the
    // colour is not used.
    if (!drawStyle(GuiSkinStyle::Pane, r, colour, clip) && wrapped)
        wrapped->draw3DMenuPane(e, r, clip);
}
void CGUISkin::draw3DMenuPane(irr::gui::IGUIElement* e, const irr::core::rect<s32>& r, const irr::core::rect<s32>* clip)
{
    if (!drawStyle(GuiSkinStyle::Pane, r, std::nullopt, clip) && wrapped)
        wrapped->draw3DMenuPane(e, r, clip);
}
void CGUISkin::draw3DToolBar(irr::gui::IGUIElement* e, const irr::core::rect<s32>& r, const irr::core::rect<s32>* clip)
{
    if (!drawStyle(GuiSkinStyle::ToolBar, r, std::nullopt, clip) && wrapped)
        wrapped->draw3DToolBar(e, r, clip);
}
void CGUISkin::draw3DTabButton(irr::gui::IGUIElement* e, bool active, const irr::core::rect<s32>& r,
                               const irr::core::rect<s32>* clip, irr::gui::EGUI_ALIGNMENT alignment)
{
    // Tabs have no style of their own: button and body both use the window image, and an active
    // tab's image is the same as an inactive one's.
    if (!drawStyle(GuiSkinStyle::Window, r, std::nullopt, clip) && wrapped)
        wrapped->draw3DTabButton(e, active, r, clip, irr::gui::EGUIA_UPPERLEFT);
    (void)alignment;
}
void CGUISkin::draw3DTabBody(irr::gui::IGUIElement* e, bool border, bool background, const irr::core::rect<s32>& r,
                             const irr::core::rect<s32>* clip, s32 tabHeight, irr::gui::EGUI_ALIGNMENT alignment)
{
    if (!drawStyle(GuiSkinStyle::Window, r, std::nullopt, clip) && wrapped)
        wrapped->draw3DTabBody(e, border, background, r, clip, -1, irr::gui::EGUIA_UPPERLEFT);
    (void)tabHeight;
    (void)alignment;
}
void CGUISkin::drawIcon(irr::gui::IGUIElement* e, irr::gui::EGUI_DEFAULT_ICON icon, const irr::core::position2di p,
                        u32 start, u32 current, bool loop, const irr::core::rect<s32>* clip)
{
    // Batched quads go out first, since the wrapped skin draws the icon without going through the
    // batch.
    if (render2d::batching)
        render2d::flushScreen();
    if (wrapped)
        wrapped->drawIcon(e, icon, p, start, current, loop, clip);
}
void CGUISkin::draw2DRectangle(irr::gui::IGUIElement* e, const irr::video::SColor& c, const irr::core::rect<s32>& r,
                               const irr::core::rect<s32>* clip)
{
    // The colour c reaches only the wrapped skin; the image is drawn in the style's own colour.
    if (!drawStyle(GuiSkinStyle::Rectangle, r, std::nullopt, clip) && wrapped)
        wrapped->draw2DRectangle(e, c, r, clip);
}

CGUISkin* getCurrentGUISkin() { return currentSkin; }

void releaseCurrentGUISkin()
{
    // The pointer is cleared before the drop, so nothing run by the destructor can find the skin
    // as current. If the environment still holds it, the skin lives on there.
    if (CGUISkin* skin = currentSkin) {
        currentSkin = nullptr;
        skin->drop();
    }
}

bool drawCurrentSkinStyle(GuiSkinStyle style, const irr::core::rect<s32>& rectangle, const u32* colour)
{
    if (!currentSkin)
        return false;
    // The result of drawStyle is not passed on: true says that a skin is loaded, not that this
    // style has an image. A null colour selects the style's own.
    currentSkin->drawStyle(style, rectangle, colour ? std::optional<u32>(*colour) : std::nullopt);
    return true;
}
