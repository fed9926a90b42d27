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
} // namespace

void registerWorldScriptApi()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    engine->RegisterGlobalFunction("CMap@ LoadMap( const string &in filename )", asFUNCTION(loadMap), asCALL_CDECL);
}
