#include "script_bindings/NoiseBindings.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterNoiseBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
