#pragma once
// What the join needs from the layers above it (the mod list of the game,
// the world's map reset); the start-up root hands them in. Without them the
// server lists no mods and a client keeps its world as it is.
#include <string>
#include <vector>

#include "app/HardwareId.h"

struct JoinAccountResult;

struct JoinServices
{
    // The server's loaded mods, as its mod list holds them.
    std::vector<std::string> (*modNames)() = nullptr;
    // A client's clearing of its mod list and loading of one server mod (a
    // plain directory name under the mods folder); false when it is missing.
    void (*clearMods)() = nullptr;
    bool (*loadMod)(const std::string& name) = nullptr;
    // The same without console lines (null: loadMod is used).
    bool (*loadModQuietly)(const std::string& name) = nullptr;
    // A client's reset of its world before the server's map is read.
    void (*resetWorldForMap)() = nullptr;
    // The build number of this program.
    int (*buildNumber)() = nullptr;
    // False when peers from local addresses must pass the account check too
    // (unset: the shortcut is on).
    bool (*localJoinShortcut)() = nullptr;
    // Asks the rules scripts' join hook of the slot about the account: the
    // first answer other than -1, or -1 (unset: -1).
    int (*askJoinHook)(int slot, const JoinAccountResult& account) = nullptr;
    // The machine's identifier from the graphics device; 0 when it has none
    // (unset or 0: the identifier of the machine's own value alone).
    unsigned (*hardwareId)() = nullptr;
    // Marks every popup message for closing (the server's scripts arrived).
    void (*closePopups)() = nullptr;
    // An extra local player of this hosting client was bound: the graphics
    // device's shader switch follows its post-processing option again
    // (unset: nothing to switch).
    void (*localPlayerBound)() = nullptr;
};

JoinServices& joinServices();

// Installs the join's packet handlers into the session's dispatch.
void installJoinHandlers();

// The machine's identifier as the join sends it; it passes hardwareIdPasses,
// the test the server applies.
unsigned computeHardwareId();

// A mod name a server sent is used as a client path only when it is one plain
// directory name: not empty, not "." or "..", no "/", "\", ":" or control
// characters.
bool isPlainDirectoryName(const std::string& name);
// A script file's name (extension "as" in any letter case): scripts reach a
// joining client as sources with the join, never through the file transfer.
bool isScriptFileName(const std::string& name);
// The mod's folder name of a server's mod path: the text after the first
// "./../Mods/" (the whole text without it) without its last character.
std::string ModNameFromPath(const std::string& path);
