#include "effects/EffectsScriptBindings.h"

#include <angelscript.h>

#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

// The controls type as a handle that blobs and the world hand out; its own
// members arrive with the input work.
void RegisterCControlsBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (engine && !engine->GetTypeInfoByName("CControls"))
        engine->RegisterObjectType("CControls", 0, asOBJ_REF | asOBJ_NOCOUNT);
}
void RegisterCParticleBindings() {}
void RegisterSoundFilterBindings() {}
void RegisterVoiceBindings() {}
void RegisterSpeechBindings() {}
void RegisterSoundBindings() {}
