#pragma once
#include <cstddef>

// Writes each byte as two uppercase hex digits followed by a NUL; `out` needs
// room for 2 * count + 1 characters. Returns the number of digits written.
size_t BytesToHexUpper(char* out, const unsigned char* bytes, size_t count);
