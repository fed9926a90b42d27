/*
 * Turns script paths into matching keys, "Scripts/Foo.as" giving "foo", and registers names for
 * hashing.
 */
#include "script/ScriptKey.h"

#include "data/HashedStringTable.h"

std::string ScriptKeyFromPath(std::string_view path)
{
    std::string key(path);
    size_t sep = key.find_last_of("/\\");
    if (sep != std::string::npos && sep != 0)
        key.erase(0, sep + 1);
    // A slash at index 0 escapes the cut above, so "/Foo.as" loses it here.
    std::erase(key, '/');
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (path.find('.') != std::string_view::npos && key.size() >= 3)
        key.resize(key.size() - 3);
    return key;
}

void registerScriptNameHash(const std::string& name)
{
    getHashedStringTable().add(name);
}
