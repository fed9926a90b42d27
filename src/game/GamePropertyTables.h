#pragma once
// The game properties' registration tables: each function creates its group
// of properties, in the order that is also their order in the autoconfig file.
#include "app/CoreTypes.h"

class CApplication;
class CGameModule;
class CConsole;
class CNet;

#include "app/ProcessSettings.h"

// Stand-in owners: the variables of properties whose owning objects (the
// chat console, the network task's activity graph) are not
// built yet. Each owner takes its variables over when it lands.
struct StandInPropertyOwners
{
    s16 cc_key = 84;       // chat console: open and close the chat
    s16 cc_key_team = 89;  // chat console: open the chat in team mode
    s16 n_graph = 0;       // network task: show the network activity graph
};
StandInPropertyOwners& standInPropertyOwners();

// The 31 game and client properties of the application, the game module, the
// profiler and the physics (before the task scheduler exists).
void registerGameProperties();
void registerGameProperties(CApplication& app, CGameModule& game);

// The 43 server and network properties of the network session.
void registerNetworkProperties();
void registerNetworkProperties(CNet& net);

// The console's display properties (c_key, c_bgcolor, c_fontcolor), created
// by the display set-up.
void registerConsoleDisplayProperties(CConsole& console);

// Properties whose owners are stand-ins (see StandInPropertyOwners), created
// where their owners will create them: the chat console, the network task's
// constructor. (The sound manager's constructor creates its own.)
void registerChatConsoleProperties();
void registerNetworkTaskProperties();

// The properties the start-up creates after the graphics object's, in their
// order: those of the display set-up, the chat console, the sound manager and
// the network task, then the network properties and the security manager's.
// (Before them come the game
// properties and the graphics object's constructor.)
void registerPropertiesAfterGraphics(CConsole& console, CNet& net);
