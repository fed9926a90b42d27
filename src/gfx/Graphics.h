#pragma once
// The graphics object.
//
// NOTE: a stand-in until the graphics device is built: it holds only the
// console-facing setting g_ansiconsole and publishes itself globally.
class CGraphics
{
public:
    CGraphics();
    ~CGraphics();

    // Colour the console's standard output with 24-bit ANSI colour.
    bool g_ansiconsole = true;
    // Report texts that have no translation (once each).
    bool g_locale_warnings = false;
};

// The graphics object while it exists, else null.
CGraphics* getGraphics();
