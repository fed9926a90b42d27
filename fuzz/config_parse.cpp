// Fuzzes the config parser and everything that reads its values: typed and
// list reads, colours and the export to a bit stream.
#include <sstream>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "data/HashedStringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ConfigFile cfg;
    cfg.endMarker = size % 2 ? "EndConfigFile" : "";
    std::istringstream in(text);
    cfg.Parse(in);

    for (const std::string& key : cfg.keyOrder) {
        std::vector<s32> ints;
        std::vector<f32> floats;
        std::vector<bool> bools;
        std::vector<std::string> strings;
        cfg.readArray_s32(ints, key);
        cfg.readArray_f32(floats, key);
        cfg.readArray_bool(bools, key);
        cfg.readArray_string(strings, key);
        u32 colour = 0;
        cfg.readColor(colour, key);
        s16 small = 0;
        cfg.readOrAddInt16(small, key, 1);
    }

    HashedStringTable table;
    CBitStream stream;
    try {
        cfg.ExtractToBitStream(stream, &table);
    } catch (const ConfigFile::key_not_found&) {
    }
    return 0;
}
