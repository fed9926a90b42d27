#include "map/MapCommands.h"

#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/ConsoleCommand.h"
#include "console/GameProperty.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

namespace {

class CSaveMapCommand : public CConsoleCommand
{
public:
    CSaveMapCommand() : CConsoleCommand("savemap")
    {
        usage = "savemap [name]";
        addDescriptionLine("Saves the map into a file in the folder Saves/[name].orv.");
    }

    bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) override
    {
        if (args.size() < 1) {
            output.print("Incorrect number of arguments", ConsoleColour::ERROR);
            return false;
        }
        std::string path;
        if (!mapSavePath(toUtf8(args[0]), path)) {
            output.print("savemap: the name must be a plain relative name (no \"..\", no absolute path)",
                         ConsoleColour::ERROR);
            return false;
        }
        auto current = mapHostServices().worldMap;
        CMap* map = current ? current() : nullptr;
        if (!map) {
            console.printfDefault("Map not initialized. Could not save map file %s", path);
            return true;
        }
        map->SaveMap(path);
        return true;
    }
};

} // namespace

bool mapSavePath(const std::string& name, std::string& path)
{
    if (name.empty() || name.size() > 200 || name[0] == '/')
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == ':')
            return false;
    size_t start = 0;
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

void registerMapCommands()
{
    auto* command = new CSaveMapCommand();
    if (!addToApplicationConsole(command))
        delete command;
}
