// The bindings record of a player's controls and its file: format byte 6,
// the settings, three flag bits, the 20 action-key codes and 25 reserved
// zero words, as a saved bit stream.
#include <bit>
#include <cstring>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "effects/Controls.h"

namespace {
constexpr u8 kBindingsFormat = 6;
constexpr u32 kReservedWords = 25;
// Codes up to this are stored as written (those above 596 then never read
// as pressed); anything larger is refused as a bad key.
constexpr u32 kLargestStoredCode = 1000;

void warn(const char* text)
{
    if (CConsole* console = getConsole())
        console->print(text, ConsoleColour::WARNING);
}
} // namespace

void CControls::SaveBindings(CBitStream& out) const
{
    out.write_u8(kBindingsFormat);
    out.write_u32(u32(suppressMouseButtons));
    for (f32 setting : joystickSettings)
        out.write_u32(std::bit_cast<u32>(setting));
    out.write_u32(reservedKey);
    out.write_bool(bindingFlag3);
    out.write_bool(bindingFlag1);
    out.write_bool(bindingFlag2);
    for (s32 key : actionKeys)
        out.write_u32(u32(key));
    for (u32 i = 0; i < kReservedWords; ++i)
        out.write_u32(0);
}

bool CControls::LoadBindings(CBitStream& in)
{
    actionKeys.fill(0);
    bindingFlag1 = bindingFlag2 = bindingFlag3 = true;
    if (in.read_u8() != kBindingsFormat)
        return false;
    suppressMouseButtons = s32(in.read_u32());
    for (f32& setting : joystickSettings)
        setting = std::bit_cast<f32>(in.read_u32());
    reservedKey = in.read_u32();
    bindingFlag3 = in.read_bool();
    bindingFlag1 = in.read_bool();
    bindingFlag2 = in.read_bool();
    for (s32& key : actionKeys) {
        const u32 code = in.read_u32();
        if (code > kLargestStoredCode)
            warn("Controls: Bad key in config");
        else
            key = s32(code);
    }
    for (size_t i = 0; i + 1 < actionKeys.size(); ++i) {
        if (actionKeys[i] == 0)
            continue;
        bool overlap = false;
        for (size_t j = i + 1; j < actionKeys.size() && !overlap; ++j)
            overlap = actionKeys[i] == actionKeys[j];
        if (overlap) {
            warn("Warning: control keys overlap!");
            break;
        }
    }
    for (size_t i = 0; i < actionKeys.size(); ++i)
        if (actionKeys[i] == 0)
            actionKeys[i] = defaultActionKey(s32(i));
    return true;
}

bool CControls::SaveBindingsToFile(const std::string& path) const
{
    CBitStream stream;
    SaveBindings(stream);
    return stream.SaveToFile(path);
}

bool CControls::LoadBindingsFromFile(const std::string& path)
{
    CBitStream stream;
    if (!stream.LoadFromFile(path))
        return false;
    stream.ResetBitIndex();
    return LoadBindings(stream);
}
