#pragma once
// The script type dictionary: text keys, identified by their 32-bit FNV-1a
// hash, mapped to values of any script type, with element access to entries
// that hold arrays (the script array template and the native typed arrays).
#include <cstdint>
#include <string>

#include <tsl/robin_map.h>

namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript

class ScriptArray;

void RegisterDictionaryBindings(AngelScript::asIScriptEngine* engine);

class CScriptDictionary
{
public:
    // A new dictionary of the engine (one reference), announced to its collector.
    static CScriptDictionary* Create(AngelScript::asIScriptEngine* engine);

    void AddRef() const;
    void Release() const;

    void set(const std::string& key, void* value, int typeId);
    bool get(const std::string& key, void* target, int typeId) const;
    bool exists(const std::string& key) const;
    bool isEmpty() const { return values.empty(); }
    unsigned getSize() const { return static_cast<unsigned>(values.size()); }
    void erase(const std::string& key); // script "delete"
    void deleteAll();
    ScriptArray* getKeys() const;
    CScriptDictionary& operator=(const CScriptDictionary& other);
    void saveFile(const std::string& name) const;

    // Element access to an entry that holds an array. All answer false (and
    // change nothing) for a missing entry, a value that is no array, a type
    // that does not match the elements or an index outside 0..size-1.
    bool getAt(const std::string& key, void* target, int typeId, int index) const;
    bool setAt(const std::string& key, void* value, int typeId, int index);
    bool getLast(const std::string& key, void* target, int typeId) const;
    bool push(const std::string& key, void* value, int typeId);
    bool removeAt(const std::string& key, int index);
    bool removeElement(const std::string& key, void* value, int typeId);
    bool clear(const std::string& key);

    // Garbage collector behaviours.
    int GetRefCount();
    void SetGCFlag();
    bool GetGCFlag();
    void EnumReferences(AngelScript::asIScriptEngine* engine);
    void ReleaseAllReferences(AngelScript::asIScriptEngine* engine);

private:
    struct Value
    {
        union {
            std::int64_t valueInt;
            double valueFlt;
            void* valueObj;
        };
        int typeId = 0;
    };

    explicit CScriptDictionary(AngelScript::asIScriptEngine* engine);
    virtual ~CScriptDictionary();
    CScriptDictionary(const CScriptDictionary&) = delete;

    bool refuseEmptyKey(const std::string& key) const;
    const Value* find(const std::string& key) const;
    void freeValue(Value& value);
    // The array an entry holds: a native array (type id) or the script template.
    struct ArrayEntry
    {
        int nativeTypeId = 0; // non-zero for a native array
        void* native = nullptr;
        ScriptArray* script = nullptr;
    };
    bool arrayOf(const std::string& key, ArrayEntry& entry) const;
    bool scriptArrayAccepts(const ScriptArray* arr, int typeId) const;
    bool scriptArrayGet(const std::string& key, ScriptArray* arr, void* target, int typeId, int index) const;
    void* scriptArrayValue(const ScriptArray* arr, void* value, int typeId) const;

    AngelScript::asIScriptEngine* engine;
    mutable int refCount = 1;
    mutable bool gcFlag = false;
    // The entries' bytes counted against the script memory budget.
    std::size_t heldBytes = 0;
    tsl::robin_map<std::uint32_t, Value> values;
    tsl::robin_map<std::string, std::uint32_t> keyNames;
};
