#include "data/BitStreamBindings.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterCBitStreamBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
