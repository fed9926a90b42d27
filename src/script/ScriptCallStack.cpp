#include "script/ScriptCallStack.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterCallStackFunctions(AngelScript::asIScriptEngine* /*engine*/)
{
}
