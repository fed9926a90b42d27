#pragma once
// The script print functions: print, printf, error, warn, warning, debug, tcpr, printInt, printFloat, printString, printVec2f, printBool.
namespace AngelScript { class asIScriptEngine; }

void RegisterScriptPrintFunctions(AngelScript::asIScriptEngine* engine);
