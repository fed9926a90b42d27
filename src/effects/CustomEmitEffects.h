#pragma once
// Custom emit effects: a name bound to a script function that the particle
// update calls on every particle whose emiteffect holds the name's id. Only
// ever added; kept for the whole process.
#include <string>

#include "app/CoreTypes.h"

struct CustomEmitEffect
{
    u8 id = 0;
    std::string name;
    u8 hard_freq = 0;
    u8 chance_freq = 0;
    u16 timeout = 0;
    std::string scriptFile;
    std::string declaration; // "void " + function + "(CParticle@ p)"
};

// 50 + (FNV-1a of the name's bytes mod 200): 50 to 249.
u8 CustomEmitEffectID(const std::string& name);
void SetupCustomEmitEffect(const std::string& name, const std::string& scriptFile, const std::string& function,
                           u8 hardFreq, u8 chanceFreq, u16 timeout);
bool CustomEmitEffectExists(const std::string& name);
const CustomEmitEffect* findCustomEmitEffect(u8 id);
