/*
 * Reads a machine's identifying text and turns bytes into a nonzero id that passes a divisibility
 * test.
 */
#include "app/HardwareId.h"

#include <cstdlib>
#include <fstream>

bool hardwareIdPasses(u32 id) { return id != 0 && id % kHardwareIdModulus == 0; }

u32 hardwareIdFromBytes(std::string_view bytes)
{
    // Empty input leaves 5381, which is 5 modulo 7, so two steps raise it to 5383.
    u32 hash = 5381;
    for (char c : bytes)
        hash = hash * 33u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
    // At most kHardwareIdModulus steps, wrapping past 0 included.
    while (!hardwareIdPasses(hash))
        ++hash;
    return hash;
}

std::string readMachineValue()
{
    const char* other = std::getenv("ORV_MACHINE_ID_FILE");
    // A variable that is set but empty counts as unset.
    std::ifstream in(other && *other ? other : "/etc/machine-id", std::ios::binary);
    if (!in)
        return std::string();
    char buffer[64];
    in.read(buffer, sizeof(buffer));
    // A file under 64 bytes puts the stream in a failed state, so the byte count decides what is
    // kept.
    std::string value(buffer, static_cast<size_t>(in.gcount()));
    if (const size_t end = value.find('\n'); end != std::string::npos)
        value.resize(end);
    return value;
}
