#pragma once
// Banners: rich text laid out into a rectangle. Words wrap at the
// rectangle's width, lines break at line feeds, and the names of registered
// tokens inside the text become inline icons or switch the text colour.
//
// The token table is process-wide (scripts fill it with AddIconToken and
// AddColorToken); names are compared in full. The layout of a text is kept
// in a bounded process-wide cache keyed by the whole text: a later banner
// with the same text copies it. The cache is emptied whenever a token is
// registered (texts may lay out differently then) and when it is full.
//
// A banner without a font (the dedicated server) or without an owner is
// not laid out and draws nothing. Texts beyond kMaxBannerTextBytes are cut.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <rect.h>

#include "app/CoreTypes.h"

namespace irr::gui { class IGUIFont; }
namespace irr::video { class ITexture; }

inline constexpr size_t kMaxBannerTextBytes = 16u << 10;
inline constexpr size_t kMaxBannerTokenNameBytes = 32;
inline constexpr size_t kMaxBannerTokens = 4096;
// Longer names are refused (names above 32 bytes are kept for icon look-ups
// by name, but never found inside texts).
inline constexpr size_t kMaxBannerTokenNameStored = 1024;
inline constexpr size_t kMaxCachedBannerLayouts = 512;
// Colour of runs drawn in the banner's own colour, in the cache.
inline constexpr u32 kBannerOwnColour = 0x01010101;

struct BannerToken
{
    // Whether the texture loaded at registration (an icon token); a token
    // without one is a colour token. The texture itself is looked up by
    // file (and team) when drawn, so no pointer outlives the driver's.
    bool hasTexture = false;
    s32 frameWidth = 0;
    s32 frameHeight = 0;
    s32 frame = 0;
    s32 team = 0;
    bool teamForm = false;
    u32 colour = 0xFFFFFFFF;
    std::string file;
};

// The token table.
namespace bannertokens {
// Icon token of a texture in a team's colours, or plain in a colour.
void addIconToken(const std::string& name, const std::string& file, Vec2f frameDimension, s32 frame, s32 team);
void addIconToken(const std::string& name, const std::string& file, Vec2f frameDimension, s32 frame, u32 colour);
void addColorToken(const std::string& name, u32 colour);
// The record of a name, or null.
const BannerToken* find(std::string_view name);
// The token's current texture (null for a colour token or one that does not load).
irr::video::ITexture* textureOf(const BannerToken& token);
// The texture file without its team suffix; empty for unknown and colour tokens.
std::string iconTokenFilename(const std::string& name);
// Rewrites the text with every registered name (at most 32 bytes) between
// backticks, the shortest name ending at each byte first. Linear in the
// text: one automaton over all names.
std::string markTokens(std::string_view text);
// Forgets every token and every cached layout (tests).
void clearAll();
size_t count();
} // namespace bannertokens

class CBanner;

// The object whose banner list holds banners (the HUD).
class CBannerList
{
public:
    ~CBannerList();
    void add(CBanner* banner);
    void remove(CBanner* banner);
    size_t size() const { return banners.size(); }

private:
    std::vector<CBanner*> banners;
};

// The owner of the banners the GUI text drawing builds for one call. The
// HUD installs its own list when it starts; until then a list of the GUI
// toolkit's own holds them.
CBannerList* textBannerOwner();
void setTextBannerOwner(CBannerList* owner);

struct BannerTextRun
{
    irr::core::rect<s32> rect;
    core::stringw text;
    u32 colour = 0;
};

struct BannerIcon
{
    s32 x = 0;
    s32 y = 0;
    const BannerToken* token = nullptr;
    u32 colour = 0xFFFFFFFF;
};

class CBanner
{
public:
    CBanner() = default;
    ~CBanner();
    CBanner(const CBanner&) = delete;
    CBanner& operator=(const CBanner&) = delete;

    void init(CBannerList* owner, irr::gui::IGUIFont* font, const irr::core::rect<s32>& rect, const std::string& text,
              bool hcentre, bool vcentre, bool framed, u32 colour);
    void render();

    CBannerList* owner = nullptr;
    irr::core::rect<s32> rect;
    irr::core::position2d<s32> origin{0, 0};
    std::string text;
    irr::gui::IGUIFont* font = nullptr;
    bool hcentre = false;
    bool vcentre = false;
    bool framed = false;
    u32 colour = 0xFFFFFFFF;
    s32 textMode = 2;
    std::vector<BannerTextRun> runs;
    std::vector<BannerIcon> icons;

private:
    void layout();
};

// Cached layouts (tests).
size_t cachedBannerLayouts();

// Draws a text as the GUI text drawing does: one banner, framed false,
// owned by textBannerOwner(), drawn and gone.
void drawBannerText(irr::gui::IGUIFont* font, const std::string& text, const irr::core::rect<s32>& box, u32 colour,
                    bool hcentre, bool vcentre);
