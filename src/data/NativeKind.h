#pragma once
// What a native the scripts can reach touches: every function, method,
// behaviour and global property of the script interface has one of these
// kinds (script/NativeKinds.h records it at the registration). The list is
// closed: the received scripts' table (data/ReceivedScriptRules.h) says, by
// kind, what a server's scripts get on the client that runs them.
#include <cstdint>

enum class NativeKind : std::uint8_t
{
    Language,        // the script language's own types: text, arrays, maths, vectors, random numbers
    World,           // the game world and its state: blobs, players, the map's tiles, the rules object
    Drawing,         // drawing, the camera, images, meshes and fonts on the screen
    SoundAndEffects, // sound, voice, particles and screen effects
    HudAndMenus,     // the game's HUD, its menus, its controls and the browser's lists
    GameData,        // the game's data and its own folder: configs, file searches, images read from it
    Settings,        // the player's settings: the game's properties
    Console,         // console and chat lines, the console's commands
    PlayerFiles,     // the player's own files and mods
    Network,         // the network and sessions
    Web,             // the web services and the server browser's requests
    Security,        // security levels, bans and the player's lists
    Process,         // the process and its windows
    Clipboard,       // the player's clipboard
    MapAndRules,     // the map and the rules as a whole
};

inline constexpr int kNativeKindCount = int(NativeKind::MapAndRules) + 1;

// The kind's name as the docs and the tests print it ("network").
const char* nativeKindName(NativeKind kind);
