#include "effects/EffectsScriptBindings.h"

#include <angelscript.h>

#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

void RegisterCParticleBindings() {}
void RegisterSoundFilterBindings() {}
void RegisterVoiceBindings() {}
void RegisterSpeechBindings() {}
void RegisterSoundBindings() {}
