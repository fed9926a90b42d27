#pragma once
// The program's GUI skin and its loader. A skin definition file names, per
// style, a nine-patch image (texture and source borders) and a colour; the
// skin draws a style's image when the style has a texture and otherwise
// hands the call to the skin it wraps (the GUI environment's previous one).
//
// Definition files and style textures come through the file index (mods and
// the cache may replace them) and the checked image reader. A file that is
// too large or not text is refused with a console line and the skin in use
// stays; a malformed value gets a line and leaves the value as it was. Lines
// about skin files are rate-bounded.
#include <optional>
#include <string>
#include <unordered_map>

#include "gfx/GuiHeaders.h"

#include <IGUISkin.h>

#include "app/CoreTypes.h"
#include "gfx/GuiDrawing.h"

inline constexpr size_t kGuiSkinStyleCount = size_t(GuiSkinStyle::Count);
// The largest skin definition file read.
inline constexpr size_t kMaxGuiSkinFileBytes = 256u << 10;

const char* guiSkinStyleName(GuiSkinStyle style);

struct CGUISkinStyle
{
    // Top, left, bottom, right borders of the nine-patch, in source pixels
    // (the order a definition file writes them in).
    s32 srcBorder[4] = {0, 0, 0, 0};
    s32 srcBorderCopy[4] = {0, 0, 0, 0};
    irr::video::ITexture* texture = nullptr;
    core::stringc textureFileName;
    u32 colour = 0xFFFFFFFF;
};

class CGUISkinDefinition
{
public:
    // Reads the keys of the text (later keys replace earlier ones) and fills
    // the styles and the font entries. Textures are not loaded here.
    void parse(const std::string& text, const std::string& fileName);

    CGUISkinStyle styles[kGuiSkinStyleCount];
    std::string guiFont;
    std::string guiFontTTFSize;
    // The font size: decimal, or hexadecimal after two characters when the
    // value holds an "x"; 0 when empty or not a number.
    s32 fontSize = 0;
    // Values that were refused while parsing.
    u32 malformedValues = 0;
};

// Parses up to four integers written "%d , %d , %d , %d" (each saturated to
// s32); the count read.
int parseGuiSkinInts(const std::string& value, s32 out[4]);
// The skin definition's font size of a value (see CGUISkinDefinition::fontSize).
s32 parseGuiSkinFontSize(const std::string& value);
// Reads a skin definition file (at most kMaxGuiSkinFileBytes, no NUL bytes);
// false with the reason.
bool readGuiSkinFile(const std::string& path, std::string& text, std::string& error);
// Prints a line about skin, configuration and layout files, at most a few a
// minute (a count of the rest goes with the next line printed).
void printGuiSkinLine(SColor colour, const std::string& line);
// Starts a fresh minute of those lines (for a caller that must see its own).
void resetGuiSkinLineBudget();

class CGUISkin : public irr::gui::IGUISkin
{
public:
    CGUISkin(irr::video::IVideoDriver* driver, irr::gui::IGUISkin* wrapped, const CGUISkinDefinition& definition);
    ~CGUISkin() override;

    // Loads the definition file into a new skin that wraps the environment's
    // current one (when that is a loaded skin, the one it wraps: a load
    // replaces the skin), makes it the current skin and installs it. False
    // without a drawing driver, when the file is not found or is refused.
    static bool LoadSkin(const std::string& path, irr::gui::IGUIFont* font);

    // A style's nine-patch over the rectangle in the given colour, or in
    // the style's own without one; false (nothing drawn) when the style has
    // no texture.
    bool drawStyle(GuiSkinStyle style, const irr::core::rect<s32>& rectangle, std::optional<u32> colour,
                   const irr::core::rect<s32>* clip = nullptr);
    // The menu pane's image tinted; without one, the wrapped skin's plain
    // menu pane (the colour unused).
    void draw3DMenuPaneTinted(irr::gui::IGUIElement* element, const irr::core::rect<s32>& rect,
                              const irr::core::rect<s32>* clip, u32 colour);
    // A progress bar: the ProgressBar image over the rectangle, and the
    // ProgressBarFilled image in the colour over the filled fraction (0 to
    // 1; nothing filled for 0, below or NaN). A filled part narrower than
    // the bar is high is drawn as wide as that and clipped to its width.
    // Nothing without both images.
    void drawProgressBar(irr::gui::IGUIElement* element, const irr::core::rect<s32>& rect,
                         const irr::core::rect<s32>* clip, u32 colour, f32 fraction);
    // The game's progress bar: the GameRectangle image, and the
    // GameProgressBar image over the filled part (clipped to the bar), each
    // in its own colour.
    void drawGameProgressBar(const irr::core::rect<s32>& rect, f32 fraction);
    const CGUISkinStyle& style(GuiSkinStyle s) const { return definition.styles[size_t(s)]; }
    const CGUISkinDefinition& getDefinition() const { return definition; }
    irr::gui::IGUISkin* getWrapped() const { return wrapped; }

    irr::video::SColor getColor(irr::gui::EGUI_DEFAULT_COLOR color) const override;
    void setColor(irr::gui::EGUI_DEFAULT_COLOR which, irr::video::SColor newColor) override;
    s32 getSize(irr::gui::EGUI_DEFAULT_SIZE size) const override;
    const wchar_t* getDefaultText(irr::gui::EGUI_DEFAULT_TEXT text) const override;
    void setDefaultText(irr::gui::EGUI_DEFAULT_TEXT which, const wchar_t* newText) override;
    void setSize(irr::gui::EGUI_DEFAULT_SIZE which, s32 size) override;
    irr::gui::IGUIFont* getFont(irr::gui::EGUI_DEFAULT_FONT which = irr::gui::EGDF_DEFAULT) const override;
    void setFont(irr::gui::IGUIFont* font, irr::gui::EGUI_DEFAULT_FONT which = irr::gui::EGDF_DEFAULT) override;
    irr::gui::IGUISpriteBank* getSpriteBank() const override;
    void setSpriteBank(irr::gui::IGUISpriteBank* bank) override;
    u32 getIcon(irr::gui::EGUI_DEFAULT_ICON icon) const override;
    void setIcon(irr::gui::EGUI_DEFAULT_ICON icon, u32 index) override;
    void draw3DButtonPaneStandard(irr::gui::IGUIElement* element, const irr::core::rect<s32>& rect,
                                  const irr::core::rect<s32>* clip = 0) override;
    void draw3DButtonPanePressed(irr::gui::IGUIElement* element, const irr::core::rect<s32>& rect,
                                 const irr::core::rect<s32>* clip = 0) override;
    void draw3DSunkenPane(irr::gui::IGUIElement* element, irr::video::SColor bgcolor, bool flat, bool fillBackGround,
                          const irr::core::rect<s32>& rect, const irr::core::rect<s32>* clip = 0) override;
    irr::core::rect<s32> draw3DWindowBackground(irr::gui::IGUIElement* element, bool drawTitleBar,
                                                irr::video::SColor titleBarColor, const irr::core::rect<s32>& rect,
                                                const irr::core::rect<s32>* clip = 0,
                                                irr::core::rect<s32>* checkClientArea = 0) override;
    void draw3DMenuPane(irr::gui::IGUIElement* element, const irr::core::rect<s32>& rect,
                        const irr::core::rect<s32>* clip = 0) override;
    void draw3DToolBar(irr::gui::IGUIElement* element, const irr::core::rect<s32>& rect,
                       const irr::core::rect<s32>* clip = 0) override;
    void draw3DTabButton(irr::gui::IGUIElement* element, bool active, const irr::core::rect<s32>& rect,
                         const irr::core::rect<s32>* clip = 0,
                         irr::gui::EGUI_ALIGNMENT alignment = irr::gui::EGUIA_UPPERLEFT) override;
    void draw3DTabBody(irr::gui::IGUIElement* element, bool border, bool background, const irr::core::rect<s32>& rect,
                       const irr::core::rect<s32>* clip = 0, s32 tabHeight = -1,
                       irr::gui::EGUI_ALIGNMENT alignment = irr::gui::EGUIA_UPPERLEFT) override;
    void drawIcon(irr::gui::IGUIElement* element, irr::gui::EGUI_DEFAULT_ICON icon,
                  const irr::core::position2di position, u32 starttime = 0, u32 currenttime = 0, bool loop = false,
                  const irr::core::rect<s32>* clip = 0) override;
    void draw2DRectangle(irr::gui::IGUIElement* element, const irr::video::SColor& color,
                         const irr::core::rect<s32>& pos, const irr::core::rect<s32>* clip = 0) override;

private:
    void drawFilledPart(GuiSkinStyle filled, const irr::core::rect<s32>& rect, irr::core::rect<s32> fillClip,
                        std::optional<u32> colour, f32 fraction);

    irr::video::IVideoDriver* driver;
    irr::gui::IGUISkin* wrapped;
    CGUISkinDefinition definition;
};

// The program-wide current skin (null until one has loaded).
CGUISkin* getCurrentGUISkin();
// Drops the program's reference to the current skin (the device is going).
void releaseCurrentGUISkin();
// The skin's side of the GUI drawing hooks: in the given colour, or the
// style's own when `colour` is null.
bool drawCurrentSkinStyle(GuiSkinStyle style, const irr::core::rect<s32>& rectangle, const u32* colour);
