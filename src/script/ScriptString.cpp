#include "script/ScriptString.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterStringBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
