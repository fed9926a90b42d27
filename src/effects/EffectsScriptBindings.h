#pragma once
// Script registrations of controls, particles and sound. Stand-ins until
// the subsystem fills them: the controls register their type only, the
// others nothing.
namespace AngelScript { class asIScriptEngine; }

void RegisterCControlsBindings();
void RegisterCParticleBindings();
void RegisterSoundFilterBindings();
void RegisterVoiceBindings();
void RegisterSpeechBindings();
void RegisterSoundBindings();
