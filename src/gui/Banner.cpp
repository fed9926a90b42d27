/*
 * Turns text with embedded token names into placed runs of text and icons and draws them.
 * Registration fills a process-wide table. CBanner::init copies a finished layout from the cache
 * or calls layout(), which has markTokens quote the names and then splits the result. Positions
 * are stored relative to a corner that render() adds, so a layout can be reused elsewhere. An
 * accepted registration empties the cache, and a new name also leaves the search automaton to be
 * rebuilt by the next markTokens. None of this shared state is locked.
 */
#include "gui/Banner.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "gfx/GuiHeaders.h"

#include <IGUIFont.h>
#include <ITexture.h>

#include "app/Profiler.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "gfx/Graphics.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GuiText.h"

namespace {

// Frame sizes beyond this are cut to it (twice the size is drawn).
constexpr s32 kMaxFrameSize = 4096;
// Bytes of text (keys and runs) the layout cache holds at most.
constexpr size_t kMaxCachedBannerBytes = 4u << 20;

// Lines of one kind: at most one every ten seconds; the lines held back
// are counted and reported with the next.
class LineLimit
{
public:
    // With calls at 0, 3, 7 and 11 seconds, the first is printed at once, the next two are
    // counted, and the last ends in "(2 more since the last line)".
    void print(const std::string& line)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (printed && now - last < std::chrono::seconds(10)) {
            ++heldBack;
            return;
        }
        printed = true;
        last = now;
        CConsole* console = getConsole();
        if (!console)
            return;
        std::string text = line;
        if (heldBack)
            text += " (" + std::to_string(heldBack) + " more since the last line)";
        heldBack = 0;
        console->print(stripControlCharacters(text), ConsoleColour::WARNING);
    }

private:
    std::chrono::steady_clock::time_point last{};
    bool printed = false;
    u32 heldBack = 0;
};
LineLimit refusedTokenLines;
LineLimit cutTextLines;

// Negative sizes become 0, and render() skips such frames.
s32 frameSize(f32 value) { return std::clamp(guidraw::toPixel(value), 0, kMaxFrameSize); }

// Keeps at most `limit` bytes of UTF-8 text, not cutting a character.
std::string cutText(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte to drop. If it continues a character, that character began
    // earlier and goes as a whole: with limit 64 and a two-byte character at 63 and 64, end steps
    // back to 63.
    size_t end = limit;
    while (end > 0 && (u8(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// ---- The token table and its automaton -----------------------------------

struct AutomatonState
{
    std::unordered_map<unsigned char, int> next;
    // State of the longest proper suffix of this state's text that also starts some name; 0 is the
    // root, the empty text.
    int fail = 0;
    // Length of the shortest name that ends this state's text (0: none).
    size_t shortest = 0;
    size_t depth = 0;
};

struct TokenTable
{
    // Each record has its own allocation, so the pointers kept in BannerIcon survive a rehash and
    // a repeated registration of the name.
    std::unordered_map<std::string, std::unique_ptr<BannerToken>> tokens;
    std::vector<AutomatonState> automaton;
    bool automatonStale = true;

    void buildAutomaton();
};

TokenTable& table()
{
    static TokenTable t;
    return t;
}

// Builds an Aho-Corasick automaton. Each usable name is walked in from the root, adding states as
// needed; a breadth-first pass then sets the failure links. States are named by index, since the
// vector moves them while it grows.
void TokenTable::buildAutomaton()
{
    automaton.assign(1, AutomatonState());
    for (const auto& entry : tokens) {
        const std::string& name = entry.first;
        if (name.empty() || name.size() > kMaxBannerTokenNameBytes)
            continue;
        int s = 0;
        for (unsigned char c : name) {
            auto it = automaton[size_t(s)].next.find(c);
            if (it == automaton[size_t(s)].next.end()) {
                automaton.push_back(AutomatonState());
                automaton.back().depth = automaton[size_t(s)].depth + 1;
                const int created = int(automaton.size() - 1);
                automaton[size_t(s)].next[c] = created;
                s = created;
            } else {
                s = it->second;
            }
        }
        automaton[size_t(s)].shortest = name.size();
    }
    // Breadth first: failure links, then the shortest name of each state
    // from its own and its failure state's.
    std::vector<int> order;
    order.reserve(automaton.size());
    for (const auto& edge : automaton[0].next) {
        automaton[size_t(edge.second)].fail = 0;
        order.push_back(edge.second);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const int s = order[i];
        // The failure state is nearer the root, so breadth-first order has already settled its
        // value. With the names ab and b, state ab starts at 2 and inherits 1: in the text ab only
        // the b is marked, and the longer name is not found.
        const size_t inherited = automaton[size_t(automaton[size_t(s)].fail)].shortest;
        if (inherited && (!automaton[size_t(s)].shortest || inherited < automaton[size_t(s)].shortest))
            automaton[size_t(s)].shortest = inherited;
        for (const auto& edge : automaton[size_t(s)].next) {
            // Follow the parent's failure chain until a state there goes on with the same byte.
            // For the names abc and bd, state ab links to b, but abc finds no c after b or at the
            // root and links to 0.
            int f = automaton[size_t(s)].fail;
            for (;;) {
                auto it = automaton[size_t(f)].next.find(edge.first);
                if (it != automaton[size_t(f)].next.end() && it->second != edge.second) {
                    automaton[size_t(edge.second)].fail = it->second;
                    break;
                }
                if (f == 0) {
                    automaton[size_t(edge.second)].fail = 0;
                    break;
                }
                f = automaton[size_t(f)].fail;
            }
            order.push_back(edge.second);
        }
    }
    automatonStale = false;
}

// ---- The layout cache -------------------------------------------------------

struct CachedLayout
{
    irr::core::rect<s32> rect;
    std::vector<BannerTextRun> runs;
    std::vector<BannerIcon> icons;
};

struct LayoutCache
{
    std::unordered_map<std::string, CachedLayout> entries;
    size_t bytes = 0;

    void clear()
    {
        entries.clear();
        bytes = 0;
    }
};

LayoutCache& layoutCache()
{
    static LayoutCache cache;
    return cache;
}

size_t layoutBytes(const std::string& text, const std::vector<BannerTextRun>& runs)
{
    size_t bytes = text.size() + 64;
    for (const BannerTextRun& run : runs)
        bytes += run.text.size() * sizeof(wchar_t) + sizeof(BannerTextRun);
    return bytes;
}

// A registration changes how texts lay out: cached layouts go.
BannerToken* record(const std::string& name)
{
    TokenTable& t = table();
    // Known names are looked up before the limits apply, so they can be registered again in a full
    // table. The automaton stays valid then, as the set of names is unchanged.
    auto it = t.tokens.find(name);
    if (it != t.tokens.end()) {
        layoutCache().clear();
        return it->second.get();
    }
    if (name.empty() || name.size() > kMaxBannerTokenNameStored || t.tokens.size() >= kMaxBannerTokens) {
        if (name.empty())
            refusedTokenLines.print("Banner token with an empty name refused");
        else if (name.size() > kMaxBannerTokenNameStored)
            refusedTokenLines.print("Banner token " + cutText(name, 64) + "... refused: its name has "
                                    + std::to_string(name.size()) + " bytes");
        else
            refusedTokenLines.print("Banner token " + cutText(name, 64) + " refused: the table holds "
                                    + std::to_string(kMaxBannerTokens) + " tokens already");
        return nullptr;
    }
    BannerToken* token = t.tokens.emplace(name, std::make_unique<BannerToken>()).first->second.get();
    t.automatonStale = true;
    layoutCache().clear();
    return token;
}

bool textureLoads(const std::string& file, s32 team, bool teamForm)
{
    BannerToken probe;
    probe.file = file;
    probe.team = team;
    probe.teamForm = teamForm;
    return bannertokens::textureOf(probe) != nullptr;
}

s32 widthOf(irr::gui::IGUIFont* font, const std::string& utf8)
{
    if (utf8.empty())
        return 0;
    return s32(std::min<u32>(font->getDimension(fromUtf8(utf8).c_str()).Width, u32(INT32_MAX / 4)));
}

// Positions are worked out in 64 bits and stop at the s32 limits here instead of overflowing.
s32 clampS32(int64_t v) { return s32(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

CBannerList& ownTextBanners()
{
    static CBannerList list;
    return list;
}
CBannerList* g_textBannerOwner = nullptr;

} // namespace

namespace bannertokens {

void addIconToken(const std::string& name, const std::string& file, Vec2f dim, s32 frame, s32 team)
{
    BannerToken* token = record(name);
    if (!token)
        return;
    // The texture is tried again only if what selects it changed or the last try failed; a new
    // frame or size costs no load. The test needs the old values, so it comes before the
    // assignments.
    if (!token->teamForm || token->team != team || token->file != file || !token->hasTexture)
        token->hasTexture = textureLoads(file, team, true);
    token->teamForm = true;
    token->team = team;
    token->file = file;
    token->frameWidth = frameSize(dim.X);
    token->frameHeight = frameSize(dim.Y);
    token->frame = frame;
    token->colour = 0xFFFFFFFF;
}

void addIconToken(const std::string& name, const std::string& file, Vec2f dim, s32 frame, u32 colour)
{
    BannerToken* token = record(name);
    if (!token)
        return;
    if (token->teamForm || token->file != file || !token->hasTexture)
        token->hasTexture = textureLoads(file, 0, false);
    token->teamForm = false;
    token->file = file;
    token->frameWidth = frameSize(dim.X);
    token->frameHeight = frameSize(dim.Y);
    token->frame = frame;
    token->colour = colour;
}

void addColorToken(const std::string& name, u32 colour)
{
    BannerToken* token = record(name);
    if (!token)
        return;
    token->hasTexture = false;
    token->frame = 0;
    token->colour = colour;
}

const BannerToken* find(std::string_view name)
{
    const TokenTable& t = table();
    auto it = t.tokens.find(std::string(name));
    return it == t.tokens.end() ? nullptr : it->second.get();
}

// Also null without a graphics object. Icon names registered in that state have no texture and act
// as colour names until they are registered again.
irr::video::ITexture* textureOf(const BannerToken& token)
{
    CGraphics* graphics = getGraphics();
    if (!graphics || token.file.empty())
        return nullptr;
    if (token.teamForm)
        return graphics->getTextureForTeam(token.file.c_str(), token.team, 0);
    return graphics->LoadTexture(token.file.c_str(), 0);
}

std::string iconTokenFilename(const std::string& name)
{
    const BannerToken* token = find(name);
    if (!token || !token->hasTexture)
        return std::string();
    std::string file = token->file;
    s32 team = 0, skin = 0;
    return SplitTeamTextureName(file, team, skin);
}

// One pass in which s stands for the longest start of a name ending at the current byte. With the
// name $A$, the text x$A$y hits at i = 3 with length 3 and start 1, and only those three bytes are
// quoted.
std::string markTokens(std::string_view text)
{
    TokenTable& t = table();
    if (t.automatonStale)
        t.buildAutomaton();
    const std::vector<AutomatonState>& a = t.automaton;
    std::string out;
    out.reserve(text.size() + 16);
    size_t copied = 0;
    int s = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // On a mismatch, try ever shorter suffixes until one goes on with c; at the root, a byte
        // that starts no name is passed over.
        for (;;) {
            auto it = a[size_t(s)].next.find(c);
            if (it != a[size_t(s)].next.end()) {
                s = it->second;
                break;
            }
            if (s == 0)
                break;
            s = a[size_t(s)].fail;
        }
        const size_t length = a[size_t(s)].shortest;
        if (!length)
            continue;
        // start cannot lie before copied: the search restarted from the root there, so s covers
        // only bytes read since.
        const size_t start = i + 1 - length;
        out.append(text.substr(copied, start - copied));
        out += '`';
        out.append(text.substr(start, length));
        out += '`';
        copied = i + 1;
        s = 0; // the next name starts after this one
    }
    out.append(text.substr(copied));
    return out;
}

// Cached icons point at the records, so the cache goes too. Banners already laid out hold such
// pointers as well and must not be rendered after this.
void clearAll()
{
    table().tokens.clear();
    table().automatonStale = true;
    layoutCache().clear();
}

size_t count() { return table().tokens.size(); }

} // namespace bannertokens

// The list does not own its banners. It clears their owner so that a banner outliving it does not
// call remove() on it.
CBannerList::~CBannerList()
{
    for (CBanner* banner : banners)
        banner->owner = nullptr;
}

void CBannerList::add(CBanner* banner) { banners.push_back(banner); }

void CBannerList::remove(CBanner* banner)
{
    // Finding nothing is normal: a banner initialised without a font has an owner but was not
    // added.
    auto it = std::find(banners.begin(), banners.end(), banner);
    if (it != banners.end())
        banners.erase(it);
}

CBannerList* textBannerOwner() { return g_textBannerOwner ? g_textBannerOwner : &ownTextBanners(); }
// Only the pointer is kept: install null or another list before the current one is destroyed.
void setTextBannerOwner(CBannerList* owner) { g_textBannerOwner = owner; }

size_t cachedBannerLayouts() { return layoutCache().entries.size(); }

CBanner::~CBanner()
{
    if (owner)
        owner->remove(this);
}

// Call it once per banner: each call with a font and an owner adds a list entry, and the
// destructor removes one. The fields set first are the ones layout() reads.
void CBanner::init(CBannerList* own, irr::gui::IGUIFont* f, const irr::core::rect<s32>& r, const std::string& t,
                   bool hc, bool vc, bool fr, u32 c)
{
    CProfileScope scope("<banner:init>");
    owner = own;
    rect = r;
    if (t.size() > kMaxBannerTextBytes) {
        cutTextLines.print("Banner text of " + std::to_string(t.size()) + " bytes cut to "
                        + std::to_string(kMaxBannerTextBytes));
        text = cutText(t, kMaxBannerTextBytes);
    } else {
        text = t;
    }
    font = f;
    hcentre = hc;
    vcentre = vc;
    framed = fr;
    colour = c;
    origin = irr::core::position2d<s32>(0, 0);
    textMode = 2;
    runs.clear();
    icons.clear();
    if (owner && font) {
        owner->add(this);
        LayoutCache& cache = layoutCache();
        // The key is the text alone, after any cut. A hit brings the wrapping, measures and
        // rectangle size of the banner laid out first; only the own colour is replaced.
        auto hit = cache.entries.find(text);
        if (hit != cache.entries.end()) {
            runs = hit->second.runs;
            icons = hit->second.icons;
            for (BannerTextRun& run : runs)
                if (run.colour == kBannerOwnColour)
                    run.colour = colour;
            rect = hit->second.rect;
        } else {
            {
                CProfileScope parse("<banner:parse>");
                layout();
            }
            // Runs in the banner's own colour are stored under a marker. A text laid out in white
            // and found again by a red banner comes out red, while runs in other colours keep
            // theirs.
            CachedLayout stored{rect, runs, icons};
            for (BannerTextRun& run : stored.runs)
                if (run.colour == colour)
                    run.colour = kBannerOwnColour;
            const size_t bytes = layoutBytes(text, runs);
            // The cache is emptied as a whole: with 512 layouts held, the next new text leaves
            // just one.
            if (cache.entries.size() >= kMaxCachedBannerLayouts || cache.bytes + bytes > kMaxCachedBannerBytes)
                cache.clear();
            cache.bytes += bytes;
            cache.entries.emplace(text, std::move(stored));
        }
    }
    // Origin: the caller's corner; a framed banner is first kept on the screen.
    irr::core::rect<s32> placed = r;
    if (framed) {
        CGraphics* graphics = getGraphics();
        const s32 sw = graphics ? graphics->getScreenWidth() : 0;
        const s32 sh = graphics ? graphics->getScreenHeight() : 0;
        auto shift = [&](s32 dx, s32 dy) {
            placed.UpperLeftCorner.X = clampS32(int64_t(placed.UpperLeftCorner.X) + dx);
            placed.LowerRightCorner.X = clampS32(int64_t(placed.LowerRightCorner.X) + dx);
            placed.UpperLeftCorner.Y = clampS32(int64_t(placed.UpperLeftCorner.Y) + dy);
            placed.LowerRightCorner.Y = clampS32(int64_t(placed.LowerRightCorner.Y) + dy);
        };
        // The right edge is handled last and wins if the banner is wider than the screen. On a
        // screen 800 wide, X from 700 to 900 becomes 600 to 800.
        if (placed.UpperLeftCorner.X < 0)
            shift(clampS32(-int64_t(placed.UpperLeftCorner.X)), 0);
        if (placed.LowerRightCorner.X > sw)
            shift(clampS32(int64_t(sw) - placed.LowerRightCorner.X), 0);
        // The top edge is kept at 15 or lower down. Without graphics the height is 0, and the
        // bottom edge is aligned with it instead. At height 600, Y from 650 to 700 becomes 550 to
        // 600.
        if (placed.UpperLeftCorner.Y < 15) {
            shift(0, clampS32(15 - int64_t(placed.UpperLeftCorner.Y)));
            if (sh < 15)
                shift(0, clampS32(int64_t(sh) - placed.LowerRightCorner.Y));
        } else if (placed.UpperLeftCorner.Y > sh) {
            shift(0, clampS32(int64_t(sh) - placed.LowerRightCorner.Y));
        }
    }
    origin = placed.UpperLeftCorner;
}

// Splits the marked text into runs and icons. pending is the run being gathered, gap the blanks
// after it, and word the letters that still wait for the width check. lw is the width used on the
// line, icons included, and x is where pending starts, so lw - x is the width of pending. Keep
// both in step when changing a branch.
void CBanner::layout()
{
    const s32 lineHeight = s32(std::min<u32>(
        font->getDimension(L"jklopqtyABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890(&%#$%@#!@<>?:}{").Height, 4096u));
    const int64_t wrap = int64_t(rect.LowerRightCorner.X) - rect.UpperLeftCorner.X;
    std::string marked = bannertokens::markTokens(text);
    // The added line feed makes the loop hand over the last run; without it the final line would
    // not be drawn.
    marked += " \n";

    int64_t x = 0, y = 0, lw = 0;
    std::string pending, word, gap, tokenName, openColour;
    bool inToken = false;
    u32 current = colour;

    // Runs of blanks draw nothing and are left out.
    auto addRun = [&](const std::string& utf8) {
        if (utf8.find_first_not_of(' ') == std::string::npos)
            return;
        BannerTextRun run;
        run.text = fromUtf8(utf8);
        const s32 w = s32(std::min<u32>(font->getDimension(run.text.c_str()).Width, u32(INT32_MAX / 4)));
        run.rect = irr::core::rect<s32>(clampS32(x), clampS32(y), clampS32(x + w), clampS32(y + lineHeight));
        run.colour = current;
        runs.push_back(std::move(run));
    };
    auto newLine = [&] {
        x = 0;
        y += lineHeight;
        lw = 0;
    };
    auto separator = [&](bool lineBreak) {
        if (!word.empty()) {
            const int64_t wg = widthOf(font, gap), ww = widthOf(font, word);
            // With wrap 100 and lw 80, a gap of 5 and a word of 15 make exactly 100 and stay. A
            // word of 20 starts the next line and the gap is dropped. A word wider than the line
            // is not split.
            if (lw + wg + ww > wrap) {
                addRun(pending);
                newLine();
                pending = word;
                lw = ww;
            } else {
                pending += gap;
                pending += word;
                lw += wg + ww;
            }
            word.clear();
            gap.clear();
        }
        gap += ' ';
        if (lineBreak) {
            pending += gap;
            addRun(pending);
            pending.clear();
            word.clear();
            gap.clear();
            newLine();
        }
    };
    // A token ends the current run, since an icon takes up room in the line and a colour applies
    // to a whole run. No blank follows the word touching the token, so that word is placed here.
    auto openToken = [&] {
        const int64_t wg = widthOf(font, gap), ww = widthOf(font, word);
        if (lw + wg + ww <= wrap) {
            pending += gap;
            pending += word;
            lw += wg + ww;
            addRun(pending);
        } else {
            // The text before the token goes on; the word before it starts
            // the next line (unless the line is empty), the token follows it.
            addRun(pending);
            if (lw > 0)
                newLine();
            addRun(word);
            lw = ww;
        }
        x = lw;
        pending.clear();
        word.clear();
        gap.clear();
        tokenName.clear();
        inToken = true;
    };
    auto closeToken = [&] {
        inToken = false;
        // The open colour's name met again ends it, and text goes on in opaque black. One colour
        // is open at a time; another colour name replaces it.
        if (tokenName == openColour) {
            current = 0xFF000000;
            openColour.clear();
            return;
        }
        const BannerToken* token = bannertokens::find(tokenName);
        if (token && !token->hasTexture) {
            current = token->colour;
            openColour = tokenName;
        } else if (token) {
            BannerIcon icon;
            icon.x = clampS32(x);
            // Icons are drawn at twice the frame size: a 16 by 16 frame is raised by 4 and takes
            // 32 of the line. The icon itself does not wrap, but its width counts against the next
            // word.
            icon.y = clampS32(y - token->frameHeight / 4);
            // Registering the name again changes this record, so a live banner shows the new frame
            // with the old spacing and colour.
            icon.token = token;
            icon.colour = token->colour;
            icons.push_back(icon);
            x += 2 * int64_t(token->frameWidth);
            lw += 2 * int64_t(token->frameWidth);
        } else {
            // Not a token (a backtick of the text itself): shown as a word.
            word = tokenName;
        }
    };

    // Bytes suffice for UTF-8: the separators are ASCII, and longer characters consist of bytes
    // from 0x80 up.
    for (size_t i = 0; i < marked.size(); ++i) {
        const char b = marked[i];
        if (b == ' ') {
            separator(false);
        } else if (b == '\n' || b == '\r') {
            separator(true);
            if (b == '\r' && i + 1 < marked.size() && marked[i + 1] == '\n')
                ++i;
        } else if (b == '`') {
            if (inToken)
                closeToken();
            else
                openToken();
        } else if (inToken) {
            tokenName += b;
        } else {
            word += b;
        }
    }
    // The bottom edge stays and the top moves. y is already one line past the last, so a single
    // line of height 20 gives a height of 20 + 20 - 8 = 32.
    rect.UpperLeftCorner.Y = clampS32(int64_t(rect.LowerRightCorner.Y) - lineHeight - y + 8);
}

void CBanner::render()
{
    if (!render2d::drawingDriver())
        return;
    CProfileScope scope("<banner:render>");
    const s32 ox = origin.X, oy = origin.Y;
    if (framed) {
        CProfileScope background("<background>");
        const int64_t w = int64_t(rect.LowerRightCorner.X) - rect.UpperLeftCorner.X;
        const int64_t h = int64_t(rect.LowerRightCorner.Y) - rect.UpperLeftCorner.Y;
        guidraw::drawStyle(GuiSkinStyle::GameWindow,
                           irr::core::rect<s32>(clampS32(int64_t(ox) - 8), clampS32(int64_t(oy) - 16),
                                                clampS32(int64_t(ox) + w + 8), clampS32(int64_t(oy) + h)));
    }
    {
        CProfileScope iconScope("<icon>");
        for (const BannerIcon& icon : icons) {
            irr::video::ITexture* texture = icon.token ? bannertokens::textureOf(*icon.token) : nullptr;
            if (!texture)
                continue;
            const s32 textureWidth = s32(std::min<u32>(texture->getOriginalSize().Width, u32(INT32_MAX)));
            // A frame wider than the texture is narrowed to it, so after the check below perRow is
            // at least 1.
            const s32 cw = std::min(icon.token->frameWidth, textureWidth);
            const s32 fh = icon.token->frameHeight;
            const s32 frame = icon.token->frame;
            // No frames of no size, and no frames before the first.
            if (cw <= 0 || fh <= 0 || frame < 0)
                continue;
            const s32 perRow = textureWidth / cw;
            // Frames run left to right, then down. A texture 64 wide holds four 16 by 16 frames
            // per row, so frame 6 is column 2 of row 1, at 32, 16.
            const int64_t sx = int64_t(frame % perRow) * cw, sy = int64_t(frame / perRow) * fh;
            const int64_t dx = int64_t(ox) + icon.x, dy = int64_t(oy) + icon.y;
            guidraw::drawTexturedQuad(
                texture, irr::core::rect<s32>(clampS32(sx), clampS32(sy), clampS32(sx + cw), clampS32(sy + fh)),
                irr::core::rect<s32>(clampS32(dx), clampS32(dy), clampS32(dx + 2 * int64_t(cw)),
                                     clampS32(dy + 2 * int64_t(fh))),
                icon.colour);
        }
    }
    CProfileScope textScope("<text>");
    for (const BannerTextRun& run : runs) {
        irr::core::rect<s32> box = run.rect;
        box += irr::core::position2d<s32>(ox, oy);
        guitext::draw(font, run.text, box, run.colour, hcentre, vcentre, textMode, nullptr);
    }
}

void drawBannerText(irr::gui::IGUIFont* font, const std::string& text, const irr::core::rect<s32>& box, u32 colour,
                    bool hcentre, bool vcentre)
{
    // The banner enters the owner's list in init() and leaves it in its destructor. Repeated draws
    // of a text skip the parsing while the cache holds its layout.
    CBanner banner;
    banner.init(textBannerOwner(), font, box, text, hcentre, vcentre, false, colour);
    banner.render();
}
