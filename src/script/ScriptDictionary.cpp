#include "script/ScriptDictionary.h"

// Not registered yet: the type and its functions are still to be written.
void RegisterDictionaryBindings(AngelScript::asIScriptEngine* /*engine*/)
{
}
