#pragma once
// The game properties' registration tables: each function creates its group
// of properties, in the order that is also their order in the autoconfig file.
#include "app/CoreTypes.h"

class CApplication;
class CGameModule;
class CConsole;
class CNet;

#include "app/ProcessSettings.h"

// Variables of properties that outlive the objects that read them: the
// network task's activity graph, made and destroyed with the task, reads
// n_graph through its show variable.
struct ProcessPropertyVariables
{
    s16 n_graph = 0;       // network task: show the network activity graph
};
ProcessPropertyVariables& processPropertyVariables();

// The 31 game and client properties of the application, the game module, the
// profiler and the physics (before the task scheduler exists).
void registerGameProperties();
void registerGameProperties(CApplication& app, CGameModule& game);

// The 43 server and network properties of the network session.
void registerNetworkProperties();
void registerNetworkProperties(CNet& net);

// The network task's properties (n_graph, see ProcessPropertyVariables, and
// the file transfer's), created after the task is made. (The sound manager's
// constructor creates its own.)
void registerNetworkTaskProperties();

// The properties the start-up creates after the graphics object's
// constructor, in their order: those of the sound manager and the network
// task, then the network properties and the security manager's. (Before them
// come the game properties and the graphics object's constructor; after them
// the graphics object's device start creates the consoles' and its own.)
void registerPropertiesAfterGraphics(CConsole& console, CNet& net);
