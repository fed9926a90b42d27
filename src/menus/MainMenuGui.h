#pragma once
// Helpers the main menu's windows share: the GUI environment of a drawing
// device, lookups by id, loading a window from its layout file through the
// file index, centring, and text conversions.
#include <string>

#include "app/CoreTypes.h"

namespace irr { namespace gui {
class IGUIElement;
class IGUIEnvironment;
} }

namespace menugui {

// The GUI environment while a drawing driver runs, else null.
irr::gui::IGUIEnvironment* environment();
// The element with the id anywhere below the root, or null.
irr::gui::IGUIElement* find(s32 id);
bool exists(s32 id);
void show(s32 id, bool visible);
void remove(s32 id);

// Largest layout file read.
constexpr size_t kMaxLayoutBytes = 256 * 1024;
constexpr size_t kMaxLayoutDepth = 16;
constexpr size_t kMaxLayoutElements = 1000;
// Reads a layout file found by name in the file index and checks it: at
// most kMaxLayoutBytes, no NUL byte, and nothing that would make the GUI
// environment load a texture, an image, a font or a skin by itself, nesting of
// at most kMaxLayoutDepth and kMaxLayoutElements elements. False,
// with one line (rate-bounded), when it cannot be used.
bool readLayoutFile(const std::string& name, std::string& text);
// Starts the rate bound of the refusal lines anew (for tests).
void resetLayoutRefusals();
// Loads the layout under the root and the skin with the graphics object's
// font of that name; raises the GUI-active flag when asked. False when the
// layout could not be loaded.
bool loadWindow(const std::string& name, const char* fontName, bool raiseGuiActive);

enum class Centring { Login, Middle, ClientRect };
void centre(irr::gui::IGUIElement* window, Centring how);
// Centres a message box on another element's absolute rectangle.
void centreOn(irr::gui::IGUIElement* box, irr::gui::IGUIElement* over);
// Adds a message box (OK only) and centres it on `over` when given.
irr::gui::IGUIElement* messageBox(const std::wstring& caption, const std::wstring& text, bool modal,
                                  irr::gui::IGUIElement* parent, irr::gui::IGUIElement* over);

void setGuiActive(bool active);
// Clears the GUI as closing the menu does: every element, the current
// window, the GUI-active flag, the popups and the translated set.
void clearAll();

std::wstring fromUtf8(const std::string& text);
std::string toUtf8(const wchar_t* text);
// Each byte widened to one character.
std::wstring widen(const std::string& text);
// The element's text in UTF-8 ("" for null).
std::string textOf(irr::gui::IGUIElement* element);

// A volume slider's label: "Sound Volume:\n" or "Music Volume:\n", then the
// volume in percent ("%2.1f") and "%".
std::wstring volumeLabel(bool music, f32 volume);

// One console line in the default colour.
void print(const std::string& line);

} // namespace menugui

// The installation's page addresses, below its site address.
struct MenuPages
{
    static std::string page(const char* path);
    static std::string registration() { return page("register"); }
    static std::string lostPassword() { return page("lostpassword"); }
    static std::string forum() { return page("forum"); }
    static std::string supportMail();
};
