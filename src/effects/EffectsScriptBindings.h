#pragma once
// Script registrations of controls, particles and sound. The controls'
// live in ControlsScriptBindings.cpp, the particles' and the sound's in
// EffectsScriptBindings.cpp.
namespace AngelScript { class asIScriptEngine; }

void RegisterCControlsBindings();
void RegisterCParticleBindings();
void RegisterSoundFilterBindings();
void RegisterVoiceBindings();
void RegisterSpeechBindings();
void RegisterSoundBindings();
