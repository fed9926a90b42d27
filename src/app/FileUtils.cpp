/*
 * Finds files by extension and reports which features the video driver supports. A search has two
 * stages: listDirectory walks the tree and gathers candidate paths, then FindFiles filters them by
 * extension and appends the matches to the caller's array. One set of visited directories is
 * shared by the whole recursive walk, which is what makes it end when links form a loop. The
 * feature report is independent of the search.
 */
#include "app/FileUtils.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

namespace {
// Directories already listed, by device and inode: a symbolic link back to a
// folder above (or to one listed before) is not entered again.
using VisitedDirectories = std::set<std::pair<dev_t, ino_t>>;

// Adds to `collected` in the order readdir gives, which is unsorted. A directory that cannot be
// opened contributes nothing and is not reported to the caller.
void listDirectory(core::array<core::stringc>& collected, const core::stringc& directory, bool recurse,
                   VisitedDirectories& visited)
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    struct stat own {};
    // Identity comes from the opened handle, so it belongs to the directory actually read. The
    // insert both tests and records it; a repeat leaves here, and must close the handle first.
    if (::fstat(::dirfd(dir), &own) != 0 || !visited.insert({own.st_dev, own.st_ino}).second) {
        ::closedir(dir);
        return;
    }
    // The handle stays open across the recursive calls, so each level of nesting holds one
    // descriptor.
    while (dirent* entry = ::readdir(dir)) {
        // Following ".." would climb out of the starting directory, whose parent is not in the
        // visited set.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        core::stringc path = directory;
        path += "/";
        path += entry->d_name;
        // A file or folder the listing names as such needs no look of its
        // own (a folder's identity is taken when it is opened); a link, or
        // an entry the listing leaves unknown, is followed by stat.
        if (entry->d_type == DT_REG) {
            // The leading dot is tested for files only; hidden folders are still entered when
            // recursing.
            if (entry->d_name[0] != '.')
                collected.push_back(path);
            continue;
        }
        if (entry->d_type == DT_DIR) {
            if (recurse)
                listDirectory(collected, path, recurse, visited);
            continue;
        }
        struct stat status {};
        const bool known = ::stat(path.c_str(), &status) == 0;
        if (known && S_ISREG(status.st_mode)) {
            if (entry->d_name[0] != '.')
                collected.push_back(path);
        } else if (known && S_ISDIR(status.st_mode)) {
            // Only looked up, not inserted: the call records the directory itself and would return
            // at once if it were already in the set.
            if (recurse && !visited.count({status.st_dev, status.st_ino}))
                listDirectory(collected, path, recurse, visited);
        } else {
            // Dangling links arrive here because stat fails, as do sockets, pipes and devices.
            std::printf("Odd something d_type = %i\n", static_cast<int>(entry->d_type));
        }
    }
    ::closedir(dir);
}
} // namespace

int FindFiles(core::array<core::stringc>& result, const core::stringc& directory,
              const core::array<core::stringc>& extensions, bool recurse)
{
    core::array<core::stringc> collected;
    VisitedDirectories visited;
    listDirectory(collected, directory, recurse, visited);
    for (u32 i = 0; i < collected.size(); ++i) {
        const core::stringc& path = collected[i];
        const s32 dot = path.findLast('.');
        // For "maps/a.png" the dot is at 6 and the size is 10, so 10 - 6 - 1 = 3 characters
        // remain: "png".
        const core::stringc extension = dot < 0 ? path : path.subString(dot + 1, path.size() - dot - 1);
        // An empty list makes this true at the start, and the loop is then skipped.
        bool wanted = extensions.empty();
        for (u32 e = 0; !wanted && e < extensions.size(); ++e)
            wanted = extensions[e] == "*" || extensions[e] == extension;
        if (wanted)
            result.push_back(path);
    }
    return 0;
}

std::string reportVideoDriverFeatures(irr::IrrlichtDevice* device)
{
    // The position in this table is cast to the driver's feature enum below, so the order must
    // follow that enum.
    static const char* const names[29] = {
        "EVDF_RENDER_TO_TARGET", "EVDF_HARDWARE_TL ", "EVDF_MULTITEXTURE", "EVDF_BILINEAR_FILTER",
        "EVDF_MIP_MAP", "EVDF_MIP_MAP_AUTO_UPDATE", "EVDF_STENCIL_BUFFER", "EVDF_VERTEX_SHADER_1_1",
        "EVDF_VERTEX_SHADER_2_0 ", "EVDF_VERTEX_SHADER_3_0", "EVDF_PIXEL_SHADER_1_1", "EVDF_PIXEL_SHADER_1_2",
        "EVDF_PIXEL_SHADER_1_3", "EVDF_PIXEL_SHADER_1_4", "EVDF_PIXEL_SHADER_2_0", "EVDF_PIXEL_SHADER_3_0",
        "EVDF_ARB_VERTEX_PROGRAM_1", "EVDF_ARB_FRAGMENT_PROGRAM_1", "EVDF_ARB_GLSL", "EVDF_HLSL",
        "EVDF_TEXTURE_NSQUARE", "EVDF_TEXTURE_NPOT", "EVDF_FRAMEBUFFER_OBJECT", "EVDF_VERTEX_BUFFER_OBJECT",
        "EVDF_ALPHA_TO_COVERAGE", "EVDF_COLOR_MASK", "EVDF_MULTIPLE_RENDER_TARGETS", "EVDF_MRT_BLEND",
        "EVDF_MRT_COLOR_MASK",
    };
    std::string report;
    irr::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    for (int i = 0; i < 29; ++i) {
        // Without a device or driver the report still has all 29 lines, each "NO".
        const bool has = driver && driver->queryFeature(static_cast<irr::video::E_VIDEO_DRIVER_FEATURE>(i));
        report += has ? "YES: " : "NO:  ";
        report += names[i];
        report += "\n";
    }
    return report;
}
