/*
 * Ties the names used in the console and the autoconfig file to variables owned by the
 * application, the game module, the network session and a few process-wide objects. The overloads
 * without arguments look up the live objects and do nothing when one is missing; the ones taking
 * references do the work. Registering a property can leave its variable at something other than
 * the default passed in, so values that must hold whatever was configured are assigned after the
 * call. registerPropertiesAfterGraphics runs the sound, network task, network and security groups
 * in that sequence.
 */
#include "game/GamePropertyTables.h"
#include "security/Security.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "game/Application.h"
#include "game/GameModule.h"
#include "app/Profiler.h"
#include "console/AppConsole.h"
#include "console/ConsoleColour.h"
#include "console/AutoconfigValues.h"
#include "console/GameProperty.h"
#include "effects/SoundManager.h"
#include "net/session/FileTransfer.h"
#include "net/session/Net.h"
#include "script/ScriptLibraryMemory.h"


// Returns the one instance shared by the whole process. It is built on the first call, so it is
// ready however early a caller asks, and it lives until the process ends, which keeps the address
// of n_graph valid while network tasks come and go.
ProcessPropertyVariables& processPropertyVariables()
{
    static ProcessPropertyVariables owners;
    return owners;
}

namespace {
template <typename Property, typename T>
void add(const char* name, T* variable, const T& def, const char* usage, const char* help)
{
    addGameProperty<Property>(name, variable, def, usage, help);
}

// A size in MiB that only the operator's autoconfig file sets: never a
// console command or a script's global (a joined server's scripts least of
// all), and kept in the file only once the operator has put it there.
void readMebibyteSetting(const char* name, s32& variable)
{
    // There may be no autoconfig data at all, or no entry of this name. Both cases leave the
    // variable with the value it already had, so its initial value acts as the default.
    CAutoconfigValues* file = getAutoconfigData();
    const std::string* text = file ? file->find(name) : nullptr;
    if (!text)
        return;
    // strtol sets end to the first character it did not use, which is how the check below tells a
    // clean number from a partial one.
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Refuses text without digits (end never moved), text with anything after the number, negative
    // values and values above 1 << 22 = 4194304 MiB, which is 4 TiB. So "512" passes, "512MB"
    // fails because end stops at the M, and an entry with no characters fails the first test. A
    // number too large for a long comes back as LONG_MAX or LONG_MIN, and the range tests catch
    // that too.
    if (end == text->c_str() || *end != '\0' || value < 0 || value > (1L << 22)) {
        // The console is needed only for the warning. Without one the entry is still refused, and
        // the variable is left alone either way.
        if (CConsole* console = getConsole())
            console->print(std::string(name) + " must be a whole number of MiB from 0 (no bound) to 4194304; " +
                               std::to_string(variable) + " it stays",
                           ConsoleColour::WARNING);
        return;
    }
    // The range check above makes this cast lossless: 4194304 fits easily in an s32.
    variable = s32(value);
    // Passes on the operator's own text and not the parsed number, so an entry written as "0512"
    // is handed over as "0512" while the variable holds 512. Refused entries return earlier and
    // never get here.
    if (CAppConsole* console = getAppConsole())
        console->setConfigValue(name, *text);
}

// Strings have their own helper because the default is a const char* while the variable is a
// std::string, so add could not deduce a single T from them. Leave constant out for an ordinary
// property; the external editor command is the one call here that sets it.
void addString(const char* name, std::string* variable, const char* def, const char* usage, const char* help,
               bool constant = false)
{
    addStringGameProperty(name, variable, def, usage, help, constant);
}
} // namespace

// Needs both the application and the game module. If either is missing none of the group is
// registered, so there is never a half-filled table.
void registerGameProperties()
{
    CApplication* app = getApplication();
    CGameModule* game = getGameModule();
    if (app && game)
        registerGameProperties(*app, *game);
}

// Mixes registrations with plain assignments. A variable that is assigned without an add call,
// such as precacheEnabled or gameTicksPerSecond, gets no property here and is set again each time
// this runs.
void registerGameProperties(CApplication& app, CGameModule& game)
{
    add<CGamePropertyInt32>("g_debug", &app.g_debug, 0, "g_debug [0/1]. Ex. g_debug 1",
                            "Sets the level of debug information (0 - none).");
    addString("g_locale", &app.g_locale, "en", "g_locale [string]. Ex. g_locale en",
              "Sets the translation language - minimal support currently, more coming!");
    // This has to follow the registration, because that is where a configured language can replace
    // the default. The comparison is exact, so "EN" is also put back to "en" and warned about. The
    // value is corrected even when there is no console to print to.
    if (app.g_locale != "en") {
        app.g_locale = "en";
        if (CConsole* console = getConsole())
            console->print("Warning: locale set to EN on dedicated server; locale is intended for client-side "
                           "modification only.",
                           ConsoleColour::WARNING);
    }
    game.precacheEnabled = true;
    addString("g_externaleditor", &game.g_externaleditor, "",
              "g_externaleditor [string]. Ex. g_externaleditor D:/Tools/crimsoneditor.exe -d %s",
              "Sets the external script editor eg. for Sublime Text 'sublime_text.exe %s:%i:%i'",
              /*constant: the editor command is run as a program, so only the operator's file sets it*/ true);
    // A reference to the shared settings, so the three reads below write straight into what the
    // script memory code uses. These go through readMebibyteSetting and not add, which keeps them
    // out of the property table.
    ScriptMemorySettings& scriptMemory = scriptMemorySettings();
    readMebibyteSetting("g_scriptmemory", scriptMemory.ownMiB);
    readMebibyteSetting("cl_scriptmemory", scriptMemory.joinedMiB);
    // tickHeapBackstop reads this value on its ticks and turns it into bytes; 0 means that no
    // fixed line is given there.
    readMebibyteSetting("cl_heapmemory", scriptMemory.heapLineMiB);
    // The tick rate is fixed here. The help text of k_rendersync just below quotes the same 30, so
    // the two should change together.
    game.gameTicksPerSecond = 30;
    add<CGamePropertyBool>("k_rendersync", &game.k_rendersync, false, "k_rendersync [0/1]. Ex. k_rendersync 1",
                           "Sync rendering FPS with game ticks ~ 30FPS");
    add<CGamePropertyInt32>("g_filtersort", &game.g_filtersort, 1, "g_filtersort [0-6]. Ex. g_filtersort 1",
                            "Type of sorting in the server browser");
    add<CGamePropertyBool>("g_verbosefilesending", &game.g_verbosefilesending, false,
                           "g_verbosefilesending [0/1]. Ex. g_verbosefilesending 0", "Enables verbose file sending.");
    // The lower and upper bounds are two separate properties with defaults of 0 and 100. Each is
    // registered on its own, and neither call knows of the other.
    add<CGamePropertyInt32>("g_filterplayerlower", &game.g_filterplayerlower, 0,
                            " g_filterplayerlower [0-100]. Ex. g_filterplayerlower 1",
                            "Lower bound of players to filter on in the server browser");
    add<CGamePropertyInt32>("g_filterplayerupper", &game.g_filterplayerupper, 100,
                            " g_filterplayerupper [0-100]. Ex. g_filterplayerupper 1",
                            "Upper bound of players to filter on in the server browser");
    add<CGamePropertyInt32>("g_filtergold", &game.g_filtergold, 2, "g_filtergold [0-2]. Ex. g_filtergold 1",
                            "How to filter on modded servers in the server browser");
    add<CGamePropertyInt32>("g_filterpass", &game.g_filterpass, 2, "g_filterpass [0-2]. Ex. g_filterpass 1",
                            "How to filter on passworded servers in the server browser");
    addString("g_filtermode", &game.g_filtermode, "", "g_filtermode [string]. Ex. g_filtermode Challenges",
              "Which gamemode to filter on in the server browser");
    add<CGamePropertyInt32>("g_filtercategory", &game.g_filtercategory, 0,
                            "g_filtercategory [0-1]. Ex. g_filtercategory 1",
                            "Filter by Cooperative/Competitive game modes");
    add<CGamePropertyBool>("g_videorecording", &game.g_videorecording, false,
                           "g_videorecording [0/1]. Ex. g_videorecording 1",
                           "If set to 1 will hide most of the interface for a clean video recording.");
    add<CGamePropertyInt32>("m_width", &game.m_width, 256, "m_width [integer]. Ex. m_width 128", "Map generator width");
    add<CGamePropertyInt32>("m_height", &game.m_height, 128, "m_height [integer]. Ex. m_height 128",
                            "Map generator height");
    add<CGamePropertyInt32>("m_seed", &game.m_seed, 0, "m_seed [integer]. Ex. m_seed 5345",
                            "Map generator seed. Pick a random number. 0 will be random each time");
    add<CGamePropertyInt32>("auth_autologin", &game.auth_autologin, 0, "auth_autologin [0/1]. Ex. auth_autologin 1",
                            "Should authentication be automatic on game start with saved password.");
    addString("auth_login", &game.auth_login, "", "auth_login [string]. Ex. auth_login tamrik",
              "Qel Account authentication login");
    add<CGamePropertyBool>("auth_remember", &game.auth_remember, false, "auth_remember [0/1]. Ex. auth_remember 1",
                           "Qel Account authentication remembered");
    addString("sv_gamemode", &game.sv_gamemode, "CTF", "sv_gamemode [string]. Ex. sv_gamemode CTF",
              "The gamemode launched on start of dedicated server. This usually is the DIRECTORY name under "
              "Base/Rules!");
    // Maps the mode name TTH to WAR. It comes after the registration so that it also catches a
    // configured value, and it rewrites the variable itself, so code that reads sv_gamemode later
    // sees only WAR. The match is exact: "tth" is left as it is.
    if (game.sv_gamemode == "TTH")
        game.sv_gamemode = "WAR";
    addString("sv_mapcycle", &game.sv_mapcycle, "", "sv_mapcycle [string]. Ex. sv_mapcycle Maps/mapcycle.cfg",
              "The default map cycle loaded on server start. See Base/Maps/mapcycle.cfg.example for an example. "
              "Leave blank if you want Rules to load their own cycle.");
    add<CGamePropertyBool>("sv_mapcycle_shuffle", &game.sv_mapcycle_shuffle, true,
                           "sv_mapcycle_shuffle [0/1]. Ex. sv_mapcycle_shuffle 1",
                           "Shuffle the map cycle or use maps in order?");
    add<CGamePropertyBool>("sv_mapautocycle", &game.sv_mapautocycle, true,
                           "sv_mapautocycle [0/1]. Ex. sv_mapautocycle 1", "Auto-cycle on next map to next map in list");
    // The variable is a global of the physics code and not a member of the game module, so it does
    // not depend on the lifetime of the module passed in.
    add<CGamePropertyFloat>("sv_gravity", &worldGravity, 9.81f, "sv_gravity [float]. Ex. sv_gravity 9.81",
                            "Sets the global physics gravity.");
    // Solver iteration counts, 2 for positions and 4 for velocities, set beside gravity but
    // without properties of their own.
    physics_pos_iters = 2;
    physics_vel_iters = 4;
    // Holds Unix seconds in an unsigned 32-bit value, which reaches to the year 2106; a signed one
    // would end in 2038.
    add<CGamePropertyUInt32>("g_registrationtime", &game.g_registrationtime, 0u, "g_registrationtime [unixtime]",
                             "Time of players account registration.");
    add<CGamePropertyBool>("sv_canpause", &game.sv_canpause, true, "sv_canpause [0/1]. Ex. sv_canpause 1",
                           "Determines whether the server can pause and sleep while there are no players to save CPU "
                           "load.");
    add<CGamePropertyBool>("sv_test", &game.sv_test, false, "sv_test [0/1]. Ex. sv_test 1",
                           "This determines if the server is in development testing mode. For usage in scripts.");
    add<CGamePropertyBool>("sv_restart_on_update", &game.sv_restart_on_update, true,
                           "sv_restart_on_update [0/1]. Ex. sv_restart_on_update 1",
                           "The server closes and restarts itself if game update is detected - only done on map "
                           "changes.");
    // Binds the property directly to the profiler's own switch, so there is no second copy of the
    // flag to keep in step.
    bool& measuring = getProfiler().enabled;
    add<CGamePropertyBool>("g_measureperformance", &measuring, false,
                           "g_measureperformance [0/1]. Ex. g_measureperformance 1",
                           "Measures game performance. Resets to 0 after game restart. Use /performance or the debug "
                           "menu profiler to examine data.");
    // Turned off again after the registration, so profiling starts disabled even when registering
    // left it on. Moved above the add call, this line would lose that effect.
    measuring = false;
    add<CGamePropertyBool>("g_measureperformancenodebug", &measurePerformanceNoDebug, false,
                           "g_measureperformancenodebug [0/1]. Ex. g_measureperformancenodebug 1",
                           "Measures game performance, same as g_measureperformance, but only when the debug menu "
                           "(F5) is closed.");
    // The same reset as for the profiler's switch above, and it has to stay behind its
    // registration for the same reason.
    measurePerformanceNoDebug = false;
    add<CGamePropertyFloat>("cl_mouse_scale", &game.cl_mouse_scale, 2.0f, "Mouse scale, useful for 4k setups",
                            "Allows you to change your cursor scale, some people find this useful for bigger or "
                            "smaller monitors. Default value is 2");
}

// Without a network session there are no variables to bind, so nothing is registered and the
// caller is not told.
void registerNetworkProperties()
{
    if (CNet* net = getNet())
        registerNetworkProperties(*net);
}

// Nearly all variables here are members of the session passed in; useGlobalBans is the exception.
// The group also fixes some session values that have no property, and these are set again on each
// call.
void registerNetworkProperties(CNet& net)
{
    add<CGamePropertyConstInt32>("sv_maxplayers", &net.sv_maxplayers, 4, "sv_maxplayers [1-255]. Ex. sv_maxplayers 16",
                                 "Maximum number of players allowed ingame.");
    add<CGamePropertyConstInt32>("sv_spectatorslots", &net.sv_spectatorslots, 4,
                                 "sv_spec [1-255]. Ex. sv_spectatorslots 16",
                                 "'Extra' slots on the server which are used as spectator slots");
    add<CGamePropertyConstBool>("sv_enable_joinful", &net.sv_enable_joinful, true,
                                "sv_enable_joinfull [0/1]. Ex. sv_enable_joinfull 1",
                                "If set to 1 then privileged users (join_full seclev feature) may join the server when "
                                "full.");
    add<CGamePropertyConstInt32>("sv_reservedslots", &net.sv_reservedslots, 0,
                                 "sv_reservedslots [1-255]. Ex. sv_reservedslots 4",
                                 "Number of reserved slots (additional slots on top of the max, accessible only to "
                                 "privileged players).");
    add<CGamePropertyConstBool>("sv_tcpr", &net.sv_tcpr, false, "sv_tcpr 0|1",
                                "Whether to enable the TCP RCON server on sv_port. Default: 0.");
    add<CGamePropertyConstBool>("sv_tcpr_everything", &net.sv_tcpr_everything, true, "sv_tcpr_everything 0|1",
                                "Whether to print the entire console log to tcpr, or just stuff sent specifically from "
                                "scripts with tcpr(). Default: 1");
    add<CGamePropertyConstBool>("sv_print_tcpr_specific", &net.sv_print_tcpr_specific, false,
                                "sv_print_tcpr_specific 0|1",
                                "Whether to print tcpr specific stuff to the console. Default: 0");
    add<CGamePropertyBool>("sv_register", &net.sv_register, true, "sv_register 0|1",
                           "Whether or not to register this server with the master list.  You likely only want this "
                           "set to 0 if this is a firewalled private server.");
    add<CGamePropertyBool>("sv_sendminimap", &net.sv_sendminimap, true, "sv_sendminimap 0|1",
                           "Sends minimap to API. If this is set to 0 the minimap won't appear in player's server "
                           "browser.");
    add<CGamePropertyConstInt32>("sv_port", &net.sv_port, 50301, "sv_port [1-65000]. Ex. sv_port 50301",
                                 "Server communication port, this is where it listens for incoming clients. Remember "
                                 "to open this port in your firewall.");
    // Differs from the server's default port, so a client and a server on the same machine do not
    // ask for the same one.
    add<CGamePropertyInt32>("cl_port", &net.cl_port, 50328, "cl_port [1-65000]. Ex. cl_port 50328",
                            "Client communication port.");
    addString("sv_password", &net.sv_password, "", "sv_password [name]. Ex. sv_password pEbBlEsOnThErOaDwAy",
              "Sets the server password.");
    addString("sv_rconpassword", &net.sv_rconpassword, "",
              "sv_rconpassword [password]. Ex. sv_rconpassword cobaltriverbendsquietlyhome",
              "Sets the server remote console password.");
    // Assigned directly, with no property added for it; serverSettingFlag2 below is handled the
    // same way.
    net.serverSettingFlag1 = true;
    add<CGamePropertyBool>("disable_seclevoutput", &net.disable_seclevoutput, true,
                           "disable_seclevoutput [0/1]. Ex. disable_seclevoutput 1",
                           "If set to 1 then loading seclevs will not print them out.");
    net.serverSettingFlag2 = true;
    add<CGamePropertyBool>("sv_allow_globals_mods", &net.sv_allow_globals_mods, true,
                           "sv_allow_globals_mods [0/1]. Ex. sv_allow_globals_mods 1",
                           "If set to 1 global moderators and admins can kick/ban players on server.");
    add<CGamePropertyFloat>("sv_deltapos_modifier", &net.sv_deltapos_modifier, 1.0f,
                            "sv_deltapos_modifier [real]. Ex. sv_deltapos_modifier 1.0",
                            "Controls the threshold for delta packet updating. Value higher than 1 will reduce "
                            "bandwidth, lower increase.");
    add<CGamePropertyConstBool>("sv_compression", &net.sv_compression, true,
                                "sv_compression [bool]. Ex. sv_compression true",
                                "Compress network data or not. Disabling compression may improve performance.");
    addString("cl_name", &net.cl_name, "", "cl_name [name]. Ex. cl_name Peasant", "Sets the players nickname.");
    addString("cl_clantag", &net.cl_clantag, "", "cl_clantag [name]. Ex. cl_clantag CRIBS",
              "Sets the players clan name.");
    add<CGamePropertyUInt32>("cl_classnum", &net.cl_classnum, 0u, "cl_classnum [classnum]. Ex. cl_classnum 1",
                             "Sets the players class number.");
    // The console is not the only writer of this variable: the playerInfoUpdate hook set in
    // installRulesNetSends stores a team of 0 or more here, so the value can change during a
    // session.
    add<CGamePropertyInt32>("cl_team", &net.cl_team, 1, "cl_team [teamnum]. Ex. cl_team 1",
                            "Sets the players team number.");
    // Picks 0 or 1 from the clock: whole minutes since the epoch, then odd or even. At 120 seconds
    // 120 / 60 = 2 gives 0, and at 180 seconds 3 gives 1. Starts within the same minute therefore
    // get the same default. If the clock fails, time returns -1, and -1 / 60 truncates to 0, so
    // the result is still in range.
    const u32 sexDefault = static_cast<u32>((std::time(nullptr) / 60) % 2);
    add<CGamePropertyUInt32>("cl_sex", &net.cl_sex, sexDefault, "cl_sex [0/1]. Ex. cl_sex 1", "");
    // Like cl_team, this is also written by the playerInfoUpdate hook, when the head it is given
    // is 0 or more.
    add<CGamePropertyUInt32>("cl_head", &net.cl_head, 255u, "cl_head [integer]. Ex. cl_head 1", "");
    add<CGamePropertyUInt32>("cl_hat", &net.cl_hat, 0u, "cl_hat [0-255]. Ex. cl_hat 1", "");
    add<CGamePropertyUInt32>("cl_skin", &net.cl_skin, 0u, "cl_skin [0-255]. Ex. cl_skin 1", "");
    add<CGamePropertyUInt32>("cl_armour", &net.cl_armour, 0u, "cl_armour [0-255]. Ex. cl_armour 1", "");
    addString("cl_joinaddress", &net.cl_joinaddress, "127.0.0.1:50301",
              "cl_joinaddress [ip:port]. Ex. cl_joinaddress 127.0.0.1:50301",
              "Client only! Join address for the GUI box in menu.");
    addString("cl_password", &net.cl_password, "", "cl_password [string]. Ex. cl_password plumfy",
              "GUI: Join password.");
    add<CGamePropertyInt32>("sv_maxping", &net.sv_maxping, 350, "sv_maxping [ms]. Ex. sv_maxping 500",
                            "Max ping allowed on server after which player is kicked. Large ping players will slow "
                            "down server.");
    add<CGamePropertyInt32>("sv_maxping_warnings", &net.sv_maxping_warnings, 600,
                            "sv_maxping_warnings [ms]. Ex. sv_maxping_warnings 50",
                            "Because of ping spikes, warnings are issued if a player has ping over max number.");
    add<CGamePropertyInt32>("sv_pingkick_time", &net.sv_pingkick_time, 1,
                            "sv_pingkick_time [s]. Ex. sv_pingkick_time 1",
                            "The amount of time in seconds to kick someone for if they're over ping.");
    // Comes after the registration on purpose of order: the session begins with 1 second whatever
    // value the add call left. Code that runs later can still change it.
    net.sv_pingkick_time = 1;
    add<CGamePropertyInt32>("sv_maxhack_warnings", &net.sv_maxhack_warnings, 25,
                            "sv_maxhack_warnings [ms]. Ex. sv_maxhack_warnings 10",
                            "Maximum amount of warnings where server thinks player is hacking.");
    add<CGamePropertyInt32>("sv_alloweditor", &net.sv_alloweditor, 1, "allow_editor [0/1]. Ex. allow_editor 1",
                            "If set to 1 players that have RCON can start map editor on server");
    add<CGamePropertyInt32>("sv_freezeban_time", &net.sv_freezeban_time, 30,
                            "sv_freezeban_time [m]. Ex. sv_freezeban_time 1",
                            "The amount of time in minutes to ban someone for if they leave while frozen. A value of "
                            "0 disables this feature. ");
    addString("sv_name", &net.sv_name, "Default Server", "sv_name [string]. Ex. sv_name My little server",
              "Sets the server name displayed in server browser.");
    addString("sv_info", &net.sv_info, "",
              "sv_info [string]. Ex. sv_info This server is hosted by the good people from Rodevo",
              "Sets the server info displayed in server browser.");
    // Bound to a process-wide variable and not to the session, so the choice does not go away with
    // one CNet object.
    add<CGamePropertyBool>("sv_global_bans", &useGlobalBans, false, "sv_global_bans [bool]. Ex. sv_global_bans true",
                           "Determines whether the server uses the Qel accounts global ban data.");
    add<CGamePropertyBool>("sv_verify_mods", &net.sv_verify_mods, true, "sv_verify_mods [bool]. Ex. sv_verify_mods true",
                           "Set to true to if you want this server's mods to be API-Verified (must be registered and "
                           "distributed directly by the developer), else false.");
    add<CGamePropertyFloat>("sv_visiblity_scale", &net.sv_visiblity_scale, 1.25f,
                            "sv_visiblity_scale [f32]. Ex. sv_visiblity_scale 1.25",
                            "Scales the area where other blobs are determined to be visible by the player.");
    add<CGamePropertyInt32>("sv_max_localplayers", &net.sv_max_localplayers, 1,
                            "sv_max_localplayers [1-255]. Ex. sv_max_localplayers 16", "Maximum number of local players.");
    add<CGamePropertyInt32>("sv_bots", &net.sv_bots, 0, "sv_bots [1-255]. Ex. sv_bots 16",
                            "Number of bots (might not be used by server).");
    add<CGamePropertyBool>("cl_ask_to_download", &net.cl_ask_to_download, true, "cl_ask_to_download [0/1]",
                           "Prompts for mods download when joining server.");
    addString("sv_contact_info", &net.sv_contact_info, "Ask in the community chat linked from the server info.",
              "sv_contact_info [text]. Ex. sv_contact_info Reach on discord at username#0000.",
              "Sets contact info, currently used to display info when a script error happens");
}

// Call this once the session and its file transfer exist. n_graph is registered in any case,
// because its variable belongs to the process; the other two need the live objects.
void registerNetworkTaskProperties()
{
    // The cast matters: a bare 0 is an int, and T could not be both s16 and int.
    add<CGamePropertyInt16>("n_graph", &processPropertyVariables().n_graph, s16(0), "n_graph [0/1]. Ex. n_graph 1",
                            "Shows the network activity graph.");
    CNet* net = getNet();
    // Both variables live inside the file transfer object. Without a session, or with a session
    // that has no transfer yet, the two properties are skipped and only n_graph is registered.
    if (net && net->fileTransfer) {
        // The default of 32768 bytes is 32 KiB, inside the 2k-64k range that the help text
        // recommends.
        add<CGamePropertyInt32>("n_file_chunk_size", &net->fileTransfer->chunkSize, 32768,
                                "n_filechunk [bytes]. Ex. n_filechunk 8192",
                                "Max amount of file sent every packet (in bytes). Higher numbers give faster downloads "
                                "but can degrade gameplay. 2k-64k recommended.");
        add<CGamePropertyInt32>("n_file_simultaneous", &net->fileTransfer->simultaneous, 8,
                                "n_file_simultaneous [int]. Ex. n_file_simultaneous 16",
                                "Allowed amount of files downloaded simultenously.");
    }
}

// The sequence of calls is the point of this function, since it settles the order in which the
// groups are created. Put a new group where its entries should appear.
void registerPropertiesAfterGraphics(CConsole& /*console*/, CNet& net)
{
    // The sound manager's constructor creates the sound properties; without
    // a game module around, one is made here and kept for the process.
    static std::unique_ptr<CSoundManager> standalone;
    // An existing sound manager is asked to register its properties; otherwise constructing one
    // does it. Either way the sound group comes before the network ones.
    if (CSoundManager* sound = getSoundManager())
        sound->RegisterProperties();
    else
        standalone = std::make_unique<CSoundManager>();
    // This call finds the session through getNet() and not through the net argument, so the file
    // transfer properties appear only if the global session is already set. The next call uses the
    // argument.
    registerNetworkTaskProperties();
    registerNetworkProperties(net);
    registerSecurityProperties();
}
