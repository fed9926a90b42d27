/*
 * Recolours images by exact colour lookup and keeps one palette for the process. teamPalette()
 * loads it on first demand and remembers the attempt, and apply() turns its rows into a map that
 * the pixels are run through. forgetTeamPalette() destroys the cached object, so pointers obtained
 * earlier must not be used afterwards.
 */
#include "gfx/TeamPalette.h"

#include <memory>

#include "console/Console.h"
#include "data/FileMatcher.h"

namespace {
std::unique_ptr<TeamPalette> cached;
// Kept apart from cached so that a missing or unreadable palette is not searched for again on each
// request.
bool tried = false;
constexpr const char* kPaletteName = "Sprites/TeamPalette.png";
} // namespace

bool TeamPalette::apply(ArgbImage& pixels, s32 teamColour) const
{
    if (teamColour < 0 || u32(teamColour) >= image.width) {
        // Once a palette read: a palette read again after it changed warns anew.
        if (!warnedOfMissingColumn)
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Team palette has no column for team colour %d (%d columns)",
                                teamColour, int(image.width));
        warnedOfMissingColumn = true;
        return false;
    }
    std::unordered_map<u32, u32> replace;
    replace.reserve(image.height);
    for (u32 row = 0; row < image.height; ++row) {
        // Alpha is masked off on both sides of the lookup. In a palette 8 wide, row 2 has its key
        // at index 16 and the replacement for team 3 at 19.
        const u32 key = image.pixels[size_t(row) * image.width] & 0x00FFFFFFu;
        replace[key] = image.pixels[size_t(row) * image.width + u32(teamColour)] & 0x00FFFFFFu;
    }
    bool changed = false;
    for (u32& p : pixels.pixels) {
        if ((p >> 24) <= 64)
            continue;
        const auto found = replace.find(p & 0x00FFFFFFu);
        if (found == replace.end())
            continue;
        // Each pixel is looked up once, so a replacement that is itself a key is not replaced
        // again. For instance 0x80FF0000 with replacement 0x0000FF becomes 0x800000FF.
        const u32 next = (p & 0xFF000000u) | found->second;
        changed = changed || next != p;
        p = next;
    }
    return changed;
}

const TeamPalette* teamPalette()
{
    if (!tried) {
        tried = true;
        CFileMatcher matcher;
        matcher.search(kPaletteName);
        const std::string path = matcher.getFirst();
        ArgbImage image;
        std::string error;
        if (!path.empty() && readImageFile(path, image, error))
            cached = std::make_unique<TeamPalette>(std::move(image));
    }
    return cached.get();
}

void forgetTeamPalette()
{
    cached.reset();
    tried = false;
}
