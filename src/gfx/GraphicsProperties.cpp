// The graphics object's game properties.
#include "gfx/GraphicsProperties.h"

#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/GameProperty.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"

// These two flags are plain globals, not members of CGraphics, so their properties are registered
// with the address of the global.
bool v_camera_ints = false;
bool g_particlegraph = false;

namespace {
// Shortens the registrations below and puts the default before the texts. T is deduced from both
// the variable and the default, so the two types must agree exactly: a 16-bit key needs s16(9), an
// unsigned field 1u and a float 0.f, or the call does not compile. Ranges such as [0-255] are
// passed on only as part of the usage text.
template <typename Property, typename T>
void add(const char* name, T* variable, const T& def, const char* usage, const char* help)
{
    addGameProperty<Property>(name, variable, def, usage, help);
}
} // namespace

// Ties the graphics object's settings to their console names. A few fields are assigned again
// after their registration: a value that must be the same at every start has to be set after
// `add`, since registering can bring in the saved one.
void registerGraphicsProperties(CGraphics& g)
{
    // The driver number is what the font code tests: with 0, LoadGUIFonts and LoadFont stop before
    // loading anything.
    add<CGamePropertyInt32>("v_driver", &g.v_driver, 5, "v_driver [0-4]. Ex. v_driver 1",
                            "Rendering driver (0 - null, 1 - software, 2 - software+, 5 - ogl).");
    // Only the null driver is ever made; the file gets 0 back.
    g.v_driver = 0;
    add<CGamePropertyBool>("v_fastfb", &g.v_fastfb, false, "v_fastfb [0/1]. Ex. v_fastfb 0",
                           "Whether render targets should use 16-bit depth when possible. This may improve "
                           "performance on some GPUs, at a quality cost.");
    add<CGamePropertyBool>("v_fasttex", &g.v_fasttex, false, "v_fasttex [0/1]. Ex. v_fasttex 0",
                           "Whether game sprites should use 16-bit depth when possible. This may improve "
                           "performance on some GPUs, at a quality cost.");
    // On by default, in addition to the frame limit below; the two are separate settings with
    // separate fields.
    add<CGamePropertyBool>("v_vsync", &g.v_vsync, true, "v_vsync [0/1]. Ex. v_vsync 1",
                           "Vertical synchroniztion of video with monitor.");
    // Read by the main loop every frame to pad the frame (raised to 30 when lower).
    add<CGamePropertyFloat>("v_fpslimit", &g.v_fpslimit, 200.0f, "v_fpslimit [30-..]. Ex. v_fpslimit 120",
                            "Limit the maximum framerate to reduce CPU and GPU load.");
    // An integer with three choices, not a switch. The default 1 smooths between known positions,
    // which by the help text costs some responsiveness.
    add<CGamePropertyInt32>("v_interpolationmode", &g.v_interpolationmode, 1, "v_interpolationmode [0/1/2]",
                            "Select the sprite interpolation strategy. 0 - None, 1 - Naive interpolation, 2 - Naive "
                            "extrapolation. If you value responsiveness over smoothness, try 0 or 2, otherwise try 1.");
    add<CGamePropertyBool>("v_fullscreen", &g.v_fullscreen, true, "v_fullscreen [0/1]. Ex. v_fullscreen 1",
                           "Windowed fullscreen mode.");
    // A switch of its own beside v_fpslimit: turning it on does not change the number stored
    // there.
    add<CGamePropertyBool>("v_capped", &g.v_capped, false, "v_capped [0/1]. Ex. v_capped 1",
                           "Set to 1 to limit framerate to 30FPS; set to 1 if computer is overheating");
    // Stored as an integer, though used as a switch: CScreenTextOverlay::draw tests it against 0,
    // so any other value shows the build number and the frame rate.
    add<CGamePropertyInt32>("v_showfps", &g.v_showfps, 0, "v_showfps [0/1]. Ex. v_showfps 1",
                            "Show the current FPS on screen.");
    add<CGamePropertyBool>("v_showminimap", &g.v_showminimap, true, "v_showminimap [0/1]. Ex. v_showMinimap 1",
                           "Show minimap or not. Might solve performance issues.");
    // Key codes are kept in 16-bit fields, hence the cast on the default here and on the other
    // keys below.
    add<CGamePropertyInt16>("g_playerlistkey", &g.g_playerlistkey, s16(9),
                            "g_playerlistkey [keycode]. Ex. g_playerlistkey 9",
                            "The key used for showing the players list.");
    // Registered like the others so that it can be switched while the game runs, but the saved
    // value is overruled by the assignment that follows.
    add<CGamePropertyBool>("g_debugdialogs", &g.g_debugdialogs, false, "g_debugdialogs [0/1].",
                           "Whether to display imgui debug dialogs. Can be toggled with F5. Defaults to 0 on game "
                           "launch.");
    // Hidden at every start, whatever the file said.
    g.g_debugdialogs = false;
    // The code of F5, the key named in the help text above. It is no property, so it is set
    // directly and cannot be changed through the console by a name registered here.
    g.debugDialogKey = 116;
    // The same field supplies the key name in the on-screen "hide help" hint, so changing the key
    // changes the hint with it.
    add<CGamePropertyInt16>("g_tutorialkey", &g.g_tutorialkey, s16(112), "g_tutorialkey [keycode]. Ex. g_tutorialkey 9",
                            "The key used for showing help.");
    add<CGamePropertyBool>("g_locale_warnings", &g.g_locale_warnings, false,
                           "g_locale_warnings [0/1]. Ex. g_locale_warnings 1",
                           "Enables translation support warnings, which logs missing translation strings when "
                           "encountering them.");
    add<CGamePropertyBool>("g_ansiconsole", &g.g_ansiconsole, true, "g_ansiconsole [0-1]. Ex. g_ansiconsole 1",
                           "Enables ANSI terminal support, enables colored logs. Under Windows, requires ConEmu or "
                           "up-to-date W10.");
    add<CGamePropertyBool>("v_postprocess", &g.v_postprocess, false, "v_postprocess [0-1]. Ex. v_postprocess 1",
                           "Use fullscreen post processing effects.");
    // Independent of the render scale settings further down; this one has its own flag and changes
    // none of them.
    add<CGamePropertyBool>("v_fastrender", &g.v_fastrender, false, "v_fastrender [0-1]. Ex. v_fastrender 1",
                           "Degrades visual quality for speed");
    // Sprites and map have a smoothing flag each, so that either can be filtered without the
    // other.
    add<CGamePropertyBool>("v_smoothsprites", &g.v_smoothsprites, false, "v_smoothsprites [0-1]. Ex. v_smoothsprites 1",
                           "Uses a filter to smoothen sprite pixels");
    add<CGamePropertyBool>("v_smoothmap", &g.v_smoothmap, false, "smoothMap [0-1]. Ex. smoothMap 1",
                           "Uses a filter to smoothen map pixels");
    add<CGamePropertyInt32>("v_screenshotquality", &g.v_screenshotquality, 100,
                            "Screenshot JPEG quality [0-100]. Ex. screenshotquality 100", "screenshotquality 92");
    // The default matters little at start-up: the last line of this function turns the HUD on
    // again, so a value of 0 lasts only for the running session.
    add<CGamePropertyBool>("v_drawhud", &g.v_drawhud, true,
                           "Draw HUD or not. Useful for taking screens and recording videos.", "v_drawhud 1");
    add<CGamePropertyBool>("g_fixedcamera", &g.g_fixedcamera, true, "g_fixedcamera [0/1]. Ex. g_fixedcamera 1",
                           "Uses a fixed camera on player. Disabling this makes the camera Soldat-like.");
    add<CGamePropertyBool>("g_kidssafe", &g.g_kidssafe, false, "g_kidssafe [0/1]. Ex. g_kidssafe 1",
                           "Turns on/off violence & gore.");
    add<CGamePropertyBool>("g_noswears", &g.g_noswears, false, "g_noswears [0/1]. Ex. g_noswears 1",
                           "Turns on/off the swear filter.");
    add<CGamePropertyBool>("cl_chatbubbles", &g.cl_chatbubbles, true, "cl_chatbubbles [0/1]. Ex. cl_chatbubbles 1",
                           "Turns on/off chat bubbles hovering when players chat.");
    // Uses the global from the top of the file, not a field of `g`; code that wants the flag reads
    // that global.
    add<CGamePropertyBool>("v_camera_ints", &v_camera_ints, false, "v_camera_ints [0/1]. Ex. v_camera_ints 1",
                           "Snaps camera position to whole integer value.");
    add<CGamePropertyBool>("v_deltatime_diag", &g.v_deltatime_diag, false,
                           "v_deltatime_diag [0/1]. Ex. v_deltatime_diag 1",
                           "Turns on/off the render delta time monitor window");
    // The limit is in seconds and may have a fraction. By the help text the default 0 means no
    // limit, not an immediate abort.
    add<CGamePropertyConstFloat>("g_timeoutscripts", &g.g_timeoutscripts, 0.f,
                                 "g_timeoutscripts [0-..]. Ex. g_timeoutscripts 3.5",
                                 "Abort scripts running for more than N seconds. Disable by setting to 0. Use for "
                                 "debugging purposes.");
    add<CGamePropertyConstBool>("g_allowdeprecated", &g.g_allowdeprecated, true,
                                "g_allowdeprecated [0/1]. Ex. g_allowdeprecated 1",
                                "If enabled, relying on deprecated behavior will cause hard errors.");
    add<CGamePropertyBool>("g_warndeprecated", &g.g_warndeprecated, false,
                           "g_warndeprecated [0/1]. Ex. g_warndeprecated 1",
                           "If enabled, relying on behavior deprecated since the staging build will emit warnings.");
    // The switch that gives v_maxrenderscale its effect; with the default false, changing that
    // maximum does nothing by its help text.
    add<CGamePropertyBool>("v_dynamicrenderscale", &g.v_dynamicrenderscale, false,
                           "v_dynamicrenderscale [0/1] Ex. v_dynamicrenderscale 1",
                           "Dynamically adapt the render scale to the zoom level. This can vastly improve performance "
                           "on weak GPUs at a moderate visual cost.");
    // The scale works as a divisor of the resolution, as the help of v_minrenderscale shows: 2
    // means half the size. Larger numbers therefore give a coarser picture, and values below 1 a
    // finer one.
    add<CGamePropertyFloat>("v_maxrenderscale", &g.v_maxrenderscale, 8.0f,
                            "v_maxrenderscale [0.25-..]. Ex. v_maxrenderscale 2",
                            "Limits the maximum render scale. When <1, will force supersampling. When >1, will limit "
                            "how much downscaling will be done. Effective only when v_dynamicrenderscale is set.");
    // A floor for the same divisor. Raising it makes the picture coarser at every zoom level, so
    // it trades quality for speed, unlike the maximum, which holds the coarseness back.
    add<CGamePropertyFloat>("v_minrenderscale", &g.v_minrenderscale, 0.0f,
                            "v_minrenderscale [0-..]. Ex. v_minrenderscale 2",
                            "Forces a minimal render scale. For example, 2 minimal render scale will force a 1/2 render "
                            "scale. This will greatly affect visual quality.");
    add<CGamePropertyBool>("v_bilinearscaling", &g.v_bilinearscaling, false,
                           "v_bilinearscaling [0/1]. Ex. v_bilinearscaling 0",
                           "Force bilinear scaling even for downscaling. This can help making minimal render scale "
                           "look very slightly less horrible.");
    // The HUD draws at every start.
    g.v_drawhud = true;
}

// Registers the interface settings. The transparency belongs to the graphics object and is
// registered in any case; the other three are fields of the window list overlay and are left out
// when there is none.
void registerOverlayProperties(CGraphics& g, CWindowListOverlay* overlay)
{
    add<CGamePropertyInt32>("u_transparency", &g.u_transparency, 255, "u_transparency [0-255]. Ex. u_transparency 255",
                            "Transparency of the game interface.");
    if (!overlay)
        return;
    // Read in two places: the window list overlay shows the controls picture under a blocking menu
    // window only while it is set, and the screen texts show the "hide help" hint only then.
    add<CGamePropertyBool>("u_showtutorial", &overlay->u_showtutorial, true, "u_showtutorial [0-1]. Ex. u_showtutorial 1",
                           "Show controls tutoria");
    // The flag is kept in the overlay together with its neighbours, although the overlay's own
    // draw does not use it.
    add<CGamePropertyBool>("u_shownames", &overlay->u_shownames, true, "u_shownames [0-1]. Ex. u_shownames 1",
                           "Show team member names above head");
    // Starts as false, so agreement has to be given once before a saved value can say otherwise.
    add<CGamePropertyBool>("u_agreedterms", &overlay->u_agreedterms, false, "u_agreedterms [0-1]. Ex. u_agreedterms 1",
                           "Agreed to terms");
}

// Registers the log switches and the console's look. The two switches are fields of the graphics
// object and come before the null test, so they exist even when there is no console to configure.
void registerConsoleProperties(CGraphics& g, CConsole* console)
{
    add<CGamePropertyBool>("c_write_console_to_disk", &g.c_write_console_to_disk, true,
                           "write_console_to_disk [0|1]. Ex. write_console_to_disk 1",
                           "Whether or not to write the console log out to disk. (The file will still be created and "
                           "some data written, but it will stop ASAP.)");
    // Separate from the console log's switch above, so either log can be kept without the other.
    add<CGamePropertyBool>("c_write_chat_to_disk", &g.c_write_chat_to_disk, true,
                           "write_chat_to_disk [0|1]. Ex. write_chat_to_disk 1",
                           "Whether or not to write the chat log out to disk.");
    if (!console)
        return;
    // A share of the screen, not a pixel count: 1.0 is the full width. Together with the height
    // below, the default console covers the whole width and nine tenths of the height.
    add<CGamePropertyFloat>("c_dimension_x", &console->dimensionX, 1.0f, "c_dimension_x [0.0-1.0]. Ex. c_dimension_x 1.0",
                            "Width of console in percents of screen.");
    add<CGamePropertyFloat>("c_dimension_y", &console->dimensionY, 0.9f,
                            "c_dimension_y [0.0-1.0]. Ex. c_dimension_y 0.66", "Height of console in percents of screen.");
    // Not offered as a property here; it is simply switched on each time the console's settings
    // are registered.
    console->drawBackground = true;
    // Each colour starts at its default, then takes the saved one.
    addGameProperty<CGamePropertyBgColor>(&console->backgroundColour);
    // Like the background colour, this takes the form of addGameProperty that is given the
    // variable alone: name, default and texts are not passed from here.
    addGameProperty<CGamePropertyFontColor>(&console->defaultColour);
    add<CGamePropertyUInt32>("c_linespacing", &console->lineSpacing, 1u, "c_linespacing [pixels]. Ex. c_linespacing 1",
                             "Space between lines in console.");
    add<CGamePropertyUInt32>("c_indent", &console->indent, 1u, "c_indent [pixels]. Ex. c_indent 1",
                             "Left indentation of messages in console.");
    // The usage text gives the key in hexadecimal: 0x24 is 36, the same as the default.
    add<CGamePropertyInt16>("c_key", &console->key, s16(36), "c_key [keycode]. Ex. c_key 0x24",
                            "The key for opening and closing the console.");
    // Counts commands, not bytes or lines of output. The chat has its own count, so changing one
    // leaves the other alone.
    add<CGamePropertyUInt32>("c_history_size", &console->historySize, 20u,
                             "c_history_size [num]. Ex. c_history_size 10",
                             "Number of console commands stored in history.");
    // The two alignments are numbers chosen from their help texts. The defaults 2 and 0 put the
    // console at the right and the top; at full width the horizontal choice makes no visible
    // difference, and it starts to matter once c_dimension_x is below 1.
    add<CGamePropertyUInt32>("c_halign", &console->hAlign, 2u, "c_halign [0-2]. Ex. c_halign 2",
                             "Horizontal alignment of console 0-left, 1-center, 2-right.");
    add<CGamePropertyUInt32>("c_valign", &console->vAlign, 0u, "c_valign [0-2]. Ex. c_valign 2",
                             "Vertical alignment of console 0-top, 1-middle, 2-bottom.");
}

// The chat's counterpart of the console settings, under names starting with cc_ so that they do
// not collide with the c_ ones. It takes a reference, so the caller must have a chat console;
// there is no null case as in registerConsoleProperties.
void registerChatConsoleProperties(CChatConsole& chat)
{
    add<CGamePropertyUInt32>("cc_linespacing", &chat.lineSpacing, 1u, "cc_linespacing [pixels]. Ex. cc_linespacing 1",
                             "Space between lines in console.");
    // Indented further than the console by default, 8 pixels against 1.
    add<CGamePropertyUInt32>("cc_indent", &chat.indent, 8u, "cc_indent [pixels]. Ex. cc_indent 1",
                             "Left indentation of messages in console.");
    add<CGamePropertyInt16>("cc_key", &chat.key, s16(84), "cc_key [keycode]. Ex. cc_key 0x0D",
                            "The key for opening and closing the chat.");
    // Team chat opens with a key of its own, kept in a separate field, so the two keys can be set
    // independently.
    add<CGamePropertyInt16>("cc_key_team", &chat.teamKey, s16(89), "cc_key_team [keycode]. Ex. cc_key_team 0x0D",
                            "The key for opening and closing the chat in team mode.");
    // False leaves the chat visible. The name is phrased as hiding, so 1 turns the chat off, the
    // reverse of most switches here.
    add<CGamePropertyBool>("cc_hide_chat", &chat.hideChat, false, "cc_hide_chat [0/1]. Ex. cc_hide_chat 0",
                           "Force the chat not to render (this might make you miss important chat or get kicked from "
                           "the server).");
    add<CGamePropertyUInt32>("cc_history_size", &chat.historySize, 25u, "cc_history_size [num]. Ex. cc_history_size 10",
                             "Number of console commands stored in history.");
    // Centred by default, where the console's default is to the right; both use the same
    // numbering.
    add<CGamePropertyUInt32>("cc_halign", &chat.hAlign, 1u, "cc_halign [0-2]. Ex. cc_halign 2",
                             "Horizontal alignment of console 0-left, 1-center, 2-right.");
    add<CGamePropertyUInt32>("cc_valign", &chat.vAlign, 0u, "cc_valign [0-2]. Ex. cc_valign 2",
                             "Vertical alignment of console 0-top, 1-middle, 2-bottom.");
    add<CGamePropertyBool>("cc_killfeed", &chat.killfeed, false, "cc_killfeed [0/1]. Ex. cc_killfeed 1",
                           "Show kill feed in chat console?");
}

// Registers the file reloader's two numbers and then zeroes both. The order counts: zeroing them
// before the registration would let a saved value come back and leave the reloader running from
// the start.
void registerFileReloaderProperties(CGraphics& g)
{
    add<CGamePropertyInt32>("g_reloadfiles_count", &g.g_reloadfiles_count, 0,
                            "g_reloadfiles_count [0-30]. Ex. g_reloadfiles_count 1",
                            "How many files to tick forward the file reloader each frame. High numbers will cause "
                            "lag.");
    // A larger number here slows the reloader down, while a larger g_reloadfiles_count makes it do
    // more in one frame; the two are tuned against each other.
    add<CGamePropertyInt32>("g_reloadfiles_wait", &g.g_reloadfiles_wait, 0,
                            "g_reloadfiles_wait [0-30]. Ex. g_reloadfiles_wait 5",
                            "How long to wait between updates to the file reloader.");
    // The file reloader starts switched off at every start.
    g.g_reloadfiles_count = 0;
    // Reset along with the count, so a session that turns the reloader on by the count alone
    // starts without a leftover wait.
    g.g_reloadfiles_wait = 0;
}

// Takes no graphics object, because the flag is a global of this file; the property can therefore
// be registered without one.
void registerParticleGraphProperty()
{
    add<CGamePropertyBool>("g_particlegraph", &g_particlegraph, false, "g_particlegraph [0/1]. Ex. g_particlegraph 1",
                           "Debug/optimization info. Turns on/off particle performance graph.");
}
