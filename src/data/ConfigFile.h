#pragma once
// ConfigFile: the key/value text file behind every data and settings file.
//
//   key = value        # a comment
//   list = 1; 2; 3
//   text = first line
//       second line    (a line without "=" continues the value above)
//   EndConfigFile      (reading stops here for files opened by name)
//
// Keys are held by their FNV-1a hash (NameHash); keyOrder remembers every key
// in the order it was stored. A key met twice while parsing is stored the second
// time under the key followed by "!".
#include <iosfwd>
#include <string>
#include <vector>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "console/AutoconfigValues.h"

class CBitStream;
class HashedStringTable;

// "Config file not found 'name'": at once for a name not said of lately, its
// repeats (a script reading a missing file every tick) a few a second.
void printConfigFileNotFound(const std::string& name);

// The autoconfig file is one too: the game properties read their values
// from it through CAutoconfigValues.
class ConfigFile final : public CAutoconfigValues
{
public:
    // Thrown by the typed reads when a key is missing; constructing it prints
    // "Key not found [key] in config file 'file'", but not again for the same
    // key missed again in a row (a script reading it every tick).
    // Deliberately not derived from std::exception.
    class key_not_found
    {
    public:
        key_not_found(const ConfigFile& file, const std::string& key);
        std::string fileName;
        std::string key;
    };

    ConfigFile();
    ConfigFile(const std::string& fileName, const std::string& delimiter, const std::string& commentMarker,
               const std::string& endMarker);
    ~ConfigFile();
    ConfigFile(const ConfigFile&) = default;
    ConfigFile& operator=(const ConfigFile& other); // copies contents; keeps refCount

    // Reading and writing text.
    bool ReadFile(const std::string& path); // adds to what is held
    void Parse(std::istream& in);
    bool WriteFile(const std::string& path) const;
    // The text WriteFile writes.
    std::string FileText() const;

    bool exists(const std::string& key) const;
    void remove(const std::string& key);
    void add(const std::string& key, const std::string& text);
    // The stored value text of a key, or null.
    const std::string* find(const std::string& key) const override;

    static void trim(std::string& text);

    // Conversions of value texts (the text is not trimmed here).
    static s32 string_as_s32(const std::string& text);
    static u32 string_as_u32(const std::string& text);
    static s16 string_as_s16(const std::string& text);
    static u16 string_as_u16(const std::string& text);
    static f32 string_as_f32(const std::string& text);
    static u8 string_as_u8(const std::string& text); // strtol, low 8 bits
    static s8 string_as_s8(const std::string& text);
    static bool string_as_bool(const std::string& text);

    // Typed reads of one key; a missing key throws key_not_found.
    bool readString(std::string& out, const std::string& key) const;
    std::string read(const std::string& key) const;
    void read(std::string& out, const std::string& key) const { readString(out, key); }
    void read(s32& out, const std::string& key) const;
    void read(u32& out, const std::string& key) const;
    void read(s16& out, const std::string& key) const;
    void read(u16& out, const std::string& key) const;
    void read(s8& out, const std::string& key) const;
    void read(u8& out, const std::string& key) const;
    void read(f32& out, const std::string& key) const;
    void read(bool& out, const std::string& key) const;

    // ";"-separated lists; they append to the given list and never clear it.
    bool readArray_s32(std::vector<s32>& out, const std::string& key) const;
    bool readArray_u32(std::vector<u32>& out, const std::string& key) const;
    bool readArray_s16(std::vector<s16>& out, const std::string& key) const;
    bool readArray_u16(std::vector<u16>& out, const std::string& key) const;
    bool readArray_f32(std::vector<f32>& out, const std::string& key) const;
    bool readArray_u8(std::vector<u8>& out, const std::string& key) const;
    bool readArray_s8(std::vector<s8>& out, const std::string& key) const;
    bool readArray_bool(std::vector<bool>& out, const std::string& key) const;
    bool readArray_string(std::vector<std::string>& out, const std::string& key) const;

    // "R;G;B" (opaque) or "A;R;G;B" packed as 0xAARRGGBB; false leaves out as it was.
    bool readColor(u32& out, const std::string& key) const;

    // Read a key, or store the default (as its "{}" text) when it is missing.
    // True when the key was present.
    bool readOrAddString(std::string& out, const std::string& key, const std::string& def) override;
    bool readOrAddBool(bool& out, const std::string& key, bool def) override;
    bool readOrAddFloat(f32& out, const std::string& key, f32 def) override;
    bool readOrAddInt32(s32& out, const std::string& key, s32 def) override;
    bool readOrAddUInt32(u32& out, const std::string& key, u32 def) override;
    bool readOrAddInt16(s16& out, const std::string& key, s16 def) override;
    bool readOrAddS16(s16& out, const std::string& key, s16 def) { return readOrAddInt16(out, key, def); }
    bool readOrAddU8(u8& out, const std::string& key, u8 def);

    // Appends every value, in key order, to the stream, typed by the key's
    // prefix ("$", "f32", "u16", ..., "@$", "@u8", ...). Texts travel as their
    // hashes and are entered into the table when one is given.
    void ExtractToBitStream(CBitStream& stream, HashedStringTable* table) const;

    // Script object: reference counted, created on the heap.
    static ConfigFile* Create();
    static ConfigFile* Create(const std::string& fileName);
    // The script factory with a file: the path follows the rules of loadFile
    // (a plain name below "../Cache/", or a file of the index; no ".cfg" is
    // added). A path refused or not found gives an empty object.
    static ConfigFile* CreateFromFile(const std::string& name);
    void AddRef();
    void Release();

    // Loads a file found by name (through the file index, or directly for a
    // path below "../Cache/"); adds to what is held.
    bool loadFile(const std::string& name);
    // Saves below "../Cache/"; names that could leave that directory are
    // refused. While the process is joined to another's server, into that
    // server's folder under a plain name, within its budgets
    // (data/ScriptWriteFolder.h).
    bool saveFile(const std::string& name) const;

    std::string fileName;
    // The key of the last "Key not found" line of this file.
    mutable std::string lastMissingKey;
    mutable bool missedAKey = false;
    std::string delimiter{"="};
    std::string commentMarker{"#"};
    std::string endMarker;
    tsl::robin_map<u32, std::string> values;
    std::vector<std::string> keyOrder;
    bool failed = false;
    u32 refCount = 1;

    // What the values and the key list hold (texts and entries), kept as they
    // change.
    std::size_t contentBytes() const { return heldBytes; }
    // Lets go of every value and key.
    void clearContents();
    // What a store of the key's value would add to contentBytes (negative:
    // what it would take off), so that a store that does not fit is refused
    // before anything held changes.
    long long storeGrowth(const std::string& key, const std::string& value) const;
    // Trades what the two hold (values, keys, file name, the failed mark);
    // each keeps its references and its count.
    void swapContents(ConfigFile& other);
    // What a script's config holds counts against the script memory budget:
    // the script bindings count it (countedBytes) and install the function
    // that gives it back when the config goes (data cannot reach the budget).
    static void setGiveBack(void (*giveBack)(std::size_t bytes));
    // A copy counts nothing of its own until the bindings count it.
    struct CountedBytes
    {
        std::size_t bytes = 0;
        CountedBytes() = default;
        CountedBytes(const CountedBytes&) {}
        CountedBytes& operator=(const CountedBytes&) { return *this; }
    };
    CountedBytes counted;

private:
    std::size_t heldBytes = 0;
    const std::string& valueOrThrow(const std::string& key) const;
    void store(const std::string& key, const std::string& value);
    template <typename T, typename Convert>
    bool readList(std::vector<T>& out, const std::string& key, Convert convert) const;
    template <typename T, typename Convert>
    bool readOrAdd(T& out, const std::string& key, const T& def, Convert convert);
};
