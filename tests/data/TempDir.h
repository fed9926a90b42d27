/*
 * Ties a directory to the life of an object: the constructor creates it, the helpers work with
 * files below it, and the destructor deletes the whole tree.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string.
        path = ::mkdtemp(templ.data());
    }
    ~ScratchDir()
    {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string write(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << contents;
        return file(name);
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
