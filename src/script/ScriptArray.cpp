#include "script/ScriptArray.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterArrayBindings(AngelScript::asIScriptEngine* /*engine*/, bool /*defaultArray*/)
{
}
