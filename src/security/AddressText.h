#pragma once
// IPv4 addresses as the network layer keeps them (the first number of the
// dotted text in the lowest byte: a.b.c.d is a + b<<8 + c<<16 + d<<24) and
// their dotted text.
#include <string>

#include "app/CoreTypes.h"

// Dotted text of an address.
std::string addressToString(u32 address);
// Address of a dotted text; never fails: each of the four parts is read as a
// decimal number (an empty or non-numeric part gives 0) and the parts are
// or-ed together at their byte positions, without a range check.
u32 stringToAddress(const std::string& text);
// Exactly four decimal parts from 0 to 255, and nothing else.
bool isDottedAddress(const std::string& text);
