#include "data/DataFolderPath.h"

#include <vector>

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
    // when it climbs above the data directory.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(std::move(part));
    }
    if (parts.empty())
        return false; // the data directory itself
    if (parts[0] != "..")
        return true;
    // One step up, then into Mods and below it.
    return parts.size() >= 3 && parts[1] == "Mods";
}
