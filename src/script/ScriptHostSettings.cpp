#include "script/ScriptHostSettings.h"

ScriptHostSettings& scriptHostSettings()
{
    static ScriptHostSettings settings;
    return settings;
}
