#pragma once
// The map cycle: the maps a server goes through one after another, read from
// a cycle file (".cfg", key "mapcycle") or from a folder of maps, and the
// choice of the entry that comes next: in order, shuffled, or (auto-cycling
// off) the current one again. A cycle whose maps all fail to load stops after
// one round instead of trying for ever.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CMap;

// The game's cycle settings (sv_mapautocycle, sv_mapcycle_shuffle).
struct MapCycleSettings
{
    bool autoCycle = true;
    bool shuffle = false;
};

// The running game module's cycle settings; without one the cycle advances
// in order (auto-cycling on, no shuffle).
MapCycleSettings gameMapCycleSettings();

class CMapCycle
{
public:
    // Reads the cycle from a cycle file (".cfg", key "mapcycle") or a folder
    // of maps (".png" and ".as"; a map with a script of the same base name
    // becomes "script (map)"); true when a list was read. The name must stay
    // inside the data folder (or the mods folder). A different file than the
    // last one starts the new cycle at its first entry.
    bool LoadMapCycle(const std::string& name);
    // With auto-cycling on, a cycle that came from a file reads that file
    // again (it may have changed since).
    void RereadMapCycle();
    // The entry an empty map name stands for; empty when the cycle is empty.
    std::string pickFromCycle();
    // Loads the next map of the cycle through the loader (null: the entry did
    // not load). With auto-cycling on a failing entry gives way to the next,
    // each entry being tried at most once; with it off only the current entry
    // is tried. When nothing loaded the cycle stops with one line and null is
    // returned. An empty cycle loads nothing.
    CMap* LoadFromCycle(const std::function<CMap*(const std::string&)>& load);

    // The entries, in order.
    std::vector<std::string> mapCycle;
    // The current entry.
    s32 mapCycleIndex = 0;
    // The cycle file or folder the entries came from.
    std::string mapCycleFile;
    // The next in-order pick takes the current entry instead of the one after
    // it (a cycle that was just read starts at its first entry).
    bool keepCycleIndex = true;
    // Where the cycle settings are read, at each use.
    MapCycleSettings (*cycleSettings)() = gameMapCycleSettings;

    // A change for the game only (a server's scripts on a joined client):
    // the first one keeps the cycle as it is, and the end of the game
    // (restoreOwnMapCycle) gives that back.
    void keepOwnMapCycle();
    void restoreOwnMapCycle();

private:
    struct CycleState
    {
        std::vector<std::string> entries;
        s32 index = 0;
        std::string file;
        bool keepIndex = true;
    };
    std::optional<CycleState> ownCycle;
};
