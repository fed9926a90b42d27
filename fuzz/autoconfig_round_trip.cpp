// Fuzzes the autoconfig file's round trip: a file is read, every value is
// recorded and dumped, and the dump read again gives every key its value.
#include <set>
#include <sstream>
#include <string>

#include "app/TextUtils.h"
#include "console/AppConsole.h"
#include "console/GameProperty.h"
#include "data/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConfigFile first;
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        first.Parse(in);
    }
    CAppConsole console;
    std::set<std::string> recorded;
    for (const std::string& key : first.keyOrder) {
        if (!recorded.insert(key).second)
            continue;
        const std::string* value = first.find(key);
        if (!value)
            continue;
        // Whatever the reader gives, the file can keep.
        if (!isStorableConfigValue(*value))
            __builtin_trap();
        console.setConfigValue(key, *value);
    }

    ConfigFile second;
    {
        std::istringstream in(console.buildConfigText());
        second.Parse(in);
    }
    for (const std::string& key : console.getRecordedNames()) {
        const std::string* value = second.find(key);
        if (!value || *value != trimBlanks(console.getConfigValue(key)))
            __builtin_trap(); // a key was lost or its value changed
    }
    return 0;
}
