#pragma once
// The engine's message callback (compiler errors with source excerpts,
// repeats suppressed) and the launcher of the external script editor.
#include <string>
#include <vector>

namespace AngelScript { struct asSMessageInfo; }

void ScriptMessageCallback(const AngelScript::asSMessageInfo* message, void* parameter);

// Runs the editor command template (g_externaleditor) for a script position.
// The template is split into words and run directly, never through a shell;
// nothing runs on a dedicated server or while the application is not running.
void OpenScriptInEditor(const std::string& scriptPath, int line, int column, const std::string& message);

// The argument vector that the editor template gives for a position (empty
// for an empty template).
std::vector<std::string> ExternalEditorArguments(const std::string& commandTemplate, const std::string& fullPath,
                                                 const std::string& message, int line, int column);
