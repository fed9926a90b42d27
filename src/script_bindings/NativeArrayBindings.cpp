#include "script_bindings/NativeArrayBindings.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterNativeArrayBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
