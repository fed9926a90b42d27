// Whether a server runs modified game content: any loaded mod makes it so;
// otherwise the release's scripts and map images (from its version list) are
// compared with the data files hashed at start-up. A modded server asks the
// web service to verify its mods when sv_verify_mods is set.
#include <fmt/printf.h>
#include <unordered_map>

#include "app/ApplicationState.h"
#include "data/FileMatcher.h"
#include "net/session/Net.h"
#include "net/session/NetPrint.h"

namespace {
std::string withoutDotSlash(const std::string& path) { return path.rfind("./", 0) == 0 ? path.substr(2) : path; }
} // namespace

bool CNet::CheckModdedServer()
{
    netPrint("Checking is server modded...");
    isModded = false;
    const std::vector<std::string> mods = loadedModFolders ? loadedModFolders() : std::vector<std::string>();
    if (!mods.empty()) {
        netPrint("Using custom files");
        isModded = true;
    } else if (releaseFiles) {
        const CApplicationState* app = getApplicationState();
        const std::string base = app ? app->baseDir.c_str() : "Base/";
        // The release's files, by their path below the data directory.
        std::unordered_map<std::string, std::string> release;
        for (const auto& [listed, digest] : releaseFiles()) {
            const std::string path = withoutDotSlash(listed);
            if (path.size() > base.size() && path.compare(0, base.size(), base) == 0)
                release.emplace(path.substr(base.size()), digest);
        }
        // The data files as hashed at start-up, in the index's order.
        const FileIndex& index = getFileIndex();
        // Without a release list nothing is known to differ.
        for (size_t i = 0; !release.empty() && i < index.engineFiles.size() && i < index.engineFileHashes.size() && !isModded;
             ++i) {
            const std::string path = withoutDotSlash(index.engineFiles[i]);
            const size_t dot = path.rfind('.');
            const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
            const bool mapImage = extension == "png" && (path.find("maps/") != std::string::npos ||
                                                          path.find("Maps/") != std::string::npos);
            if (extension != "as" && !mapImage)
                continue;
            auto found = release.find(path);
            if (found != release.end() && found->second != index.engineFileHashes[i]) {
                netPrint(fmt::sprintf("File differs from standard version %s", path));
                isModded = true;
            } else if (found == release.end() && extension != "png") {
                netPrint(fmt::sprintf("Missing file from standard version %s", path));
                isModded = true;
            }
        }
    }
    if (!isModded)
        return false;
    netPrintWarning("**** This is a modded server ****");
    if (sv_verify_mods) {
        netPrint("Attempting mod verification");
        modVerifyResult = verifyMods ? verifyMods() : false;
    }
    return true;
}

std::string CNet::ResolveModsPath(std::string& path) const
{
    static const std::string prefix = "./../Mods/";
    std::string name = path;
    path.clear();
    const size_t at = name.find(prefix);
    if (at == std::string::npos)
        return name;
    name.erase(0, at + prefix.size());
    if (!name.empty())
        name.pop_back();
    std::string developer, nameURL;
    if (!name.empty() && modIdentity && modIdentity(name, developer, nameURL))
        return developer + ":" + nameURL + " (" + name + ")";
    return name;
}
