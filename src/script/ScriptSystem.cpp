/*
 * Creates, publishes and tears down the script host, and runs text typed at the script console.
 * The object publishes itself globally before it starts the engine, and the free getters reach the
 * manager through that pointer. A console line is refused where no server is hosted, carried out
 * as a maintenance word, or compiled and run as a statement in a context of its own. The statement
 * path marks the shared manager with the section name, message masking and a running count around
 * the call, then reports the outcome from the context's state.
 */
#include "script/ScriptSystem.h"

#include <angelscript.h>
#include <angelscript/scripthelper.h>

#include "script/ScriptHostSettings.h"
#include "app/ProcessRole.h"
#include "app/ScriptOrigin.h"
#include "console/ConsoleCommand.h"
#include "console/GameProperty.h"
#include "script/ScriptManager.h"
#include "script/ScriptNesting.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptOutput.h"

using namespace AngelScript;

namespace {
CScriptSystem* g_scriptSystem = nullptr;
}

CScriptSystem* getScriptSystem() { return g_scriptSystem; }

CScriptManager* getScriptManager() { return g_scriptSystem ? g_scriptSystem->manager.get() : nullptr; }

CScriptSystem::CScriptSystem()
{
    // Set before StartEngine, so that code running during the start already finds the manager
    // through getScriptManager().
    g_scriptSystem = this;
    try {
        manager = std::make_unique<CScriptManager>();
        manager->StartEngine();
    } catch (...) {
        // A constructor that throws never reaches its destructor, so the global pointer must be
        // cleared here or it would point at a dead object.
        manager.reset();
        g_scriptSystem = nullptr;
        throw;
    }
}

CScriptSystem::~CScriptSystem()
{
    // An exception that left a destructor would end the process, so a failed shutdown is dropped
    // and the manager is still destroyed.
    try {
        if (manager)
            manager->ShutdownEngine(true);
    } catch (...) {
    }
    manager.reset();
    if (g_scriptSystem == this)
        g_scriptSystem = nullptr;
}

bool CScriptSystem::RunScriptFunction(const std::string& path, const std::string& declaration, bool resolve)
{
    return manager->RunScriptFunction(path, declaration, resolve);
}

// True means the line was dealt with, which includes the refusal on a client; false means that a
// statement could not be run to its end.
bool CScriptSystem::ExecuteConsoleLine(const std::string& text)
{
    if (!processHostsServer()) {
        scriptHostPrint("Cannot run console scripts on client!", ConsoleColour::ERROR);
        return true;
    }
    if (text == "rebuild" || text == "reload" || text == "reloadall") {
        if (text == "rebuild")
            manager->rebuild();
        else if (text == "reload")
            manager->QueueOnReload(false);
        else
            scriptReloadWorld();
        // The word has already been carried out or queued here: the marking does not hold it back.
        if (markServerModded())
            scriptHostPrint("Cannot rebuild or reload and remain vanilla; server marked as modded.",
                            ConsoleColour::WARNING);
        return true;
    }

    asIScriptEngine* engine = manager->getEngine();
    if (!engine)
        return false;
    std::string name = manager->NextConsoleSectionName();
    manager->currentScriptName = name;
    manager->currentScriptPath = name;
    // A statement that names a password property is never shown, nor are
    // the compiler's words about it (they may quote it).
    const bool secret = namesPasswordProperty(text);
    const std::string shownText = maskCommandLinePasswords(text);
    struct MaskMessages
    {
        // Restores the old flag on each way out, exceptions included. The old value is read when
        // the object is made, so it must be made before the flag is set below.
        CScriptManager& manager;
        const bool before = manager.maskConsoleMessages;
        ~MaskMessages() { manager.maskConsoleMessages = before; }
    } maskMessages{*manager};
    manager->maskConsoleMessages = secret;
    // Checked before the context is created, so this return has nothing to release.
    if (!CheckScriptNesting(engine, name, text)) {
        scriptHostPrint("Script console command failed.", ConsoleColour::ERROR);
        return false;
    }
    asIScriptContext* context = engine->CreateContext();
    // The player's own statement is compiled against the properties'
    // variables; one that received code hands to the console runs as
    // received code, and is given their received views (the statement is
    // compiled and run in one call).
    scriptpropertyviews::CompileScope views(receivedScriptsLoaded() && receivedCodeRunning());
    // A statement runs under the script time-out like every other script
    // call, and under a bound of its own whatever the time-out is.
    asIScriptContext* const callerContext = manager->beginTimedCall(context, true);
    ++manager->consoleLinesRunning;
    int r = ExecuteString(engine, text.c_str(), nullptr, context);
    --manager->consoleLinesRunning;
    manager->endTimedCall(callerContext);
    // Zero is asEXECUTION_FINISHED. After a failed compile the context never ran, so neither state
    // below matches and only the closing line is printed.
    if (r == 0) {
        context->Release();
        return true;
    }
    if (context->GetState() == asEXECUTION_ABORTED) {
        if (manager->lastAbortCause() == ScriptAbortCause::Interrupted)
            scriptHostPrintf(ConsoleColour::ERROR, "ERROR %s: Aborted by Ctrl+C while in a console statement",
                             name.c_str());
        else if (manager->lastAbortCause() == ScriptAbortCause::OutOfMemory)
            scriptHostPrintf(ConsoleColour::ERROR, "ERROR %s: Out of script memory while in a console statement",
                             name.c_str());
        else
            scriptHostPrintf(ConsoleColour::ERROR, "ERROR %s: Timeout occurred while in a console statement",
                             name.c_str());
    }
    if (context->GetState() == asEXECUTION_EXCEPTION) {
        int column = 0;
        context->GetExceptionLineNumber(&column);
        scriptHostPrint(shownText, ConsoleColour::WARNING);
        // The width puts the caret under the reported column: column 5 gives four blanks, then the
        // caret.
        if (!secret)
            scriptHostPrintf(ConsoleColour::WARNING, "%*c^", column - 1 < 1 ? 1 : column - 1, ' ');
        const char* exception = context->GetExceptionString();
        scriptHostPrintf(ConsoleColour::ERROR, "Script console command exception: %s",
                         secret ? passwordMask : exception ? exception : "");
    }
    scriptHostPrint("Script console command failed.", ConsoleColour::ERROR);
    context->Release();
    return false;
}
