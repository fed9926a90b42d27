#include "script/ScriptPrint.h"

// Not registered yet: the functions are still to be written.
void RegisterScriptPrintFunctions(AngelScript::asIScriptEngine* /*engine*/)
{
}
