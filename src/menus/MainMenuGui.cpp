/*
 * Wraps the Irrlicht GUI environment for the menu windows, so that callers can find, show, centre
 * and load elements without checking for a missing graphics object themselves. Lookups by id go
 * through find, which asks environment for the root on each call and keeps no pointer. loadWindow
 * passes a layout through readLayoutFile before the environment parses it, and then loads the
 * skin. Refused layouts are reported through refuse, under a rate bound kept in two file-level
 * variables.
 */
#include "gfx/NoXmlReader.h"
#include "menus/MainMenuGui.h"

#include <IFileSystem.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUIWindow.h>
#include <IReadFile.h>
#include <IrrlichtDevice.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/ApplicationState.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/FileMatcher.h"
#include "gfx/Graphics.h"
#include "gui/GuiSkin.h"
#include "menus/MainMenu.h"

namespace menugui {

namespace {

// At most a few refused-layout lines a minute.
using Clock = std::chrono::steady_clock;
Clock::time_point windowStart{};
int printed = 0;

// Counts the call and answers whether its line may be printed. A new window starts with the first
// call more than 60 seconds after the last one started. Refused calls count too: the first five
// calls see 0 to 4 and pass, the sixth sees 5 and does not.
bool mayPrintRefusal()
{
    const Clock::time_point now = Clock::now();
    if (now - windowStart > std::chrono::seconds(60)) {
        windowStart = now;
        printed = 0;
    }
    return printed++ < 5;
}

} // namespace

void resetLayoutRefusals()
{
    windowStart = Clock::time_point{};
    printed = 0;
}

namespace {

void refuse(const std::string& name, const char* why)
{
    if (!mayPrintRefusal())
        return;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "GUI layout %s refused: %s", name.c_str(), why);
}

std::string lowered(const std::string& text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values
    // that bytes above 127 have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

irr::gui::IGUIEnvironment* environment()
{
    CGraphics* graphics = getGraphics();
    if (!graphics || graphics->v_driver == 0)
        return nullptr;
    return graphics->getGUIEnvironment();
}

irr::gui::IGUIElement* find(s32 id)
{
    irr::gui::IGUIEnvironment* gui = environment();
    irr::gui::IGUIElement* root = gui ? gui->getRootGUIElement() : nullptr;
    return root ? root->getElementFromId(id, true) : nullptr;
}

bool exists(s32 id) { return find(id) != nullptr; }

void show(s32 id, bool visible)
{
    if (irr::gui::IGUIElement* element = find(id))
        element->setVisible(visible);
}

// Detaching drops the parent's reference, so a pointer found earlier must not be used afterwards
// unless it was grabbed.
void remove(s32 id)
{
    if (irr::gui::IGUIElement* element = find(id))
        element->remove();
}

// The text is filled before the checks run, so on false it may hold a rejected layout. A name the
// file index does not know fails without a refusal line.
bool readLayoutFile(const std::string& name, std::string& text)
{
    CFileMatcher matcher;
    matcher.search(name);
    const std::string path = matcher.getFirst();
    if (path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        refuse(name, "cannot be read");
        return false;
    }
    // One byte more than the limit is requested: a file of exactly 262144 bytes passes, while a
    // larger one yields 262145 and is recognised by that.
    text.assign(kMaxLayoutBytes + 1, '\0');
    in.read(&text[0], std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxLayoutBytes) {
        refuse(name, "larger than 256 KiB");
        return false;
    }
    // UTF-16 text has a NUL byte beside each ASCII letter, and the bytewise word search below
    // would not match it.
    if (text.find('\0') != std::string::npos) {
        refuse(name, "holds a NUL byte");
        return false;
    }
    // The GUI environment would read textures, images and fonts named in a
    // layout with its own loaders: a layout names none.
    const std::string low = lowered(text);
    // A plain substring search: a word counts anywhere in the file, so a caption reading "Images"
    // refuses the whole layout too.
    for (const char* word : {"texture", "image", "font", "spritebank", "skin", "<!entity", "<!doctype"})
        if (low.find(word) != std::string::npos) {
            refuse(name, "names a texture, image, font, skin or entity");
            return false;
        }
    // The GUI environment reads nested elements recursively: the nesting
    // and the number of elements are bounded.
    size_t depth = 0, elements = 0;
    // An element holding one self-closed element counts as two elements, reaches depth 1 and
    // returns to 0. Sixteen open levels and 1000 elements pass; one more of either refuses the
    // layout.
    for (size_t at = low.find('<'); at != std::string::npos; at = low.find('<', at + 1)) {
        if (low.compare(at, 8, "<element") == 0) {
            ++elements;
            // A self-closed element opens no level.
            const size_t end = low.find('>', at);
            if (end != std::string::npos && low[end - 1] != '/')
                ++depth;
        } else if (low.compare(at, 10, "</element>") == 0 && depth > 0) {
            --depth;
        }
        if (depth > kMaxLayoutDepth || elements > kMaxLayoutElements) {
            refuse(name, "nests too deep or holds too many elements");
            return false;
        }
    }
    return true;
}

// The skin is loaded even when the layout did not parse, and the result speaks for the layout
// alone. The GUI-active flag is raised before the file is read, so it stays raised after a
// failure.
bool loadWindow(const std::string& name, const char* fontName, bool raiseGuiActive)
{
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* gui = environment();
    if (!graphics || !gui)
        return false;
    if (raiseGuiActive)
        setGuiActive(true);
    std::string text;
    if (!readLayoutFile(name, text))
        return false;
    irr::IrrlichtDevice* device = graphics->getDevice();
    if (!device || !device->getFileSystem())
        return false;
    // The read file works on the buffer of text and does not free it (the false), so text must
    // stay alive and unchanged until the drop below.
    irr::io::IReadFile* file =
        device->getFileSystem()->createMemoryReadFile(&text[0], irr::s32(text.size()), name.c_str(), false);
    if (!file)
        return false;
    const bool loaded = gui->loadGUI(file, nullptr);
    file->drop();
    // A new skin wraps the environment's current one: our own skin in use
    // steps aside for the one it wraps, so that windows opened again and
    // again do not stack skins on skins. It comes back when no new one loads.
    irr::gui::IGUISkin* before = gui->getSkin();
    CGUISkin* ours = dynamic_cast<CGUISkin*>(before);
    irr::gui::IGUISkin* beneath = ours ? ours->getWrapped() : nullptr;
    if (beneath) {
        // The environment gives up its reference when another skin is set; this grab keeps ours
        // alive until it is known whether it must come back.
        before->grab();
        gui->setSkin(beneath);
    }
    const bool skinned = CGUISkin::LoadSkin("GUI/guiSkin.cfg", graphics->getFont(fontName));
    if (beneath) {
        if (!skinned)
            gui->setSkin(before);
        before->drop();
    }
    return loaded;
}

// On a 1280 by 720 screen a 400 by 300 window gets x 440 and y 210. Login takes off a third of the
// height instead of half, which gives y 260, a little lower.
void centre(irr::gui::IGUIElement* window, Centring how)
{
    CGraphics* graphics = getGraphics();
    if (!window || !graphics)
        return;
    const s32 W = graphics->getScreenWidth(), H = graphics->getScreenHeight();
    const core::rect<s32> own = window->getRelativePosition();
    s32 w = own.getWidth(), h = own.getHeight();
    // The client size also goes into the rectangle set below, so this choice resizes the window as
    // well as moving it.
    if (how == Centring::ClientRect && window->getType() == irr::gui::EGUIET_WINDOW) {
        const core::rect<s32> client = static_cast<irr::gui::IGUIWindow*>(window)->getClientRect();
        w = client.getWidth();
        h = client.getHeight();
    }
    const s32 x = W / 2 - w / 2;
    const s32 y = how == Centring::Login ? H / 2 - h / 3 : H / 2 - h / 2;
    window->setRelativePosition(core::rect<s32>(x, y, x + w, y + h));
}

// The middle is computed in screen coordinates but set as a relative position, so the box needs a
// parent whose corner lies at 0, 0, such as the root.
void centreOn(irr::gui::IGUIElement* box, irr::gui::IGUIElement* over)
{
    if (!box || !over)
        return;
    const core::rect<s32> around = over->getAbsolutePosition();
    const core::rect<s32> own = box->getRelativePosition();
    const s32 w = own.getWidth(), h = own.getHeight();
    const s32 x = (around.UpperLeftCorner.X + around.LowerRightCorner.X) / 2 - w / 2;
    const s32 y = (around.UpperLeftCorner.Y + around.LowerRightCorner.Y) / 2 - h / 2;
    box->setRelativePosition(core::rect<s32>(x, y, x + w, y + h));
}

irr::gui::IGUIElement* messageBox(const std::wstring& caption, const std::wstring& text, bool modal,
                                  irr::gui::IGUIElement* parent, irr::gui::IGUIElement* over)
{
    irr::gui::IGUIEnvironment* gui = environment();
    if (!gui)
        return nullptr;
    irr::gui::IGUIElement* box =
        gui->addMessageBox(caption.c_str(), text.c_str(), modal, irr::gui::EMBF_OK, parent, -1, nullptr);
    if (box && over)
        centreOn(box, over);
    return box;
}

void setGuiActive(bool active)
{
    if (CGraphics* graphics = getGraphics())
        graphics->mouseOverGUI = active;
}

void clearAll()
{
    if (CGraphics* graphics = getGraphics())
        graphics->ClearGUI();
    ForgetTranslatedElements();
}

std::wstring fromUtf8(const std::string& text)
{
    const core::stringw wide = ::fromUtf8(text);
    return std::wstring(wide.c_str(), wide.size());
}

std::string toUtf8(const wchar_t* text) { return text ? ::toUtf8(core::stringw(text)) : std::string(); }

// Byte 0xE9 becomes character 0xE9, and a two-byte UTF-8 letter becomes two characters. Going
// through unsigned char keeps bytes above 127 from being sign-extended.
std::wstring widen(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out += wchar_t(c);
    return out;
}

std::string textOf(irr::gui::IGUIElement* element) { return element ? toUtf8(element->getText()) : std::string(); }

std::wstring volumeLabel(bool music, f32 volume)
{
    char number[32];
    std::snprintf(number, sizeof number, "%2.1f", double(volume * 100.0f));
    return fromUtf8(std::string(music ? "Music Volume:\n" : "Sound Volume:\n") + number + "%");
}

void print(const std::string& line)
{
    if (CConsole* console = getConsole())
        console->printDefault(line);
}

} // namespace menugui

std::string MenuPages::page(const char* path)
{
    std::string site = "https://orv.example/";
    if (CApplicationState* app = getApplicationState(); app && !app->productInfo.siteUrl.empty())
        site = app->productInfo.siteUrl;
    // The site is not empty here, since only a non-empty setting replaces the default; back would
    // be undefined otherwise. The path is given without a leading slash.
    if (site.back() != '/')
        site += '/';
    return site + path;
}

std::string MenuPages::supportMail() { return "support@orv.example"; }
