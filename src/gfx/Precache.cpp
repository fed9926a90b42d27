// The precache list: textures loaded in the previous run, loaded ahead at start-up.
#include "gfx/Precache.h"

#include <fstream>

#include <ITexture.h>
#include <IVideoDriver.h>

#include "app/ApplicationState.h"
#include "app/LogFile.h"
#include "console/Console.h"
#include "gfx/Graphics.h"

namespace {

const SColor kYellow(0xfff5f52d);

// Works on its own copy and changes only A to Z, so the result does not hang on the locale and
// bytes above 127 stay as they are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

void logLine(const char* text)
{
    // The text goes in as an argument of "%s", so a percent sign in it is printed and not read as
    // a format.
    if (CLogFile* log = getAppLog())
        log->printf("%s", text);
}

} // namespace

void PrecacheAll(const std::string& path)
{
    CConsole* console = getConsole();
    if (console)
        console->printDefault("Precaching files...");
    logLine("Precaching files.");

    std::ifstream counting(path, std::ios::binary);
    if (!counting)
    {
        if (console)
            console->printf(kYellow, "Failed to open precache \"%s\"", path.c_str());
        return;
    }
    int entries = 0;
    std::string line;
    while (!counting.eof())
    {
        std::getline(counting, line);
        ++entries;
    }
    if (console)
        console->printfDefault("Preparing to precache %d entries.\n", entries);

    // A second stream starts again at the top, as the counting one has run to its end.
    std::ifstream in(path, std::ios::binary);
    CGraphics* graphics = getGraphics();
    while (std::getline(in, line))
    {
        if (line.find("Mods") != std::string::npos || line.size() < 4)
            continue;
        // Only the test ignores case: "Sprites/A.PNG" passes, and the name goes to the loader in
        // its own spelling.
        if (lowerAscii(line).find(".png") != std::string::npos && graphics && graphics->getVideoDriver())
            graphics->LoadTexture(line.c_str(), 0);
    }
    if (console)
        console->printDefault("Precaching files end.");
}

void SavePrecache(const std::string& path)
{
    logLine("Saving precached files.");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    CGraphics* graphics = getGraphics();
    irr::video::IVideoDriver* driver = graphics ? graphics->getVideoDriver() : nullptr;
    if (!out || !graphics || graphics->v_driver == 0 || !driver)
        return;

    CApplicationState* app = getApplicationState();
    const std::string dataFolder = app ? app->baseDir.c_str() : "Base/";
    // Matched anywhere in the name as the driver holds it, before the data folder is cut off, and
    // case counts: "Maps/a.png" is left out, "maps/a.png" is not.
    static const char* const skipped[] = {"Maps", "Editor", "Mods", "old", ".0", "7.", ".1"};
    std::string previous;
    for (u32 i = 0; i < driver->getTextureCount(); ++i)
    {
        irr::video::ITexture* texture = driver->getTextureByIndex(i);
        if (!texture)
            continue;
        std::string name = texture->getName().getPath().c_str();
        if (name.size() < 3 || name.find('/') == std::string::npos)
            continue;
        bool skip = false;
        for (const char* word : skipped)
            skip = skip || name.find(word) != std::string::npos;
        if (skip)
            continue;
        // Cuts everything up to and including the data folder: with "Base/",
        // "C:/Game/Base/Sprites/a.png" becomes "Sprites/a.png". A name without the folder is
        // written whole.
        if (const size_t at = name.find(dataFolder); !dataFolder.empty() && at != std::string::npos)
            name = name.substr(at + dataFolder.size());
        // Only neighbours are compared, so a name that comes back after a different one is written
        // again.
        if (name != previous)
            out << name << '\n';
        previous = name;
    }
}
