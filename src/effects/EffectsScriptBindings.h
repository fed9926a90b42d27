#pragma once
// Script registrations of controls, particles and sound. Stand-ins: each
// registers nothing until the subsystem fills it.
namespace AngelScript { class asIScriptEngine; }

void RegisterCControlsBindings();
void RegisterCParticleBindings();
void RegisterSoundFilterBindings();
void RegisterVoiceBindings();
void RegisterSpeechBindings();
void RegisterSoundBindings();
