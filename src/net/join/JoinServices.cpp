#include "net/join/JoinServices.h"

#include <unistd.h>

#include <fstream>
#include <functional>

JoinServices& joinServices()
{
    static JoinServices services;
    return services;
}

unsigned computeHardwareId()
{
    std::string seed;
    std::ifstream machine("/etc/machine-id");
    std::getline(machine, seed);
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) == 0)
        seed += host;
    unsigned hash = 2166136261u;
    for (unsigned char c : seed)
        hash = (hash ^ c) * 16777619u;
    // A non-zero multiple of the modulus that stays below 2^32.
    const unsigned base = hash % (0xFFFFFFFFu / kHardwareIdModulus - 1) + 1;
    return base * kHardwareIdModulus;
}

bool hardwareIdPasses(unsigned id) { return id != 0 && id % kHardwareIdModulus == 0; }

bool isPlainDirectoryName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

std::string ModNameFromPath(const std::string& path)
{
    static const std::string prefix = "./../Mods/";
    const size_t at = path.find(prefix);
    std::string name = at == std::string::npos ? path : path.substr(at + prefix.size());
    if (!name.empty())
        name.pop_back();
    return name;
}

bool isScriptFileName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.size() - dot == 3 && (name[dot + 1] | 0x20) == 'a' &&
           (name[dot + 2] | 0x20) == 's';
}
