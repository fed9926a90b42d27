/*
 * Keeps one process-wide table of join hooks, which the hardware identifier consults first, beside
 * stateless checks and trimming of names.
 */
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
    const JoinServices& services = joinServices();
    if (services.hardwareId)
        if (const unsigned id = services.hardwareId(); hardwareIdPasses(id))
            return id;
    return hardwareIdFromBytes(readMachineValue());
}

bool isPlainDirectoryName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Unsigned, so UTF-8 bytes from 0x80 up are not negative and pass the control-character test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

std::string ModNameFromPath(const std::string& path)
{
    static const std::string prefix = "./../Mods/";
    const size_t at = path.find(prefix);
    // "./../Mods/Foo/" leaves "Foo/" here, then "Foo".
    std::string name = at == std::string::npos ? path : path.substr(at + prefix.size());
    if (!name.empty())
        name.pop_back();
    return name;
}

bool isScriptFileName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // The length test comes first, so both reads stay in range: "a.AS" gives 4 - 1 = 3.
    return dot != std::string::npos && name.size() - dot == 3 && (name[dot + 1] | 0x20) == 'a' &&
           (name[dot + 2] | 0x20) == 's';
}
