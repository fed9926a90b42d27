#pragma once
// The script print functions: print, printf, error, warn, warning, debug, tcpr, printInt, printFloat, printString, printVec2f, printBool.
#include <string>

namespace AngelScript { class asIScriptEngine; }

// Registers the thirteen print functions in their fixed order.
void RegisterScriptPrintFunctions(AngelScript::asIScriptEngine* engine);

// The bodies, for native callers (the dictionary warns through scriptWarn).
void scriptPrint(const std::string& text);
void scriptWarn(const std::string& text);
void scriptError(const std::string& text);
void scriptTcpr(const std::string& text);
// Queues a line for the TCP remote console (with a time stamp when the
// network session asks for one); nothing without a session.
void TcprSendLine(const std::string& text);
