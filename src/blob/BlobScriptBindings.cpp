#include "blob/BlobScriptBindings.h"

#include "script/ScriptHolder.h"
#include "script/ScriptSystem.h"
#include "script/ScriptManager.h"

void RegisterCBlobScriptInterface()
{
    if (CScriptManager* manager = getScriptManager())
        RegisterScriptDataBindings(manager->getEngine());
}
