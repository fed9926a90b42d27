#include "map/MapScriptBindings.h"

#include <angelscript.h>

#include <string>

#include "console/GamePropertyTables.h"
#include "map/Map.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

// The map's own methods are registered with the map's script interface; the
// loader registration and the physics iteration globals are needed by the
// loader scripts and the map tick already.
void RegisterCMapScriptInterface()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    engine->RegisterGlobalFunction(
        "void RegisterFileExtensionScript(const string &in scriptFilename, const string &in extension)",
        asFUNCTION(RegisterFileExtensionScript), asCALL_CDECL);
    engine->RegisterGlobalProperty("int physics_pos_iters", &physics_pos_iters);
    engine->RegisterGlobalProperty("int physics_vel_iters", &physics_vel_iters);
}
