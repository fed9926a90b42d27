/*
 * Satisfies the registration call with an empty body that registers nothing.
 */
#include "script_bindings/DistanceToLine.h"

void RegisterDistanceToLineFunctions(AngelScript::asIScriptEngine* /*engine*/) {}
