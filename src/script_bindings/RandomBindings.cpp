#include "script_bindings/RandomBindings.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterRandomBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
