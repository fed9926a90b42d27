#pragma once
// Small helpers for the tests that work on files and folders.
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"

namespace filetest {

// Runs the enclosing scope in another working directory.
class ScopedChdir
{
public:
    explicit ScopedChdir(const std::filesystem::path& dir) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedChdir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }

private:
    std::filesystem::path m_old;
};

// Writes the file, creating the folders on its way.
inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::filesystem::path& path) { return ScratchDir::read(path.string()); }

} // namespace filetest
