#pragma once
// The values game properties read from the autoconfig file at their creation:
// a key's value, or the default stored as the key's value when it is missing
// (so that the dump writes it). The config file (data/ConfigFile.h)
// implements it; each read returns true when the key was present.
#include <string>

#include "app/CoreTypes.h"

class CAutoconfigValues
{
public:
    virtual bool readOrAddString(std::string& out, const std::string& key, const std::string& def) = 0;
    virtual bool readOrAddBool(bool& out, const std::string& key, bool def) = 0;
    virtual bool readOrAddFloat(f32& out, const std::string& key, f32 def) = 0;
    virtual bool readOrAddInt32(s32& out, const std::string& key, s32 def) = 0;
    virtual bool readOrAddUInt32(u32& out, const std::string& key, u32 def) = 0;
    virtual bool readOrAddInt16(s16& out, const std::string& key, s16 def) = 0;
    // The stored value text of a key, or null.
    virtual const std::string* find(const std::string& key) const = 0;

protected:
    ~CAutoconfigValues() = default;
};
