// The graphics object's game properties.
#include "gfx/GraphicsProperties.h"

#include "console/GameProperty.h"
#include "gfx/Graphics.h"

void registerGraphicsProperties(CGraphics& graphics)
{
    // Read by the main loop every frame to pad the frame (raised to 30 when lower).
    addGameProperty<CGamePropertyFloat>("v_fpslimit", &graphics.v_fpslimit, 200.0f,
                                        "v_fpslimit [30-..]. Ex. v_fpslimit 120",
                                        "Limit the maximum framerate to reduce CPU and GPU load.");
    addGameProperty<CGamePropertyBool>("v_capped", &graphics.v_capped, false, "v_capped [0/1]. Ex. v_capped 1",
                                       "Set to 1 to limit framerate to 30FPS; set to 1 if computer is overheating");
    addGameProperty<CGamePropertyInt16>("g_playerlistkey", &graphics.g_playerlistkey, s16(9),
                                        "g_playerlistkey [keycode]. Ex. g_playerlistkey 9",
                                        "The key used for showing the players list.");
    addGameProperty<CGamePropertyInt16>("g_tutorialkey", &graphics.g_tutorialkey, s16(112),
                                        "g_tutorialkey [keycode]. Ex. g_tutorialkey 9", "The key used for showing help.");
    addGameProperty<CGamePropertyBool>("g_locale_warnings", &graphics.g_locale_warnings, false,
                                       "g_locale_warnings [0/1]. Ex. g_locale_warnings 1",
                                       "Enables translation support warnings, which logs missing translation strings when "
                                       "encountering them.");
    addGameProperty<CGamePropertyConstFloat>("g_timeoutscripts", &graphics.g_timeoutscripts, 0.f,
                                             "g_timeoutscripts [0-..]. Ex. g_timeoutscripts 3.5",
                                             "Abort scripts running for more than N seconds. Disable by setting to 0. Use for "
                                             "debugging purposes.");
    addGameProperty<CGamePropertyConstBool>("g_allowdeprecated", &graphics.g_allowdeprecated, true,
                                            "g_allowdeprecated [0/1]. Ex. g_allowdeprecated 1",
                                            "If enabled, relying on deprecated behavior will cause hard errors.");
    addGameProperty<CGamePropertyBool>("g_warndeprecated", &graphics.g_warndeprecated, false,
                                       "g_warndeprecated [0/1]. Ex. g_warndeprecated 1",
                                       "If enabled, relying on behavior deprecated since the staging build will emit warnings.");
}

void registerGraphicsDeviceProperties(CGraphics& graphics)
{
    addGameProperty<CGamePropertyBool>("c_write_console_to_disk", &graphics.c_write_console_to_disk, true,
                                       "write_console_to_disk [0|1]. Ex. write_console_to_disk 1",
                                       "Whether or not to write the console log out to disk. (The file will still be "
                                       "created and some data written, but it will stop ASAP.)");
    addGameProperty<CGamePropertyBool>("c_write_chat_to_disk", &graphics.c_write_chat_to_disk, true,
                                       "write_chat_to_disk [0|1]. Ex. write_chat_to_disk 1",
                                       "Whether or not to write the chat log out to disk.");
    addGameProperty<CGamePropertyInt32>("g_reloadfiles_count", &graphics.g_reloadfiles_count, 0,
                                        "g_reloadfiles_count [0-30]. Ex. g_reloadfiles_count 1",
                                        "How many files to tick forward the file reloader each frame. High numbers will cause "
                                        "lag.");
    addGameProperty<CGamePropertyInt32>("g_reloadfiles_wait", &graphics.g_reloadfiles_wait, 0,
                                        "g_reloadfiles_wait [0-30]. Ex. g_reloadfiles_wait 5",
                                        "How long to wait between updates to the file reloader.");
    // The file reloader starts switched off at every start.
    graphics.g_reloadfiles_count = 0;
    graphics.g_reloadfiles_wait = 0;
}
