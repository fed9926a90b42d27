#include "script/ScriptStringUtils.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterStringUtilsBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
