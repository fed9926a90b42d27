// The export of a config file to a typed bit stream.
#include <bit>
#include <cstring>

#include "console/Console.h"
#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"

namespace {

// Only the beginning of the key counts, so "u8" matches "u8_health" as well as "u8" alone.
bool startsWith(const std::string& key, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return key.size() >= n && key.compare(0, n, prefix) == 0;
}


// A list's count is a u16: longer lists export their first 65535 items.
template <typename T, typename WriteItem>
void writeList(CBitStream& stream, const std::vector<T>& items, const std::string& key, WriteItem writeItem)
{
    size_t count = items.size();
    // The count is cut before it is written and the same cut count bounds the loop, so the two
    // agree. Without it the cast would wrap: 65537 items would announce 1 and still write them
    // all.
    if (count > 0xFFFF) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Config list %s has %i items; only the first 65535 are exported",
                            key.c_str(), static_cast<int>(count));
        count = 0xFFFF;
    }
    stream.write_u16(static_cast<u16>(count));
    for (size_t i = 0; i < count; ++i)
        writeItem(items[i]);
}

} // namespace

// Neither key names nor type tags go into the stream, so a reader must expect the same keys in the
// same order. A key with none of the prefixes below, such as "scripts", is passed over. A repeated
// key, stored as "$name!", still begins with "$" and is exported as a value of its own.
void ConfigFile::ExtractToBitStream(CBitStream& stream, HashedStringTable* table) const
{
    // Shared by single texts and text lists: with a null table the hash is still written, but
    // nothing records which text it came from.
    auto hashText = [&](const std::string& text) {
        u32 hash = NameHash(text);
        if (table)
            table->add(hash, text);
        stream.write_u32(hash);
    };

    for (const std::string& key : keyOrder) {
        if (key.empty())
            continue;
        if (startsWith(key, "$")) {
            std::string text;
            readString(text, key);
            hashText(text);
        } else if (startsWith(key, "f32")) {
            // Floats travel as their raw bit pattern, so no precision is lost: 1.0 is written as
            // 0x3F800000.
            stream.write_u32(std::bit_cast<u32>(string_as_f32(read(key))));
        } else if (startsWith(key, "u16")) {
            stream.write_u16(string_as_u16(read(key)));
        } else if (startsWith(key, "s16")) {
            stream.write_s16(string_as_s16(read(key)));
        } else if (startsWith(key, "u32")) {
            stream.write_u32(string_as_u32(read(key)));
        } else if (startsWith(key, "s32")) {
            stream.write_s32(string_as_s32(read(key)));
        } else if (startsWith(key, "u8")) {
            // The conversion keeps the low 8 bits, so "300" goes out as 44 (300 - 256).
            stream.write_u8(string_as_u8(read(key)));
        } else if (startsWith(key, "s8")) {
            stream.write_s8(string_as_s8(read(key)));
        } else if (startsWith(key, "1") || startsWith(key, "bool")) {
            stream.write_bool(string_as_bool(read(key)));
        } else if (startsWith(key, "clr")) {
            // "255;0;0" is written as 0xFFFF0000. When readColor returns false the key adds
            // nothing, not even a zero.
            u32 colour = 0;
            if (readColor(colour, key))
                stream.write_u32(colour);
        } else if (startsWith(key, "@$")) {
            // The list readers append and never clear, hence a fresh vector for each key. "@$"
            // items pass through hashText, so each is also entered into the table. A list without
            // items still writes its count of 0.
            std::vector<std::string> items;
            readArray_string(items, key);
            writeList(stream, items, key, hashText);
        } else if (startsWith(key, "@u16")) {
            // "@u16_x = 2; 3" becomes three u16 values: the count 2, then 2 and 3.
            std::vector<u16> items;
            readArray_u16(items, key);
            writeList(stream, items, key, [&](u16 v) { stream.write_u16(v); });
        } else if (startsWith(key, "@s16")) {
            std::vector<s16> items;
            readArray_s16(items, key);
            writeList(stream, items, key, [&](s16 v) { stream.write_s16(v); });
        } else if (startsWith(key, "@u32")) {
            std::vector<u32> items;
            readArray_u32(items, key);
            writeList(stream, items, key, [&](u32 v) { stream.write_u32(v); });
        } else if (startsWith(key, "@s32")) {
            std::vector<s32> items;
            readArray_s32(items, key);
            writeList(stream, items, key, [&](s32 v) { stream.write_s32(v); });
        } else if (startsWith(key, "@f32")) {
            std::vector<f32> items;
            readArray_f32(items, key);
            writeList(stream, items, key, [&](f32 v) { stream.write_u32(std::bit_cast<u32>(v)); });
        } else if (startsWith(key, "@u8")) {
            std::vector<u8> items;
            readArray_u8(items, key);
            writeList(stream, items, key, [&](u8 v) { stream.write_u8(v); });
        } else if (startsWith(key, "@s8")) {
            std::vector<s8> items;
            readArray_s8(items, key);
            writeList(stream, items, key, [&](s8 v) { stream.write_s8(v); });
        } else if (startsWith(key, "@1")) {
            std::vector<bool> items;
            readArray_bool(items, key);
            writeList(stream, items, key, [&](bool v) { stream.write_bool(v); });
        }
    }
}
