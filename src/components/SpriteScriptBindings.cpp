/*
 * Exposes sprites, sprite layers, their animations and two settings records to AngelScript.
 * RegisterCSpriteBindings fetches the engine and registers types, properties and methods; a script
 * call then lands either directly on a C++ method or in one of the small wrappers, which adjust
 * references, choose an overload or narrow a value. The member lists common to sprites and layers
 * are written once and registered for both types through Registrar. Order matters: a declaration
 * can only name types the engine already knows, so Animation precedes CSpriteLayer, and both
 * precede the sprite methods that return them.
 */
#include "components/SpriteScriptBindings.h"

#include <cstddef>
#include <cstdint>

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/Animation.h"
#include "components/ComponentScriptRefs.h"
#include "components/Sprite.h"
#include "components/SpriteLayer.h"
#include "script/ScriptHolder.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script_bindings/NativeArray.h"

using namespace AngelScript;

// Animations and layers are counted script types: what a binding returns
// carries one reference (taken here), and an Animation@ argument's reference
// is given back once the call is done. The sprite and its records count on
// the blob, as a layer too.
namespace {
// Null passes straight through and reaches the script as a null handle, so wrappers need no check
// of their own around a lookup.
Animation* counted(Animation* a)
{
    if (a)
        a->AddRef();
    return a;
}
CSpriteLayer* counted(CSpriteLayer* l)
{
    if (l)
        l->AddRef();
    return l;
}
// AngelScript hands a function its own reference with each @ argument, and one never released
// would keep the animation alive for good. Scripts may pass null, hence the test.
void giveBack(Animation* a)
{
    if (a)
        a->Release();
}

// Animation
void animationAddRef(Animation* self) { self->AddRef(); }
void animationRelease(Animation* self) { self->Release(); }
// Each element through the array's checked element access, cut to u16; the
// first frame refused ends the call.
void animationAddFrames(NativeArray<int>* frames, Animation* self)
{
    if (!frames)
        return;
    // The cut to u16 wraps: 65537 becomes 1 and -1 becomes 65535. An element that comes back null
    // is skipped, whereas a frame refused by TakeFrame ends the call and keeps the frames already
    // taken.
    for (unsigned i = 0; i < frames->length(); ++i)
        if (const int* element = frames->opIndex(int(i)))
            if (!self->TakeFrame(static_cast<u16>(*element)))
                return;
}

// Layer (the sprite reached as a layer included: every call is virtual)
void layerAddRef(CSpriteLayer* self) { self->AddRef(); }
void layerRelease(CSpriteLayer* self) { self->Release(); }
// The layer keeps its own reference; the one added here belongs to the script's handle, which
// releases it when it goes out of scope.
Animation* layerGetCurrent(CSpriteLayer* self) { return counted(self->currentAnimation()); }
void layerSetCurrent(Animation* a, CSpriteLayer* self)
{
    // The layer is served before the reference is given back. The other way round, the script's
    // reference could be the last one, and the layer would be handed a freed animation.
    self->setCurrentAnimation(a);
    giveBack(a);
}
Animation* layerGetAnimation(const std::string& name, CSpriteLayer* self) { return counted(self->getAnimation(name)); }
void layerSetAnimation(Animation* a, CSpriteLayer* self)
{
    self->SetAnimation(a);
    giveBack(a);
}
// A name carries no reference, so nothing is given back here, unlike in the handle form.
void layerSetAnimationNamed(const std::string& name, CSpriteLayer* self) { self->SetAnimation(name); }
Animation* layerAddAnimation(const std::string& name, u16 time, bool loop, CSpriteLayer* self)
{
    return counted(self->addAnimation(name, time, loop));
}
// ScaleBy has two forms, and a plain asMETHOD cannot choose between them, so each gets a wrapper
// whose parameters decide.
void layerScaleByVec(Vec2f p, CSpriteLayer* self) { self->ScaleBy(p); }
void layerScaleByXY(float x, float y, CSpriteLayer* self) { self->ScaleBy(x, y); }
// The three ReloadSprite wrappers differ only in how many arguments they pass on. A member
// function's address carries no default arguments, so each script form needs a function of its
// own.
bool layerReload1(const std::string& f, CSpriteLayer* self) { return self->ReloadSprite(f); }
bool layerReload3(const std::string& f, s32 w, s32 h, CSpriteLayer* self) { return self->ReloadSprite(f, w, h); }
bool layerReload5(const std::string& f, s32 w, s32 h, int team, int skin, CSpriteLayer* self)
{
    return self->ReloadSprite(f, w, h, team, skin);
}
bool layerSetTexture1(const std::string& t, CSpriteLayer* self) { return self->SetTexture(t); }
bool layerSetTexture3(const std::string& t, s32 w, s32 h, CSpriteLayer* self) { return self->SetTexture(t, w, h); }
void layerSetIgnoreParentFacing(bool ignore, CSpriteLayer* self) { self->ignoreParentFacing = ignore; }
bool layerGetIgnoreParentFacing(CSpriteLayer* self) { return self->ignoreParentFacing; }
// AngelScript passes an enum as an int, which is why the parameter is not the declared style type.
// Only the low 8 bits are kept, so 256 would become 0.
void layerSetRenderStyle(int style, CSpriteLayer* self) { self->setRenderStyle(static_cast<u8>(style)); }
void layerSetColor(SColor colour, CSpriteLayer* self) { self->SetColor(colour); }

// Sprite: its component part
CBlob* spriteBlob(CSprite* self) { return handOut(self->blob); }
void spriteServerSetActive(bool active, CSprite* self) { self->server_SetActive(active); }
// The qualified name calls CBlobComponent's version directly, without virtual dispatch.
bool spriteIsActive(CSprite* self) { return self->CBlobComponent::isActive(); }
// The record is a member of the sprite, so the script gets an address inside it, valid only while
// the sprite exists. handOutComponent runs first, and when it yields nothing the script gets null
// instead.
SpriteConsts* spriteConsts(CSprite* self) { return handOutComponent(self) ? &self->consts : nullptr; }
SpriteVars* spriteVars(CSprite* self) { return handOutComponent(self) ? &self->vars : nullptr; }
// The same object seen as a layer, not a copy: what a script changes through this handle changes
// the sprite.
CSpriteLayer* spriteAsLayer(CSprite* self) { return counted(static_cast<CSpriteLayer*>(self)); }
// The wrappers for adding layers name one script overload each and let the argument list pick the
// C++ form. The new layer is returned with a reference for the script on top of those held in C++.
CSpriteLayer* spriteAddLayer6(const std::string& n, const std::string& f, s32 w, s32 h, int team, int skin,
                              CSprite* self)
{
    return counted(self->addSpriteLayer(n, f, w, h, team, skin));
}
CSpriteLayer* spriteAddLayer4(const std::string& n, const std::string& f, s32 w, s32 h, CSprite* self)
{
    return counted(self->addSpriteLayer(n, f, w, h));
}
CSpriteLayer* spriteAddLayer3(const std::string& n, s32 w, s32 h, CSprite* self)
{
    return counted(self->addSpriteLayer(n, w, h));
}
CSpriteLayer* spriteAddLayer1(const std::string& n, CSprite* self) { return counted(self->addSpriteLayer(n)); }
CSpriteLayer* spriteAddTextured(const std::string& n, const std::string& t, s32 w, s32 h, CSprite* self)
{
    return counted(self->addTexturedSpriteLayer(n, t, w, h));
}
// The index is passed on unchecked, so what a bad one does is up to getSpriteLayer; a null result
// is handed on as a null handle.
CSpriteLayer* spriteLayerAt(int index, CSprite* self) { return counted(self->getSpriteLayer(index)); }
CSpriteLayer* spriteLayerNamed(const std::string& n, CSprite* self) { return counted(self->getSpriteLayer(n)); }
CSpriteLayer* spriteLightLayer(CSprite* self) { return counted(self->getLightLayer()); }
CSpriteLayer* spriteOrCreateLight(const std::string& t, CSprite* self) { return counted(self->getOrCreateLightLayer(t)); }
// A script may call this, but both arguments are ignored and the sprite stays as it is.
void spriteLookAtPoint(Vec2f, CSprite*) {}
void spriteDrawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, s32 steps, f32 z, SColor colour, CSprite* self)
{
    self->DrawSpline(a, b, h1, h2, steps, z, colour);
}
// The sounds play nothing in this build; only the emit volume is kept.
void soundNothing1(const std::string&, CSprite*) {}
// The parameters match the script declaration although they are unused, because the native call is
// made from that declaration. Several sound methods with the same parameters share one of these
// functions.
void soundNothing2(const std::string&, f32, CSprite*) {}
void soundNothing3(const std::string&, f32, f32, CSprite*) {}
void soundPaused(bool, CSprite*) {}
void soundSpeed(f32, CSprite*) {}
void soundRewind(CSprite*) {}
void soundPosition(int, CSprite*) {}
// Writes the same field that scripts see as sound_emit_volume on SpriteVars, so a change made
// either way shows in both.
void soundSetVolume(f32 volume, CSprite* self) { self->vars.sound_emit_volume = volume; }
f32 soundVolume(CSprite* self) { return self->vars.sound_emit_volume; }
// Constant, whatever was last passed to SetEmitSoundPaused.
bool soundIsPaused(CSprite*) { return true; }
f32 soundGetSpeed(CSprite*) { return 0.0f; }

// Ties the engine to one script type name, so a list of members can be registered for CSprite and
// CSpriteLayer without repeating it. It owns neither pointer.
struct Registrar
{
    asIScriptEngine* e;
    const char* type;
    // The object arrives as the last argument, which is why self ends the parameter list of every
    // wrapper. A declaration and its wrapper must agree in parameter order and size, since
    // asFUNCTION drops the C++ signature and the compiler cannot compare them.
    void fn(const char* decl, const asSFuncPtr& f) const { e->RegisterObjectMethod(type, decl, f, asCALL_CDECL_OBJLAST); }
    // For real member functions; a virtual one is still dispatched on the object's actual type.
    void method(const char* decl, const asSFuncPtr& f) const { e->RegisterObjectMethod(type, decl, f, asCALL_THISCALL); }
};

// The layer members that the sprite repeats with the same meaning, on either type.
void registerAnimationMembers(const Registrar& r)
{
    // The getter hands out a counted handle and the setter takes one over, so these go through
    // wrappers; the members below that deal only in plain values or strings bind directly.
    r.fn("Animation@ get_animation()", asFUNCTION(layerGetCurrent));
    r.fn("void set_animation(Animation@ anim)", asFUNCTION(layerSetCurrent));
    r.fn("Animation@ getAnimation(const string &in)", asFUNCTION(layerGetAnimation));
    r.fn("void SetAnimation(Animation@ anim)", asFUNCTION(layerSetAnimation));
    r.fn("void SetAnimation(const string &in)", asFUNCTION(layerSetAnimationNamed));
    r.fn("Animation@ addAnimation(const string &in name, u16 time, bool loop)", asFUNCTION(layerAddAnimation));
    r.method("bool isAnimation(const string &in)", asMETHOD(CSpriteLayer, isAnimation));
    r.method("bool isAnimationEnded()", asMETHOD(CSpriteLayer, isAnimationEnded));
    r.method("bool isFrame(u16 frame)", asMETHOD(CSpriteLayer, isFrame));
    r.method("u16 getFrame()", asMETHOD(CSpriteLayer, getFrame));
    r.method("u16 getNextFrameIndex()", asMETHOD(CSpriteLayer, getNextFrameIndex));
    r.method("void SetFrameIndex(u16 frame)", asMETHOD(CSpriteLayer, SetFrameIndex));
    r.method("void SetFrame(u16 sheetindex)", asMETHOD(CSpriteLayer, SetFrame));
    r.method("bool isFrameIndex(u16 frame)", asMETHOD(CSpriteLayer, isFrameIndex));
    r.method("u16 getFrameIndex()", asMETHOD(CSpriteLayer, getFrameIndex));
}

// Registered with CSpriteLayer's methods even when the type is CSprite. The engine passes the
// object pointer as it is, so this relies on the layer part lying at the very start of a sprite.
void registerTransformMembers(const Registrar& r)
{
    r.method("void ResetTransform( )", asMETHOD(CSpriteLayer, ResetTransform));
    r.method("void TranslateBy( Vec2f p )", asMETHOD(CSpriteLayer, TranslateBy));
    r.method("void RotateBy( f32 degrees, Vec2f around )", asMETHOD(CSpriteLayer, RotateBy));
    // RotateBy and RotateByDegrees are two script names for one method; only RotateByRadians
    // reaches another.
    r.method("void RotateByDegrees( f32 degrees, Vec2f around )", asMETHOD(CSpriteLayer, RotateBy));
    r.method("void RotateByRadians( f32 radians, Vec2f around )", asMETHOD(CSpriteLayer, RotateByRadians));
    r.fn("void ScaleBy( Vec2f p )", asFUNCTION(layerScaleByVec));
    r.fn("void ScaleBy(float x, float y)", asFUNCTION(layerScaleByXY));
    r.method("void SetOffset( Vec2f o )", asMETHOD(CSpriteLayer, SetOffset));
    r.method("Vec2f getOffset()", asMETHOD(CSpriteLayer, getOffset));
    r.method("void SetFacingLeft( bool left )", asMETHOD(CSpriteLayer, SetFacingLeft));
    r.method("bool isFacingLeft()", asMETHOD(CSpriteLayer, isFacingLeft));
    r.method("void SetVisible( bool visible )", asMETHOD(CSpriteLayer, SetVisible));
    r.method("bool isVisible()", asMETHOD(CSpriteLayer, isVisible));
    r.method("bool SetLighting( bool lighting)", asMETHOD(CSpriteLayer, SetLighting));
    r.method("void SetRelativeZ( f32 z )", asMETHOD(CSpriteLayer, SetRelativeZ));
    r.method("f32 getRelativeZ()", asMETHOD(CSpriteLayer, getRelativeZ));
    r.method("void SetInterpolated(bool value)", asMETHOD(CSpriteLayer, SetInterpolated));
    r.method("bool isInterpolated() const", asMETHOD(CSpriteLayer, isInterpolated));
    r.method("void SetHUD( bool onhud )", asMETHOD(CSpriteLayer, SetHUD));
    r.method("Vec2f getWorldTranslation()", asMETHOD(CSpriteLayer, getWorldTranslation));
}

// The pixel size, file and texture side of the shared members. The ReloadSprite and SetTexture
// overloads need wrappers, while the plain getters bind directly.
void registerLookMembers(const Registrar& r)
{
    r.method("string getFilename()", asMETHOD(CSpriteLayer, getFilename));
    r.method("int getFrameWidth()", asMETHOD(CSpriteLayer, getFrameWidth));
    r.method("int getFrameHeight()", asMETHOD(CSpriteLayer, getFrameHeight));
    r.fn("bool ReloadSprite(const string &in filename)", asFUNCTION(layerReload1));
    r.fn("bool ReloadSprite(const string &in filename, s32 frameWidth, s32 frameHeight)", asFUNCTION(layerReload3));
    r.fn("bool ReloadSprite(const string &in filename, s32 frameWidth, s32 frameHeight, int teamColor, int skinColor)",
         asFUNCTION(layerReload5));
    r.fn("bool SetTexture(const string &in texture)", asFUNCTION(layerSetTexture1));
    r.fn("bool SetTexture(const string &in texture, s32 frameWidth, s32 frameHeight)", asFUNCTION(layerSetTexture3));
    r.method("string getTextureName()", asMETHOD(CSpriteLayer, getTextureName));
    r.fn("void setRenderStyle( RenderStyle::Style style )", asFUNCTION(layerSetRenderStyle));
    r.method("bool isOnScreen()", asMETHOD(CSpriteLayer, isOnScreen));
}
} // namespace

void RegisterCSpriteBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    // Without a script manager or engine nothing is registered, and the function returns quietly.
    if (!e)
        return;

    // CSprite and its component part.
    const Registrar sprite{e, "CSprite"};
    // Has to come first, since the calls below add members to a type the engine must already know
    // by this name.
    registerComponentType<CSprite>(e, "CSprite");
    sprite.fn("CBlob@ getBlob()", asFUNCTION(spriteBlob));
    sprite.fn("void server_SetActive(bool active)", asFUNCTION(spriteServerSetActive));
    sprite.fn("bool isActive() const", asFUNCTION(spriteIsActive));
    RegisterScriptHolderMethods(e, "CSprite", scriptHolderOffset<CSprite>());
    // A property is found by its byte distance from the start of the object, so the holder's place
    // in the sprite is added to the field's place in the holder: a holder 16 bytes in with the
    // field at 4 would give 20.
    e->RegisterObjectProperty("CSprite", "bool doTickScripts",
                              scriptHolderOffset<CSprite>() + static_cast<int>(offsetof(CScriptHolder, tickScripts)));

    // Animation.
    const Registrar anim{e, "Animation"};
    // Reference types are registered with size 0, as scripts only hold handles to them. No factory
    // is registered, so a script cannot construct an Animation and gets one from calls such as
    // addAnimation.
    e->RegisterObjectType("Animation", 0, asOBJ_REF);
    e->RegisterObjectBehaviour("Animation", asBEHAVE_ADDREF, "void f()", asFUNCTION(animationAddRef),
                               asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour("Animation", asBEHAVE_RELEASE, "void f()", asFUNCTION(animationRelease),
                               asCALL_CDECL_OBJLAST);
    // These properties are read and written straight in memory, with no method in between. A
    // script that assigns frame therefore bypasses whatever SetFrameIndex does.
    e->RegisterObjectProperty("Animation", "u16 time", static_cast<int>(offsetof(Animation, time)));
    e->RegisterObjectProperty("Animation", "bool loop", static_cast<int>(offsetof(Animation, loop)));
    e->RegisterObjectProperty("Animation", "u16 frame", static_cast<int>(offsetof(Animation, frame)));
    e->RegisterObjectProperty("Animation", "u16 timer", static_cast<int>(offsetof(Animation, timer)));
    e->RegisterObjectProperty("Animation", "bool backward", static_cast<int>(offsetof(Animation, backward)));
    e->RegisterObjectProperty("Animation", "string name", static_cast<int>(offsetof(Animation, name)));
    anim.method("bool ended()", asMETHOD(Animation, ended));
    anim.method("int getFramesCount()", asMETHOD(Animation, getFramesCount));
    anim.method("void AddFrame(u16 frame)", asMETHOD(Animation, AddFrame));
    anim.method("void SetFrameIndex(int index)", asMETHOD(Animation, SetFrameIndex));
    anim.method("u16 getFrame(int index)", asMETHOD(Animation, getFrame));
    anim.method("void setFrameFromRatio(float ratio)", asMETHOD(Animation, setFrameFromRatio));
    anim.method("void RemoveFrame(int index)", asMETHOD(Animation, RemoveFrame));
    // The script array arrives as a NativeArray<int> pointer, so the two must describe the same
    // layout.
    anim.fn("void AddFrames( int[] &in frames )", asFUNCTION(animationAddFrames));

    // CSpriteLayer.
    const Registrar layer{e, "CSpriteLayer"};
    // Registered after Animation, because the shared animation members below name Animation@ in
    // their declarations. It has no factory either; scripts obtain layers from a sprite.
    e->RegisterObjectType("CSpriteLayer", 0, asOBJ_REF);
    e->RegisterObjectBehaviour("CSpriteLayer", asBEHAVE_ADDREF, "void f()", asFUNCTION(layerAddRef),
                               asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour("CSpriteLayer", asBEHAVE_RELEASE, "void f()", asFUNCTION(layerRelease),
                               asCALL_CDECL_OBJLAST);
    e->RegisterObjectProperty("CSpriteLayer", "string name", static_cast<int>(offsetof(CSpriteLayer, name)));
    registerAnimationMembers(layer);
    registerTransformMembers(layer);
    // This pair exists on layers only, as do the colour, particle and texture size members further
    // down; a script can reach them for a sprite through asLayer.
    layer.fn("void SetIgnoreParentFacing( bool ignore )", asFUNCTION(layerSetIgnoreParentFacing));
    layer.fn("bool getIgnoreParentFacing( )", asFUNCTION(layerGetIgnoreParentFacing));
    registerLookMembers(layer);
    layer.fn("void SetColor(SColor color)", asFUNCTION(layerSetColor));
    layer.method("SColor getColor()", asMETHOD(CSpriteLayer, getColor));
    layer.method("void MakeParticle( Vec2f vel, f32 gravity )", asMETHOD(CSpriteLayer, MakeParticle));
    layer.method("int getTextureWidth()", asMETHOD(CSpriteLayer, getTextureWidth));
    layer.method("int getTextureHeight()", asMETHOD(CSpriteLayer, getTextureHeight));

    // The settings records.
    const char* C = "SpriteConsts";
    // The template arguments name the owner, the record type and the member that holds it. The
    // record is registered as a type of its own before getConsts mentions it.
    registerRecordType<CSprite, SpriteConsts, &CSprite::consts>(e, C);
    // Offsets here count from the start of the record, not of the sprite, to match the address
    // that spriteConsts returns.
    e->RegisterObjectProperty(C, "string filename", static_cast<int>(offsetof(SpriteConsts, filename)));
    e->RegisterObjectProperty(C, "s32 frameWidth", static_cast<int>(offsetof(SpriteConsts, frameWidth)));
    e->RegisterObjectProperty(C, "s32 frameHeight", static_cast<int>(offsetof(SpriteConsts, frameHeight)));
    e->RegisterObjectProperty(C, "string sound_emit", static_cast<int>(offsetof(SpriteConsts, sound_emit)));
    e->RegisterObjectProperty(C, "bool accurateLighting", static_cast<int>(offsetof(SpriteConsts, accurateLighting)));
    const char* V = "SpriteVars";
    // Follows the same pattern as SpriteConsts, with the vars member in place of consts.
    registerRecordType<CSprite, SpriteVars, &CSprite::vars>(e, V);
    e->RegisterObjectProperty(V, "bool gibbed", static_cast<int>(offsetof(SpriteVars, gibbed)));
    e->RegisterObjectProperty(V, "bool spawned", static_cast<int>(offsetof(SpriteVars, spawned)));
    e->RegisterObjectProperty(V, "bool died", static_cast<int>(offsetof(SpriteVars, died)));
    e->RegisterObjectProperty(V, "f32 sound_emit_volume", static_cast<int>(offsetof(SpriteVars, sound_emit_volume)));
    e->RegisterObjectProperty(V, "f32 sound_emit_pitch", static_cast<int>(offsetof(SpriteVars, sound_emit_pitch)));

    // The rest of CSprite. The layer members act on its own layer part (at the
    // start of the object) and reach the sprite's replacements virtually.
    e->RegisterObjectProperty("CSprite", "bool force_onrender", static_cast<int>(offsetof(CSprite, force_onrender)));
    // The sprite's remaining methods wait until here because their declarations name the record,
    // layer and animation types registered above.
    sprite.fn("SpriteConsts@ getConsts()", asFUNCTION(spriteConsts));
    sprite.fn("SpriteVars@ getVars()", asFUNCTION(spriteVars));
    sprite.method("void ForceUpdate()", asMETHOD(CSpriteLayer, Update));
    // The same list as for CSpriteLayer, now added under the CSprite name, so both types answer to
    // the same animation calls.
    registerAnimationMembers(sprite);
    sprite.method("void ResetWorldTransform( )", asMETHOD(CSprite, ResetWorldTransform));
    sprite.method("void TranslateAllBy( Vec2f p )", asMETHOD(CSprite, TranslateAllBy));
    sprite.method("void RotateAllBy( f32 degrees, Vec2f around )", asMETHOD(CSprite, RotateAllBy));
    sprite.method("f32 getWorldRotation()", asMETHOD(CSprite, getWorldRotation));
    // A second script name for RotateAllBy; both take degrees.
    sprite.method("void RotateAllByDegrees( f32 degrees, Vec2f around )", asMETHOD(CSprite, RotateAllBy));
    sprite.method("void RotateAllByRadians( f32 radians, Vec2f around )", asMETHOD(CSprite, RotateAllByRadians));
    registerTransformMembers(sprite);
    sprite.method("void SetZ( f32 z )", asMETHOD(CSprite, SetZ));
    sprite.method("f32 getZ()", asMETHOD(CSprite, getZ));
    sprite.fn("void LookAtPoint( Vec2f point )", asFUNCTION(spriteLookAtPoint));
    // The addSpriteLayer overloads share one script name, and the engine picks by the arguments
    // given. Each declaration must therefore differ in its parameters and be paired with the
    // wrapper that takes the same ones.
    sprite.fn("CSpriteLayer@ addSpriteLayer(const string &in name, const string &in filename, s32 frameWidth, s32 "
              "frameHeight, int teamColor, int skinColor)",
              asFUNCTION(spriteAddLayer6));
    sprite.fn("CSpriteLayer@ addSpriteLayer(const string &in name, const string &in filename, s32 frameWidth, s32 "
              "frameHeight)",
              asFUNCTION(spriteAddLayer4));
    sprite.fn("CSpriteLayer@ addSpriteLayer(const string &in name, s32 frameWidth, s32 frameHeight)",
              asFUNCTION(spriteAddLayer3));
    sprite.fn("CSpriteLayer@ addSpriteLayer(const string &in name)", asFUNCTION(spriteAddLayer1));
    sprite.fn("CSpriteLayer@ addTexturedSpriteLayer(const string &in name, const string &in texname, s32 "
              "frameWidth, s32 frameHeight)",
              asFUNCTION(spriteAddTextured));
    sprite.method("int getSpriteLayerCount()", asMETHOD(CSprite, getSpriteLayerCount));
    sprite.fn("CSpriteLayer@ getSpriteLayer(int index)", asFUNCTION(spriteLayerAt));
    sprite.fn("CSpriteLayer@ getSpriteLayer(const string &in name)", asFUNCTION(spriteLayerNamed));
    sprite.fn("CSpriteLayer@ getLightLayer()", asFUNCTION(spriteLightLayer));
    // The default belongs to the script declaration: the engine fills it in when a script leaves
    // the argument out, so the wrapper receives a string in every case.
    sprite.fn("CSpriteLayer@ getOrCreateLightLayer(const string &in texture = \"Sprites/light.png\")",
              asFUNCTION(spriteOrCreateLight));
    sprite.method("bool RemoveSpriteLayer(const string &in name)", asMETHOD(CSprite, RemoveSpriteLayer));
    sprite.method("void ReloadSprites(int teamColor, int skinColor)", asMETHOD(CSprite, ReloadSprites));
    registerLookMembers(sprite);
    sprite.fn("void DrawSpline( Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, s32 steps, f32 relativeZ, SColor color )",
              asFUNCTION(spriteDrawSpline));
    sprite.method("void Gib()", asMETHOD(CSprite, Gib));
    sprite.fn("void PlaySound( const string &in filename )", asFUNCTION(soundNothing1));
    sprite.fn("void PlaySound( const string &in filename, f32 volume )", asFUNCTION(soundNothing2));
    sprite.fn("void PlaySound( const string &in filename, f32 volume, f32 pitch )", asFUNCTION(soundNothing3));
    // PlayRandomSound and PlaySound share their functions, matched by parameter list alone.
    sprite.fn("void PlayRandomSound( const string &in filename )", asFUNCTION(soundNothing1));
    sprite.fn("void PlayRandomSound( const string &in filename, f32 volume )", asFUNCTION(soundNothing2));
    sprite.fn("void PlayRandomSound( const string &in filename, f32 volume, f32 pitch )", asFUNCTION(soundNothing3));
    sprite.fn("void SetEmitSound( const string &in filename )", asFUNCTION(soundNothing1));
    sprite.fn("void SetEmitSoundPaused( bool paused )", asFUNCTION(soundPaused));
    // Of the emit sound setters, this one stores its value, and getEmitSoundVolume reads it back.
    sprite.fn("void SetEmitSoundVolume( f32 volume )", asFUNCTION(soundSetVolume));
    sprite.fn("void SetEmitSoundSpeed( f32 speed )", asFUNCTION(soundSpeed));
    sprite.fn("void RewindEmitSound()", asFUNCTION(soundRewind));
    sprite.fn("bool getEmitSoundPaused()", asFUNCTION(soundIsPaused));
    sprite.fn("void SetEmitSoundPlayPosition( int pos )", asFUNCTION(soundPosition));
    sprite.fn("f32 getEmitSoundVolume()", asFUNCTION(soundVolume));
    sprite.fn("f32 getEmitSoundSpeed()", asFUNCTION(soundGetSpeed));
    // Gives scripts an explicit way from sprite to layer, as the two are registered as unrelated
    // types and no cast between them is declared here.
    sprite.fn("CSpriteLayer@ asLayer()", asFUNCTION(spriteAsLayer));
}
