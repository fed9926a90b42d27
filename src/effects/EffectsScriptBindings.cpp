#include "effects/EffectsScriptBindings.h"

void RegisterCControlsBindings() {}
void RegisterCParticleBindings() {}
void RegisterSoundFilterBindings() {}
void RegisterVoiceBindings() {}
void RegisterSpeechBindings() {}
void RegisterSoundBindings() {}
