/*
 * Keeps a process-wide table of emit effects under one-byte ids hashed from their names. Setup,
 * existence check and lookup share it, and the first name to take an id keeps it. Entries are
 * never erased and std::map doesn't move its nodes, so a pointer from findCustomEmitEffect stays
 * valid.
 */
#include "effects/CustomEmitEffects.h"

#include <map>

#include "console/Console.h"
#include "console/RateBoundedLine.h"

namespace {
std::map<u8, CustomEmitEffect>& effects()
{
    static std::map<u8, CustomEmitEffect> table;
    return table;
}
} // namespace

u8 CustomEmitEffectID(const std::string& name)
{
    u32 hash = 0x811C9DC5u;
    for (char c : name) {
        hash ^= static_cast<u8>(c);
        hash *= 0x01000193u;
    }
    // The largest remainder, 199, gives 249, so the sum fits a byte.
    return u8(50 + hash % 200);
}

void SetupCustomEmitEffect(const std::string& name, const std::string& scriptFile, const std::string& function,
                           u8 hardFreq, u8 chanceFreq, u16 timeout)
{
    const u8 id = CustomEmitEffectID(name);
    auto found = effects().find(id);
    if (found != effects().end()) {
        // A script may set up a thousand names at once: the clash lines are
        // rate-bounded.
        if (found->second.name != name)
            printRefusalLine("emit effect id clash", SColor(0xffff0000),
                             "ERROR: id clash in SetupCustomEmitEffect - choose a different name for " +
                                 found->second.name + " or " + name);
        // Setting up the same name again ends here silently, with its first settings kept.
        return;
    }
    CustomEmitEffect effect;
    effect.id = id;
    effect.name = name;
    effect.hard_freq = hardFreq;
    effect.chance_freq = chanceFreq;
    effect.timeout = timeout;
    effect.scriptFile = scriptFile;
    effect.declaration = "void " + function + "(CParticle@ p)";
    effects().emplace(id, std::move(effect));
}

bool CustomEmitEffectExists(const std::string& name)
{
    auto found = effects().find(CustomEmitEffectID(name));
    // Two names can share an id, so the stored name decides.
    return found != effects().end() && found->second.name == name;
}

const CustomEmitEffect* findCustomEmitEffect(u8 id)
{
    auto found = effects().find(id);
    return found == effects().end() ? nullptr : &found->second;
}
