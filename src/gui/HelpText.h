#pragma once
// The help text: one short instruction for the player in a small box at the
// top centre of the screen. Action-key tokens ("#KEY<n>#") show the keys the
// player has bound; the text wraps at a third of the screen width, is framed
// by the skin's window over a soft shadow and slides down into view. The
// graphics object makes the one box when it starts; scripts set its text
// with setHelpText. Under the null driver setting a text does nothing.
#include <vector>

#include <irrString.h>
#include <rect.h>

#include "app/CoreTypes.h"
#include "app/Overlay.h"
#include "gfx/GraphicsOverlays.h"

class CGraphics;

inline constexpr u32 kHelpTextBuffer = 10240;

class CHelpText : public COverlay, public CFrontEndObject
{
public:
    explicit CHelpText(CGraphics* graphics);
    ~CHelpText() override;

    // True when the text was new and has been laid out; false under the
    // null driver or for the current text again.
    bool SetText(const wchar_t* text);
    void draw() override;
    // Once a frame while a box shows: slides it one step further down.
    void advance();

    CGraphics* graphics = nullptr;
    u32 width = 0;
    u32 height = 0;
    std::vector<core::stringw> lines;
    s32 halfLineStep = 0;
    core::stringw text;
    s32 slideCounter = 0;
    s32 displayTime = 0;
};

// The help text's action-key tokens: "#KEY<n>#" becomes "[" key name "]";
// another pair of "#" vanishes with what lies between; a lone "#" stays. The
// scan resumes at the start of each replacement. Linear in the text.
core::stringw replaceHelpTextTokens(const core::stringw& text);
// The help box of the graphics object (null when there is none).
CHelpText* getHelpTextBox();
