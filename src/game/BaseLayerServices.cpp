#include "game/BaseLayerServices.h"

#include <angelscript.h>

#include "app/TextUtils.h"
#include "blob/BlobPreload.h"
#include "console/ConsoleServices.h"
#include "data/DataServices.h"
#include "game/ControlsWiring.h"
#include "gfx/Graphics.h"
#include "gfx/ShaderReload.h"
#include "net/session/Net.h"
#include "rules/RulesPreload.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"

namespace {

// A type the engine does not know is not offered to it: a failed
// registration would leave the engine's whole configuration invalid.
int registerScriptGlobal(const std::string& declaration, void* address)
{
    CScriptManager* manager = getScriptManager();
    AngelScript::asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return -1;
    std::string_view type(declaration);
    if (type.substr(0, 6) == "const ")
        type.remove_prefix(6);
    type = type.substr(0, type.find(' '));
    if (engine->GetTypeIdByDecl(std::string(type).c_str()) < 0)
        return AngelScript::asINVALID_TYPE;
    return engine->RegisterGlobalProperty(declaration.c_str(), address);
}

void forwardToTcpr(const std::string& line)
{
    CNet* net = getNet();
    if (net && net->isServer() && net->sv_tcpr && net->hasTcpr() && net->sv_tcpr_everything)
        net->queueTcprLine(line);
}

void sendToConsoleViewers(const std::string& line)
{
    CNet* net = getNet();
    if (net && net->isServer())
        net->server_SendConsoleLineToViewers(fromUtf8(line));
}

void installConsoleServices()
{
    ConsoleServices& services = consoleServices();
    services.runScriptLine = [](const std::string& line) {
        if (CScriptSystem* scripts = getScriptSystem())
            scripts->ExecuteConsoleLine(line);
    };
    services.scriptCallStack = [] { return getContextCallStack(AngelScript::asGetActiveContext()); };
    services.printScriptTrace = &PrintScriptTrace;
    services.ansiColours = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->g_ansiconsole;
    };
    services.forwardToRemoteConsole = &forwardToTcpr;
    services.forwardToConsoleViewers = &sendToConsoleViewers;
    services.registerScriptGlobal = &registerScriptGlobal;
}

void installDataServices()
{
    DataServices& services = dataServices();
    services.localeWarnings = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->g_locale_warnings;
    };
    services.buildThrowAwayBlob = &PreloadThrowAwayBlob;
    services.buildThrowAwayRules = &PreloadThrowAwayRules;
    services.realVideoDriver = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0;
    };
    services.reloadTexture = [](const std::string& path) {
        if (CGraphics* graphics = getGraphics())
            graphics->ReloadTexture(path.c_str());
    };
    services.reloadShader = &reloadShaderFile;
    services.recompileScript = [](const std::string& path) {
        if (CScriptManager* scripts = getScriptManager()) {
            scripts->RecompileScript(path);
            scripts->QueueOnReload(true);
        }
    };
}

} // namespace

void installBaseLayerServices()
{
    installConsoleServices();
    installDataServices();
    installControlsServices();
}
