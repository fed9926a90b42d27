/*
 * Turns bytes into uppercase hex text, looking up the high four bits of each, then the low.
 */
#include "data/HexText.h"

size_t BytesToHexUpper(char* out, const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i)
    {
        out[i * 2] = digits[bytes[i] >> 4];
        out[i * 2 + 1] = digits[bytes[i] & 15];
    }
    out[count * 2] = 0;
    return count * 2;
}
