#pragma once
// Script registrations of controls, particles and sound. The controls'
// live in ControlsScriptBindings.cpp; the particles' and the sound's are
// stand-ins that register nothing yet.
namespace AngelScript { class asIScriptEngine; }

void RegisterCControlsBindings();
void RegisterCParticleBindings();
void RegisterSoundFilterBindings();
void RegisterVoiceBindings();
void RegisterSpeechBindings();
void RegisterSoundBindings();
