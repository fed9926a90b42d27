#include "data/DataFolderPath.h"

#include <string_view>

namespace {
bool g_blobConfigsConfined = true;
} // namespace

bool blobConfigsConfined() { return g_blobConfigsConfined; }
void setBlobConfigsConfined(bool on) { g_blobConfigsConfined = on; }

bool staysInDataOrModsFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find('\0') != std::string::npos)
        return false;
    // No data file's name holds a control character.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    // The parts left after working out "." and "..": a leading ".." stays
    // when it climbs above the data directory. What is left is always some
    // ".." (`climbs`) followed by names (`names`, the first of them kept):
    // a ".." goes on the list only while no name is on it. Worked out as
    // views of the path, with nothing copied (a blob made from a script
    // passes here on every creation).
    size_t climbs = 0;
    size_t names = 0;
    std::string_view firstName;
    const std::string_view whole(path);
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = whole.size();
        const std::string_view part = whole.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (names > 0)
                --names;
            else
                ++climbs;
        } else if (names++ == 0) {
            firstName = part;
        }
    }
    if (climbs == 0)
        return names > 0; // none: the data directory itself
    // One step up, then into Mods and below it.
    return climbs == 1 && names >= 2 && firstName == "Mods";
}
