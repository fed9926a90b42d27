#pragma once
// Popup messages: a framed box of word-wrapped text that slides in from the
// top edge of the screen, centred, optionally dimming the screen behind it
// (modal). Network, world, script and menu code shows short notices with it.
//
// A popup counts one tick per frame (the window list's update feeds it the
// mouse buttons) and raises `closed` after a fixed time or, once a minimum
// time has passed, on a click; the window list then removes and destroys it.
// Every live popup is on a global list, so that CloseAllPopups can close
// them all at once (a map load, the menus closing, the GUI being cleared).
//
// Only a process with a drawing driver shows popups: without one (always on
// the dedicated server) a popup is built inert: no text, no lines, not listed.
// Main thread only.
#include <irrArray.h>
#include <irrString.h>
#include <rect.h>

#include "app/CoreTypes.h"
#include "gfx/GraphicsOverlays.h"

class CPopupMessage : public CScreenElement
{
public:
    // A null text is the empty text. Make one only while the graphics
    // object has its GUI font (showPopupMessage checks).
    CPopupMessage(const wchar_t* text, bool modal);
    ~CPopupMessage() override;
    CPopupMessage(const CPopupMessage&) = delete;
    CPopupMessage& operator=(const CPopupMessage&) = delete;

    // The window list's draw: the dimming (modal), the skin's window frame
    // and the lines.
    void Draw() override;
    // Once a frame: one OnMouse with the graphics object's mouse state.
    bool Update() override;
    bool finished() const override { return closed; }
    // Counts a tick; from tick 90 (modal: 180) a click closes the popup,
    // from tick 240 it closes by itself. Always false.
    bool OnMouse(s32 x, s32 y, bool primary, bool secondary);

    // On the global list of live popups.
    bool isListed() const;

    bool closed = false;
    core::rect<s32> rect{0, 0, 0, 0};
    core::stringw text;
    bool modal = false;
    // The GUI font's size of the whole text on one line, the width limited
    // to the screen width / 1.5.
    s32 width = 0, height = 0;
    core::array<core::stringw> lines;
    s32 halfLineHeight = 0;
    s32 ticks = 0;

    static constexpr s32 kClickTicks = 90;
    static constexpr s32 kModalClickTicks = 180;
    static constexpr s32 kCloseTicks = 240;
};

// Raises `closed` on every live popup.
void CloseAllPopups();
// The number of live popups.
u32 livePopupCount();
// Shows a popup the way every caller does: with the graphics object's GUI
// font, a popup of the text appended to the window list (which owns it).
// Null when nothing was shown (no graphics object, no GUI font, no list, or
// kMaxLivePopups on screen already: scripts a server sends can ask in a loop).
constexpr u32 kMaxLivePopups = 16;
CPopupMessage* showPopupMessage(const core::stringw& text, bool modal);
