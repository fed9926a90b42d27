#include "script_bindings/Vec2fBindings.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterVec2fBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
