/*
 * Turns a save name into a path below Saves/ and has the world's map write itself there. The name
 * is checked before the map is looked up, and a refused name leaves the caller's path untouched.
 */
#include "map/MapCommands.h"

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

void saveWorldMapAs(const std::string& name)
{
    CConsole* console = getConsole();
    std::string path;
    if (!mapSavePath(name, path)) {
        if (console)
            console->print("savemap: the name must be a plain relative name (no \"..\", no absolute path)",
                           ConsoleColour::ERROR);
        return;
    }
    auto current = mapHostServices().worldMap;
    CMap* map = current ? current() : nullptr;
    if (!map) {
        if (console)
            console->printfDefault("Map not initialized. Could not save map file %s", path);
        return;
    }
    map->SaveMap(path);
}

bool mapSavePath(const std::string& name, std::string& path)
{
    if (name.empty() || name.size() > 200 || name[0] == '/')
        return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative where char
    // is signed.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == ':')
            return false;
    size_t start = 0;
    // Running up to the size itself catches a trailing slash: for "a/" the last part starts at 2,
    // is empty and is refused.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    path = "Saves/" + name;
    const std::string ext = ".orv";
    if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0)
        path += ext;
    return true;
}

