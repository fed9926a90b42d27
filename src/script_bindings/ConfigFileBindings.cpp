#include "script_bindings/ConfigFileBindings.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterConfigFileBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
