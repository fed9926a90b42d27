/*
 * Gives scripts three global functions that load a map or rules. Each wrapper looks up the world
 * task at call time and forwards to it, so the functions may be registered before a world exists.
 * Without a world, LoadMap returns null and the two rules functions do nothing.
 */
#include "app/WorldScriptApi.h"

#include <angelscript.h>

#include <string>

#include "app/WorldTask.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
CMap* loadMap(const std::string& name)
{
    CWorldTask* world = getWorldTask();
    return world ? world->LoadMap(name) : nullptr;
}

void loadRulesScript(const std::string& fileName)
{
    if (CWorldTask* world = getWorldTask())
        world->LoadRules(fileName);
}

void lateLoadRulesScript(const std::string& fileName)
{
    if (CWorldTask* world = getWorldTask())
        world->LateLoadRules(fileName);
}
} // namespace

void registerWorldScriptApi()
{
    // Needs a script manager with an engine; otherwise nothing is registered and no error is
    // raised.
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    engine->RegisterGlobalFunction("CMap@ LoadMap( const string &in filename )", asFUNCTION(loadMap), asCALL_CDECL);
    if (!engine->GetTypeInfoByName("string"))
        return;
    engine->RegisterGlobalFunction("void LoadRules( const string &in filename )", asFUNCTION(loadRulesScript),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("void LateLoadRules( const string &in filename )", asFUNCTION(lateLoadRulesScript),
                                   asCALL_CDECL);
}
