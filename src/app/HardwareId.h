#pragma once
// The machine's identifier as a client sends it in the join: a hash of what
// the machine reports about itself, moved up to the next value that passes
// the validity test the server applies. Shared by the graphics object, which
// gathers the machine's texts, and the join, which sends and checks them.
#include <string>
#include <string_view>

#include "app/CoreTypes.h"

// The validity test: never 0 and always a multiple of kHardwareIdModulus.
constexpr u32 kHardwareIdModulus = 7;
bool hardwareIdPasses(u32 id);

// The string hash (start 5381; times 33 plus each byte as a signed byte)
// over every byte, zero bytes included, then raised by one until it passes.
u32 hardwareIdFromBytes(std::string_view bytes);

// The machine's own value: the first line of /etc/machine-id (at most 64
// bytes), empty when there is none. ORV_MACHINE_ID_FILE names another file
// to read instead (tests run clients that stand for different machines).
std::string readMachineValue();
