// The script interfaces of particles and sound.
//
// A CParticle@ a script holds is the pool record, counted (see Particles.h):
// the properties are the record's fields, read and written in place, and a
// handle kept past its particle's death reaches only its own dead record,
// which stays out of reuse while held. The methods and natives resolve a
// handle first and do nothing with a dead one.
//
// Sound has no back end here: every sound factory returns null and no sound
// object ever exists, so the methods of those types are never reached; they
// are registered so that scripts compile against the whole interface.
#include "effects/EffectsScriptBindings.h"

#include <angelscript.h>

#include <cstddef>
#include <string>

#include "components/Sprite.h"
#include "components/SpriteLayer.h"
#include "effects/CustomEmitEffects.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "effects/SoundManager.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Null until a script manager exists; the Register functions then return without registering
// anything.
asIScriptEngine* engineNow()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->getEngine() : nullptr;
}

// A handle returned to a script carries its reference.
void* toScript(CParticle* p)
{
    // AngelScript releases a returned handle once the script is done with it. The reference is
    // added here to pay for that release; without it the count would drop by one too many and the
    // record could be reused while a script still holds it.
    void* handle = particleScriptHandle(p);
    particleScriptAddRef(handle);
    return handle;
}
// Callers test the result, because a handle can outlive its particle and then leads to no live
// one.
CParticle* fromScript(void* handle) { return particleFromScriptHandle(handle); }

// Serves both the CParticle factory and the shorter ParticleAnimated overload. The parameters
// follow the script declaration and are put into the different order of the native call here.
void* particleFactory(const std::string& file, Vec2f pos, Vec2f vel, f32 angle, f32 scale, u8 speed, f32 gravity,
                      bool selflit)
{
    return toScript(ParticleAnimated(file, speed, selflit, pos, vel, angle, scale, gravity));
}
void addDieFunction(const std::string&, const std::string&, void*) {}
// The handle comes last because the method is registered with asCALL_CDECL_OBJLAST. The script's
// enum value arrives as a plain int.
void setRenderStyle(int style, void* handle)
{
    if (CParticle* p = fromScript(handle))
        particleSetRenderStyle(*p, style);
}

void setupEffect(const std::string& name, const std::string& file, const std::string& function, u8 hard, u8 chance,
                 u16 timeout)
{
    SetupCustomEmitEffect(name, file, function, hard, chance, timeout);
}
u8 effectId(const std::string& name) { return CustomEmitEffectID(name); }
bool effectExists(const std::string& name) { return CustomEmitEffectExists(name); }

// The style keeps only its low eight bits, so 257 acts as 1.
void scriptMakeCoin(Vec2f pos, Vec2f vel, int style) { MakeCoin(u8(style), nullptr, pos, vel); }

// Frame sizes: whole numbers, at least 1, at most a byte.
s32 frameSide(f32 v)
{
    // Held in 64 bits so that the clamp can be made before narrowing: -4 gives 1, 16 gives 16 and
    // five billion gives 2147483647. The cut to a byte is made in animatedFrame, not here.
    const s64 w = saturatingToInt(v);
    return w < 1 ? 1 : (w > 0x7fffffff ? 0x7fffffff : s32(w));
}

// Makes an ordinary animated particle and then sets it to one chosen frame of a sheet. The unnamed
// int is the script's style argument: it is not used, but must keep its place so that the later
// arguments line up with the declaration.
void* animatedFrame(const std::string& file, Vec2f pos, Vec2f vel, f32 angle, f32 scale, int, int frame,
                    Vec2f framesize, u8 speed, f32 gravity, bool selflit)
{
    CParticle* p = ParticleAnimated(file, speed, selflit, pos, vel, angle, scale, gravity);
    // Without a texture there is no sheet to divide, so the particle stays as ParticleAnimated
    // made it. A null particle skips the block too and goes on to toScript.
    if (p && p->texture) {
        p->width = framesize.X;
        p->height = framesize.Y;
        p->animated = p->animtick = 0;
        // Only the X side sets the cell size, so sheet cells are square, while width and height
        // keep both given sides. The mask keeps the low byte: 300 becomes 44, and 256 becomes 0.
        p->framesize = u8(frameSide(framesize.X) & 0xff);
        // Catches a side such as 256 whose low byte is 0; the divisions below would otherwise
        // divide by zero.
        if (p->framesize == 0)
            p->framesize = 1;
        p->frame = u8(frame);
        // Turns the cell size into texture fractions. A texture 128 wide and 64 high with cells of
        // 16 has 4 rows and 8 columns, so framestep is 0.25 and stylestep 0.125.
        const u32 rows = p->textureHeight / p->framesize;
        const u32 columns = p->textureWidth / p->framesize;
        // A texture smaller than one cell has no whole row or column; its step is then 0 instead
        // of a division by zero.
        p->framestep = rows ? 1.0f / f32(rows) : 0.0f;
        p->stylestep = columns ? 1.0f / f32(columns) : 0.0f;
        p->alivetime = 0;
    }
    return toScript(p);
}

// The unnamed f32 is the script's gravity, which has no effect on the gib. Style, frame and
// emiteffect keep only their low eight bits, so an emiteffect from GetCustomEmitEffectID, at most
// 249, passes unchanged.
void* gibTeam(const std::string& file, Vec2f pos, Vec2f vel, int style, int frame, Vec2f framesize, f32,
              int emiteffect, const std::string& sound, int team)
{
    return toScript(makeGibParticle(file, u8(style), u8(frame), sound, u8(emiteffect), frameSide(framesize.X),
                                    frameSide(framesize.Y), team, pos, vel));
}
// The overload without a team: it uses team 0 and hands the rest to gibTeam.
void* gib(const std::string& file, Vec2f pos, Vec2f vel, int style, int frame, Vec2f framesize, f32 gravity,
          int emiteffect, const std::string& sound)
{
    return gibTeam(file, pos, vel, style, frame, framesize, gravity, emiteffect, sound, 0);
}
void* pixel(Vec2f pos, Vec2f vel, SColor colour, bool selflit) { return toScript(ParticlePixel(colour, selflit, pos, vel)); }
void* pixelTimeout(Vec2f pos, Vec2f vel, SColor colour, bool selflit, int timeout)
{
    // The particle may be null, so it is tested before the timeout is set. The timeout wraps into
    // 16 signed bits: 300 stays 300, 65535 becomes -1 and 40000 becomes -25536.
    CParticle* p = ParticlePixel(colour, selflit, pos, vel);
    if (p)
        p->timeout = s16(u16(timeout & 0xffff));
    return toScript(p);
}
void* blood(Vec2f pos, Vec2f vel, SColor colour) { return toScript(ParticleBlood(colour, pos, vel)); }
void* spark(Vec2f pos, Vec2f vel, SColor colour) { return toScript(ParticleSpark(colour, pos, vel)); }
void* splat(Vec2f pos, bool larger) { return toScript(ParticleBloodSplat(pos, larger)); }
void* lightning(Vec2f pos) { return toScript(ParticleZombieLightning(pos)); }
void* pixelUnlimited(Vec2f pos, Vec2f vel, SColor colour, bool selflit)
{
    return toScript(ParticlePixelUnlimited(colour, selflit, pos, vel));
}
void* raw() { return toScript(ParticleRaw()); }
void* rawOnScreen(Vec2f pos) { return toScript(ParticleRawOnScreen(pos)); }
// Differs from particleFactory only in the trailing true given to ParticleAnimated; the script
// arguments have the same order and meaning for both.
void* texturedAnimated(const std::string& name, Vec2f pos, Vec2f vel, f32 angle, f32 scale, u8 speed, f32 gravity,
                       bool selflit)
{
    return toScript(ParticleAnimated(name, speed, selflit, pos, vel, angle, scale, gravity, true));
}
// The unnamed f32 is the mass of the script declaration and is not used. The team is fixed at 0,
// and the trailing true is what sets this call apart from the one in gibTeam.
void* texturedGibs(const std::string& name, Vec2f pos, Vec2f vel, int style, int frame, const std::string& sound, f32,
                   int emiteffect, Vec2f framesize)
{
    return toScript(makeGibParticle(name, u8(style), u8(frame), sound, u8(emiteffect), frameSide(framesize.X),
                                    frameSide(framesize.Y), 0, pos, vel, true));
}
void* wood(const std::string& file, Vec2f pos, Vec2f vel) { return toScript(ParticleWood(file, pos, vel)); }
// The sprite bursts: the handle's reference is given back after the burst.
void fromSpriteLayer(CSpriteLayer* layer, Vec2f pos, Vec2f vel, int randomisation, int probability)
{
    // A script may pass a null handle, which carries no reference to give back.
    if (!layer)
        return;
    ParticlesFromSprite(layer, pos, vel, randomisation, probability);
    // Comes after the burst because this may be the last reference, and the layer must still exist
    // while the particles are made from it.
    layer->Release();
}
void fromSpriteLayerShort(CSpriteLayer* layer)
{
    if (!layer)
        return;
    // The short form starts the burst at the layer's own world position with no velocity, and uses
    // 3 for both randomisation and probability.
    ParticlesFromSprite(layer, layer->getWorldTranslation(), Vec2f(0, 0), 3, 3);
    layer->Release();
}
// The sprite is passed on as its layer base, and fromSpriteLayer gives the reference back. A
// second Release here would take one that belongs to another holder.
void fromSprite(CSprite* sprite, Vec2f pos, Vec2f vel, int randomisation, int probability)
{
    fromSpriteLayer(sprite, pos, vel, randomisation, probability);
}
void fromSpriteShort(CSprite* sprite) { fromSpriteLayerShort(sprite); }
Vec2f randomVelocity(f32 angle, f32 magnitude, f32 variation) { return getRandomVelocity(angle, magnitude, variation); }
// The handle argument arrives with a reference of its own.
void setCollideSound(void* handle, const std::string&)
{
    // The filename is ignored; the call only clears the flag on a live particle. The release
    // stands outside the test so that a dead particle's handle gives its reference back too, and
    // comes last because the record may be reused once nobody holds it.
    if (CParticle* p = fromScript(handle))
        p->collidesound = false;
    particleScriptRelease(handle);
}

// Scripts read this through its address as a const global. It needs static storage so that the
// address outlives the engine, and since nothing in this file writes it, they read 0.
s32 g_particlesMaterial = 0;

// --- Sound -------------------------------------------------------------------
void* nullFactory() { return nullptr; }
// Stands behind CreateSpeech, CreateVizsn and CreateNoise alike: a handle of whatever script type
// crosses the call as a plain pointer, and null is valid for each of them.
void* nullNamed(const std::string&) { return nullptr; }
void rebind(const std::string&, void*) {}
void* play1(const std::string&) { return nullptr; }
// The only Play overload that advances the random generator. The pitch is thrown away, but
// removing the call would shift every later number drawn from that generator.
void* play2(const std::string&, Vec2f)
{
    // Where a sound would pick its pitch, one step of the shared generator.
    (void)RandomSoundPitch();
    return nullptr;
}
void* play3(const std::string&, Vec2f, f32) { return nullptr; }
void* play4(const std::string&, Vec2f, f32, f32) { return nullptr; }
void* play2d(const std::string&, f32, f32) { return nullptr; }
void setScale(f32) {}
void setCutOff(f32 distance)
{
    // Without a sound manager the distance is dropped, not kept for later.
    if (CSoundManager* m = getSoundManager())
        m->cutOffDistance = distance;
}
// Scripts that ask before playing are told that each position is out of range, whatever distance
// SetCutOff stored.
bool isTooFar(Vec2f) { return true; }
void resetListener()
{
    // Clears the flag alone and leaves the old position behind; setListener writes a new position
    // whenever it raises the flag again.
    if (CSoundManager* m = getSoundManager())
        m->listenerOverride = false;
}
void setListener(Vec2f pos)
{
    if (CSoundManager* m = getSoundManager()) {
        m->listenerOverridePos = pos;
        m->listenerOverride = true;
    }
}
void setGlobalFilter(u32, void*) {}
std::string fileVariation(const std::string& name, int low, int high) { return getFileVariation(name, low, high); }
void* getMixer() { return nullptr; }

// These wrappers take the mixer last to suit asCALL_CDECL_OBJLAST and do not test it. The engine
// raises a null pointer exception in the script before it would call a method on a null handle,
// and null is what getMixer returns.
void mixerReset(CMixer* m) { m->ResetMixer(); }
bool mixerAdd(const std::string& f, u32 t, CMixer* m) { return m->AddTrack(f, t); }
void mixerStopAll(CMixer* m) { m->StopAll(); }
void mixerFadeOutAll(f32 a, f32 b, CMixer* m) { m->FadeOutAll(a, b); }
bool mixerPlayRandom(u32 t, CMixer* m) { return m->PlayRandom(t); }
bool mixerFadeInRandom(u32 t, f32 s, CMixer* m) { return m->FadeInRandom(t, s); }
bool mixerFadeOut(u32 t, f32 s, CMixer* m) { return m->FadeOut(t, s); }
bool mixerIsPlaying(u32 t, CMixer* m) { return m->isPlaying(t); }
bool mixerStop(u32 t, CMixer* m) { return m->Stop(t); }
int mixerPlayingCount(CMixer* m) { return m->getPlayingCount(); }
u32 mixerPlayingTag(int i, CMixer* m) { return m->getPlayingTag(i); }
u32 mixerLastTag(CMixer* m) { return m->getLastAddedTag(); }
void mixerBeat(int b, CMixer* m) { m->SetBeatTicks(b); }

// Registers a method that does nothing (these objects never exist); the
// engine only needs a function of the right calling convention.
void noop(asIScriptGeneric*) {}
// With asCALL_GENERIC the arguments and the return value travel through the asIScriptGeneric
// object, so the single noop fits any declaration, whatever its parameters.
void method(asIScriptEngine* e, const char* type, const char* decl)
{
    e->RegisterObjectMethod(type, decl, asFUNCTION(noop), asCALL_GENERIC);
}
} // namespace

// The declarations are parsed as they are registered, so string, Vec2f, SColor,
// RenderStyle::Style, CSpriteLayer and CSprite must be known to the engine before this runs. The
// type itself comes first, as its behaviours, properties and the global functions all name it.
void RegisterCParticleBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    const char* T = "CParticle";
    // The size is 0 because the engine never allocates a reference type itself; the records come
    // from the particle pool through the factories.
    e->RegisterObjectType(T, 0, asOBJ_REF);
    // The engine calls this pair whenever a script copies or drops a handle. Together with the
    // reference added in toScript, that keeps a held record out of reuse.
    e->RegisterObjectBehaviour(T, asBEHAVE_ADDREF, "void f()", asFUNCTION(particleScriptAddRef), asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour(T, asBEHAVE_RELEASE, "void f()", asFUNCTION(particleScriptRelease),
                               asCALL_CDECL_OBJLAST);
    // Lets a script write CParticle(...) with these arguments. AngelScript expects a factory to
    // return an object that already carries one reference, which toScript provides.
    e->RegisterObjectBehaviour(T, asBEHAVE_FACTORY,
                               "CParticle@ f( string filename, Vec2f pos, Vec2f vel, f32 angle, f32 scale, "
                               "u8 animatespeed, f32 gravity, bool selflit )",
                               asFUNCTION(particleFactory), asCALL_CDECL);
    // Fields in place: every form of write works (x.f++, x.v.y -= 1, x.c.setRed(3)).
#define ORV_PARTICLE_PROP(type, name) e->RegisterObjectProperty(T, type " " #name, int(offsetof(CParticle, name)))
    // The script reads and writes memory at the field's offset, so each declared type must match
    // the C++ field in size and layout: a u8 declared as s32 would let a script write over the
    // three bytes after it. The macro uses one name for both sides, so renaming a field also
    // renames the script property.
    ORV_PARTICLE_PROP("u8", frame);
    ORV_PARTICLE_PROP("u8", framesize);
    ORV_PARTICLE_PROP("u8", animated);
    ORV_PARTICLE_PROP("u8", style);
    ORV_PARTICLE_PROP("f32", framestep);
    ORV_PARTICLE_PROP("f32", stylestep);
    ORV_PARTICLE_PROP("Vec2f", position);
    ORV_PARTICLE_PROP("Vec2f", oldposition);
    ORV_PARTICLE_PROP("Vec2f", velocity);
    ORV_PARTICLE_PROP("Vec2f", oldvelocity);
    ORV_PARTICLE_PROP("Vec2f", initpos);
    ORV_PARTICLE_PROP("Vec2f", tilepos);
    ORV_PARTICLE_PROP("Vec2f", oldtilepos);
    ORV_PARTICLE_PROP("f32", Z);
    ORV_PARTICLE_PROP("f32", slide);
    ORV_PARTICLE_PROP("f32", damping);
    ORV_PARTICLE_PROP("f32", bounce);
    ORV_PARTICLE_PROP("f32", mass);
    ORV_PARTICLE_PROP("f32", waterdamping);
    ORV_PARTICLE_PROP("Vec2f", gravity);
    ORV_PARTICLE_PROP("bool", collides);
    ORV_PARTICLE_PROP("bool", diesoncollide);
    ORV_PARTICLE_PROP("bool", resting);
    ORV_PARTICLE_PROP("bool", diesonanimate);
    ORV_PARTICLE_PROP("bool", fastcollision);
    ORV_PARTICLE_PROP("bool", rotates);
    ORV_PARTICLE_PROP("bool", stretches);
    ORV_PARTICLE_PROP("bool", freerotation);
    ORV_PARTICLE_PROP("Vec2f", rotation);
    ORV_PARTICLE_PROP("u16", freerotationscale);
    ORV_PARTICLE_PROP("s16", timeout);
    ORV_PARTICLE_PROP("s16", alivetime);
    ORV_PARTICLE_PROP("bool", outofbounds);
    ORV_PARTICLE_PROP("bool", pickable);
    ORV_PARTICLE_PROP("u8", deadeffect);
    ORV_PARTICLE_PROP("u8", emiteffect);
    ORV_PARTICLE_PROP("f32", windaffect);
    ORV_PARTICLE_PROP("f32", damage);
    ORV_PARTICLE_PROP("bool", standardcollision);
    ORV_PARTICLE_PROP("f32", scale);
    ORV_PARTICLE_PROP("f32", growth);
    ORV_PARTICLE_PROP("SColor", colour);
    ORV_PARTICLE_PROP("bool", fadeout);
    ORV_PARTICLE_PROP("f32", width);
    ORV_PARTICLE_PROP("f32", height);
    ORV_PARTICLE_PROP("bool", lighting);
    ORV_PARTICLE_PROP("SColor", forcecolor);
#undef ORV_PARTICLE_PROP
    e->RegisterObjectMethod(T, "void AddDieFunction(string scriptname, string scriptfunction)",
                            asFUNCTION(addDieFunction), asCALL_CDECL_OBJLAST);
    e->RegisterObjectMethod(T, "void setRenderStyle(RenderStyle::Style new_style)", asFUNCTION(setRenderStyle),
                            asCALL_CDECL_OBJLAST);

    // asFUNCTION does not compare the C++ signature with the declaration text. The two must agree
    // parameter by parameter, or the function reads its arguments from the wrong places.
    auto fn = [&](const char* decl, const asSFuncPtr& f) { e->RegisterGlobalFunction(decl, f, asCALL_CDECL); };
    fn("void SetupCustomEmitEffect( string name, string scriptfile, string scriptfunction, u8 hard_freq, "
       "u8 chance_freq, u16 timeout )",
       asFUNCTION(setupEffect));
    fn("u8 GetCustomEmitEffectID( string name )", asFUNCTION(effectId));
    fn("bool CustomEmitEffectExists( string name )", asFUNCTION(effectExists));
    fn("void MakeCoin( Vec2f pos, Vec2f vel, int style )", asFUNCTION(scriptMakeCoin));
    // The two ParticleAnimated overloads differ in their parameter lists, by which AngelScript
    // picks one. The longer takes style, frame and framesize between scale and animatespeed.
    fn("CParticle@ ParticleAnimated( string filename, Vec2f pos, Vec2f vel, f32 angle, f32 scale, u8 animatespeed, "
       "f32 gravity, bool selflit )",
       asFUNCTION(particleFactory));
    fn("CParticle@ ParticleAnimated( string filename, Vec2f pos, Vec2f vel, f32 angle, f32 scale, int style, "
       "int frame, Vec2f framesize, u8 animatespeed, f32 gravity, bool selflit )",
       asFUNCTION(animatedFrame));
    fn("CParticle@ makeGibParticle( string filename, Vec2f pos, Vec2f vel, int style, int frame, Vec2f framesize, "
       "f32 gravity, int emiteffect, string soundfilename, int team )",
       asFUNCTION(gibTeam));
    fn("CParticle@ makeGibParticle( string filename, Vec2f pos, Vec2f vel, int style, int frame, Vec2f framesize, "
       "f32 gravity, int emiteffect, string soundfilename )",
       asFUNCTION(gib));
    fn("CParticle@ ParticlePixel( Vec2f pos, Vec2f vel, SColor color, bool selflit )", asFUNCTION(pixel));
    fn("CParticle@ ParticlePixel( Vec2f pos, Vec2f vel, SColor color, bool selflit, int timeout )",
       asFUNCTION(pixelTimeout));
    fn("CParticle@ ParticleBlood( Vec2f pos, Vec2f vel, SColor color )", asFUNCTION(blood));
    fn("CParticle@ ParticleSpark( Vec2f pos, Vec2f vel, SColor color )", asFUNCTION(spark));
    fn("CParticle@ ParticleBloodSplat( Vec2f pos, bool larger )", asFUNCTION(splat));
    fn("CParticle@ ParticleZombieLightning( Vec2f pos )", asFUNCTION(lightning));
    fn("CParticle@ ParticlePixelUnlimited( Vec2f pos, Vec2f vel, SColor color, bool selflit )",
       asFUNCTION(pixelUnlimited));
    fn("CParticle@ ParticleRaw()", asFUNCTION(raw));
    fn("CParticle@ ParticleRawOnScreen( Vec2f pos )", asFUNCTION(rawOnScreen));
    fn("CParticle@ ParticleTexturedAnimated( string texture_name, Vec2f pos, Vec2f vel, f32 angle, f32 scale, "
       "u8 animatespeed, f32 gravity, bool selflit )",
       asFUNCTION(texturedAnimated));
    fn("CParticle@ ParticleTexturedGibs( string texture_name, Vec2f pos, Vec2f vel, int style, int frame, "
       "string soundcollide, f32 mass, int emiteffect, Vec2f framesize )",
       asFUNCTION(texturedGibs));
    fn("CParticle@ ParticleWood( const string &in textureFilename, Vec2f pos, Vec2f vel )", asFUNCTION(wood));
    // A handle declared with a plain @ arrives with a reference that the callee owns, which is why
    // the natives end with Release. Declaring it @+ would make the engine release it as well, one
    // time too many.
    fn("void ParticlesFromSprite( CSpriteLayer @sprite, Vec2f pos, Vec2f vel, int velRandomization, int probability )",
       asFUNCTION(fromSpriteLayer));
    fn("void ParticlesFromSprite( CSpriteLayer @sprite )", asFUNCTION(fromSpriteLayerShort));
    fn("void ParticlesFromSprite( CSprite @sprite, Vec2f pos, Vec2f vel, int velRandomization, int probability )",
       asFUNCTION(fromSprite));
    fn("void ParticlesFromSprite( CSprite @sprite )", asFUNCTION(fromSpriteShort));
    fn("Vec2f getRandomVelocity( f32 angleDegrees, f32 magnitude, f32 angleVariation )", asFUNCTION(randomVelocity));
    // The engine keeps the address, not a copy: a script's write changes the vector the native
    // side uses, and that vector must stay in place as long as the engine does.
    e->RegisterGlobalProperty("Vec2f particles_gravity", &particlesGravity());
    e->RegisterGlobalProperty("const s32 particles_material", &g_particlesMaterial);
    fn("void Particle_SetCollideSound( CParticle@ p, const string &in filename )", asFUNCTION(setCollideSound));
}

// Has to run before RegisterSpeechBindings and RegisterSoundBindings, whose declarations name
// Filter@.
void RegisterSoundFilterBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    // The default namespace applies to each registration after it until it is changed, so the
    // function must end by setting it back to the global one, or later types would land inside
    // Sound.
    e->SetDefaultNamespace("Sound");
    // asOBJ_NOCOUNT frees the type from add-reference and release behaviours; with factories that
    // return only null there is nothing to count.
    e->RegisterObjectType("Filter", 0, asOBJ_REF | asOBJ_NOCOUNT);
    // The enum sits in a namespace of its own name, so its full type name is
    // Sound::FilterParamType::FilterParamType, as getParamType spells it below.
    e->SetDefaultNamespace("Sound::FilterParamType");
    e->RegisterEnum("FilterParamType");
    e->RegisterEnumValue("FilterParamType", "FLOAT_PARAM", 0);
    e->RegisterEnumValue("FilterParamType", "INT_PARAM", 1);
    e->RegisterEnumValue("FilterParamType", "BOOL_PARAM", 2);
    e->SetDefaultNamespace("Sound");
    for (const char* decl : {"int getParamCount() const", "string getParamName(uint32 paramIndex) const",
                             "Sound::FilterParamType::FilterParamType getParamType(uint32 paramIndex) const",
                             "float getParamMax(uint32 paramIndex) const", "float getParamMin(uint32 paramIndex) const"})
        method(e, "Filter", decl);
    // The factories differ only in name and share nullFactory. The joined string is a temporary
    // that lives until the end of the full call, long enough for c_str().
    for (const char* name : {"CreateBassboostFilter", "CreateBiquadResonantFilter", "CreateDCRemovalFilter",
                             "CreateEchoFilter", "CreateFlangerFilter", "CreateFreeverbFilter", "CreateLofiFilter",
                             "CreateRobotizeFilter", "CreateWaveShaperFilter"})
        e->RegisterGlobalFunction(("Filter@ " + std::string(name) + "()").c_str(), asFUNCTION(nullFactory),
                                  asCALL_CDECL);
    e->SetDefaultNamespace("");
}

// Has to run before RegisterSoundBindings, whose Play functions return Sound::Voice@. Voice gets
// no factory here, so a script can only receive one from those functions.
void RegisterVoiceBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    e->SetDefaultNamespace("Sound");
    e->RegisterObjectType("Voice", 0, asOBJ_REF | asOBJ_NOCOUNT);
    static const char* const kMethods[] = {
        "uint32 seek(Time seconds)",
        "void stop()",
        "void setFilterParameter(uint32 filterSlot, uint32 attributeId, float value)",
        "float getFilterParameter(uint32 filterSlot, uint32 attributeId) const",
        "void fadeFilterParameter(uint32 filterSlot, uint32 attributeId, float to, Time seconds)",
        "void oscillateFilterParameter(uint32 filterSlot, uint32 attributeId, float from, float to, Time seconds)",
        "Time getStreamTime() const",
        "Time getStreamPosition() const",
        "bool getPause() const",
        "float getVolume() const",
        "float getOverallVolume() const",
        "float getPan() const",
        "float getSampleRate() const",
        "bool getProtect() const",
        "bool isPlaying() const",
        "float getRelativePlaySpeed() const",
        "bool getLooping() const",
        "Time getLoopPoint() const",
        "void setLoopPoint(Time loop_point)",
        "void setLooping(bool)",
        "void setPause(bool)",
        "void setProtectVoice(bool)",
        "void setSampleRate(float rate)",
        "void setPan(float pan)",
        "void setPanAbsolute(float left, float right)",
        "void setVolume(float volume)",
        "void fadeVolume(float to, Time seconds)",
        "void fadePan(float to, Time seconds)",
        "void fadeRelativePlaySpeed(float to, Time seconds)",
        "void schedulePause(Time seconds)",
        "void scheduleStop(Time seconds)",
        "void oscillateVolume(float from, float to, Time seconds)",
        "void oscillatePan(float from, float to, Time seconds)",
        "void oscillateRelativePlaySpeed(float from, float to, Time seconds)",
        "void set3dSourceParameters(float x, float y, float z, float velx = 0.0f, float vely = 0.0f, float velz = 0.0f)",
        "void set3dSourcePosition(float x, float y, float z)",
        "void set3dSourceVelocity(float x, float y, float z)",
        "void set3dSourceMinMaxDistance(float min, float max)",
        "void set3dSourceDopplerFactor(float factor = 1.0f)",
    };
    // Each declaration is parsed inside the Sound namespace, so the unqualified Time must be
    // visible from there when the loop runs.
    for (const char* decl : kMethods)
        method(e, "Voice", decl);
    e->SetDefaultNamespace("");
}

// Registers Speech, Vizsn and Noise by one pattern: the type, its own methods, the shared ones,
// then a Create function that returns null and a Rebind function that does nothing.
void RegisterSpeechBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    e->SetDefaultNamespace("Sound::SpeechWaveform");
    e->RegisterEnum("SpeechWaveform");
    const char* const waves[] = {"SAW", "TRIANGLE", "SIN", "SQUARE", "PULSE", "NOISE", "WARBLE"};
    // The position in the list is the enum value: SAW is 0, TRIANGLE 1 and WARBLE 6. The loop
    // bound has to follow the length of the list, and a name put in the middle would renumber
    // those after it.
    for (int i = 0; i < 7; ++i)
        e->RegisterEnumValue("SpeechWaveform", waves[i], i);
    e->SetDefaultNamespace("");

    // Methods common to the three sound sources. Filter@ is written without a namespace, so the
    // list must be registered while Sound is the default one and after RegisterSoundFilterBindings
    // has run.
    static const char* const kShared[] = {
        "void setLooping(bool)",           "void setSingleInstance(bool)", "void setFilter(uint32 slot, Filter@ filter)",
        "void set3dDopplerFactor(float)",  "void set3dListenerRelative(bool)", "void set3dDistanceDelay(bool)",
        "void setLoopPoint(Time loopPoint)", "Time getLoopPoint()",
    };
    e->SetDefaultNamespace("Sound");
    e->RegisterObjectType("Speech", 0, asOBJ_REF | asOBJ_NOCOUNT);
    // The leading :: names the global string type from within the Sound namespace.
    method(e, "Speech", "void setText(const ::string &in text)");
    // The default waveform refers to the enum registered above, so a call without that argument
    // gets TRIANGLE, value 1.
    method(e, "Speech", "void setParams(uint32 base_frequency = 1330, float base_speed = 10.0f, float baseDeclination = "
                        "5.0f, int baseWaveform = SpeechWaveform::TRIANGLE)");
    for (const char* decl : kShared)
        method(e, "Speech", decl);
    e->RegisterGlobalFunction("Speech@ CreateSpeech(const ::string &in name)", asFUNCTION(nullNamed), asCALL_CDECL);
    e->RegisterGlobalFunction("void RebindSpeech(const ::string &in name, Speech@ speech)", asFUNCTION(rebind),
                              asCALL_CDECL);
    e->SetDefaultNamespace("");

    e->SetDefaultNamespace("Sound");
    e->RegisterObjectType("Vizsn", 0, asOBJ_REF | asOBJ_NOCOUNT);
    method(e, "Vizsn", "void setText(const ::string &in text)");
    for (const char* decl : kShared)
        method(e, "Vizsn", decl);
    e->RegisterGlobalFunction("Vizsn@ CreateVizsn(const ::string &in name)", asFUNCTION(nullNamed), asCALL_CDECL);
    e->RegisterGlobalFunction("void RebindVizsn(const ::string &in name, Vizsn@ vizsn)", asFUNCTION(rebind),
                              asCALL_CDECL);
    e->SetDefaultNamespace("");

    e->SetDefaultNamespace("Sound");
    e->RegisterObjectType("Noise", 0, asOBJ_REF | asOBJ_NOCOUNT);
    method(e, "Noise", "void setOctaveScale(float, float, float, float, float, float, float, float, float, float)");
    method(e, "Noise", "void setType(int type = NoiseType::WHITE)");
    for (const char* decl : kShared)
        method(e, "Noise", decl);
    e->RegisterGlobalFunction("Noise@ CreateNoise(const ::string &in name)", asFUNCTION(nullNamed), asCALL_CDECL);
    e->RegisterGlobalFunction("void RebindNoise(const ::string &in name, Noise@ vizsn)", asFUNCTION(rebind),
                              asCALL_CDECL);
    e->SetDefaultNamespace("");
}

// Needs Voice and Filter from the functions above, besides string and Vec2f, since the
// declarations name them.
void RegisterSoundBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    e->SetDefaultNamespace("Sound");
    // The function goes into whatever namespace is current when the lambda is called, not when it
    // is made. That is how it serves the Sound functions, then the global ones, then Sound again.
    auto fn = [&](const char* decl, const asSFuncPtr& f) { e->RegisterGlobalFunction(decl, f, asCALL_CDECL); };
    // The positional Play overloads are told apart by their number of arguments. Play2D needs its
    // own name, as its two floats are volume and pan with no position.
    fn("Sound::Voice@ Play(const ::string &in)", asFUNCTION(play1));
    fn("Sound::Voice@ Play(const ::string &in, ::Vec2f position)", asFUNCTION(play2));
    fn("Sound::Voice@ Play(const ::string &in, ::Vec2f position, ::f32 volume)", asFUNCTION(play3));
    fn("Sound::Voice@ Play(const ::string &in, ::Vec2f position, ::f32 volume, ::f32 pitch)", asFUNCTION(play4));
    fn("Sound::Voice@ Play2D(const ::string &in, ::f32 volume, ::f32 pan)", asFUNCTION(play2d));
    fn("void SetScale(::f32 scale)", asFUNCTION(setScale));
    fn("void SetCutOff(::f32 distance)", asFUNCTION(setCutOff));
    fn("bool isTooFar(::Vec2f position)", asFUNCTION(isTooFar));
    fn("void ResetListenerPositionOverride()", asFUNCTION(resetListener));
    fn("void SetListenerPosition(Vec2f pos)", asFUNCTION(setListener));
    fn("void setGlobalFilter(uint32 slot, Filter@ filter)", asFUNCTION(setGlobalFilter));
    e->SetDefaultNamespace("");
    fn("::string getFileVariation(const ::string &in, int lowRange, int hiRange )", asFUNCTION(fileVariation));
    const char* M = "CMixer";
    // Registered after the switch back to the global namespace, so scripts write CMixer without a
    // prefix, and the Sound version of getMixer has to name it ::CMixer.
    e->RegisterObjectType(M, 0, asOBJ_REF | asOBJ_NOCOUNT);
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(M, decl, f, asCALL_CDECL_OBJLAST); };
    m("void ResetMixer()", asFUNCTION(mixerReset));
    m("bool AddTrack( const string &in filename, u32 tag )", asFUNCTION(mixerAdd));
    m("void StopAll()", asFUNCTION(mixerStopAll));
    m("void FadeOutAll( f32 toVolume, f32 seconds )", asFUNCTION(mixerFadeOutAll));
    m("bool PlayRandom( u32 tag )", asFUNCTION(mixerPlayRandom));
    m("bool FadeInRandom( u32 tag, f32 fadeInSeconds )", asFUNCTION(mixerFadeInRandom));
    m("bool FadeOut( u32 tag, f32 seconds )", asFUNCTION(mixerFadeOut));
    m("bool isPlaying( u32 tag )", asFUNCTION(mixerIsPlaying));
    m("bool Stop( u32 tag )", asFUNCTION(mixerStop));
    m("int getPlayingCount()", asFUNCTION(mixerPlayingCount));
    m("u32 getPlayingTag( int index )", asFUNCTION(mixerPlayingTag));
    m("u32 getLastAddedTag()", asFUNCTION(mixerLastTag));
    m("void SetBeatTicks( int bps )", asFUNCTION(mixerBeat));
    // No mixer exists in this build: null, under both names scripts use.
    fn("CMixer@ getMixer()", asFUNCTION(getMixer));
    e->SetDefaultNamespace("Sound");
    fn("::CMixer@ getMixer()", asFUNCTION(getMixer));
    e->SetDefaultNamespace("");
}
