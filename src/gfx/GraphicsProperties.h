#pragma once
// The graphics object's game properties: those its constructor creates, and
// those its device start creates (the overlay's, the application console's,
// the chat console's, the file reloader's and g_particlegraph).
class CGraphics;
class CConsole;
class CChatConsole;
class CWindowListOverlay;

// Snaps the camera to whole pixels (v_camera_ints).
extern bool v_camera_ints;
// Shows the particles' time graph (g_particlegraph).
extern bool g_particlegraph;

// The constructor's 34, in their order; g_debugdialogs and v_driver are set
// back to 0 and v_drawhud to 1 whatever the file said.
void registerGraphicsProperties(CGraphics& graphics);

// The device start's, in their order. The overlay's four only with an
// overlay (the device exists); the c_ ones with an application console, the
// cc_ ones with a chat console. g_reloadfiles_count and g_reloadfiles_wait
// are set back to 0: the file reloader starts switched off at every start.
void registerOverlayProperties(CGraphics& graphics, CWindowListOverlay* overlay);
void registerConsoleProperties(CGraphics& graphics, CConsole* console);
void registerChatConsoleProperties(CChatConsole& chat);
void registerFileReloaderProperties(CGraphics& graphics);
void registerParticleGraphProperty();
