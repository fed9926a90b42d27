/*
 * Turns a list of entries into archive bytes: an entry becomes a 512-byte header, followed for
 * type '0' by its data padded to whole blocks, and two zero blocks end the archive. The finished
 * string can then be passed to gzipBytes, and toHex spells bytes as lowercase hex digits.
 */
#pragma once
// Tar archives (ustar) and gzip streams built in memory for tests.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace orvtest {

struct TarEntry
{
    std::string name;
    std::string data;
    char type = '0';
    std::string linkName = "";
};

inline std::string tarHeader(const TarEntry& e)
{
    // Writes width - 1 digits with leading zeros and leaves the field's last byte as it was.
    auto putOctal = [](std::string& block, size_t offset, size_t width, unsigned long value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%0*lo", int(width - 1), value);
        std::memcpy(&block[offset], text, width - 1);
    };
    std::string block(512, '\0');
    std::memcpy(&block[0], e.name.data(), std::min<size_t>(e.name.size(), 100));
    putOctal(block, 100, 8, 0644);
    putOctal(block, 108, 8, 0);
    putOctal(block, 116, 8, 0);
    // Must agree with makeTarArchive, which writes data for type '0' alone.
    putOctal(block, 124, 12, e.type == '0' ? e.data.size() : 0);
    putOctal(block, 136, 12, 1600000000);
    block[156] = e.type;
    std::memcpy(&block[157], e.linkName.data(), std::min<size_t>(e.linkName.size(), 100));
    std::memcpy(&block[257], "ustar", 5);
    // The checksum counts its own eight bytes as spaces, so they are filled before the sum.
    std::memset(&block[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block)
        sum += c;
    putOctal(block, 148, 7, sum);
    return block;
}

inline std::string makeTarArchive(const std::vector<TarEntry>& entries)
{
    std::string tar;
    for (const TarEntry& e : entries) {
        tar += tarHeader(e);
        if (e.type == '0') {
            tar += e.data;
            // The outer modulo spares full blocks: 512 bytes get no padding, 513 get 511.
            tar.append((512 - e.data.size() % 512) % 512, '\0');
        }
    }
    tar.append(1024, '\0');
    return tar;
}

inline std::string gzipBytes(const std::string& data)
{
    z_stream s{};
    // Adding 16 to the window bits selects the gzip wrapper.
    deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    // One call finishes, since the buffer is at least deflateBound long.
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string toHex(const std::string& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace orvtest
