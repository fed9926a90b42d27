#include "script_bindings/Maths.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterMathsBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
