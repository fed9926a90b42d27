// The game's script interface in its fixed order, registered into every
// script engine after the generic add-ons, and the compiler to machine code
// each engine gets.
#include "game/ScriptInterfaceRegistration.h"
#include "game/AiInstall.h"

#include <angelscript.h>

#include <type_traits>

#include "ai/BrainScriptBindings.h"
#include "ai/HighLevelMapRelink.h"
#include "ai/HighLevelMapScriptApi.h"
#include "ai/TilePathSearch.h"
#include "blob/BlobScriptBindings.h"
#include "blob/BlobScriptHandles.h"
#include "components/AttachmentScriptBindings.h"
#include "components/InventoryScriptBindings.h"
#include "components/MovementScriptBindings.h"
#include "components/ShapeScriptBindings.h"
#include "components/SpriteScriptBindings.h"
#include "data/BitStream.h"
#include "data/BitStreamBindings.h"
#include "data/FileMatcher.h"
#include "effects/EffectsScriptBindings.h"
#include "game/ParticleWiring.h"
#include "game/WorldReload.h"
#include "game/WorldScriptApi.h"
#include "gfx/GfxScriptBindings.h"
#include "gfx/RulesGraphicsBindings.h"
#include "gui/GuiScriptBindings.h"
#include "gui/GridMenuScriptBindings.h"
#include "gui/Hud.h"
#include "jit/KeptHandleTypes.h"
#include "jit/ScriptJIT.h"
#include "map/Map.h"
#include "map/MapScriptBindings.h"
#include "menus/MenuScriptBindings.h"
#include "net/session/NetScriptBindings.h"
#include "net/session/ServerSendToAll.h"
#include "rules/Player.h"
#include "rules/RulesScriptBindings.h"
#include "rules/WorldState.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptLibraryMemory.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptPrint.h"
#include "script/ScriptSystem.h"
#include "script_bindings/ConfigFileBindings.h"
#include "script_bindings/Maths.h"
#include "script_bindings/NativeArrayBindings.h"
#include "script_bindings/NoiseBindings.h"
#include "script_bindings/RandomBindings.h"
#include "script_bindings/Vec2fBindings.h"
#include "security/SecurityScriptBindings.h"
#include "web/SteamAchievements.h"
#include "web/WebScriptBindings.h"

using namespace AngelScript;

namespace {
// A declaration that names a type nobody registered yet would put the engine
// in its failed-configuration state (no script could build afterwards), so
// the direct registrations below wait for the types they use.
bool typesRegistered(asIScriptEngine* engine, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (!engine->GetTypeInfoByName(name))
            return false;
    return true;
}

// Registers under the kind what one registrar adds (the registrars take
// the engine or find it themselves).
template <typename Registrar>
void registerWithKind(asIScriptEngine* engine, NativeKind kind, Registrar registrar)
{
    NativeKindScope scope(engine, kind);
    if constexpr (std::is_invocable_v<Registrar, asIScriptEngine*>)
        registrar(engine);
    else
        registrar();
}

// Functions are compiled at their first call: most of what the game data
// defines is not run for a while after start-up, or ever.
std::unique_ptr<asIJITCompiler> makeJitCompiler() { return std::make_unique<CScriptJIT>(11u | CScriptJIT::kCompileOnFirstCall); }

// The streams scripts hold count against their memory budget.
bool takeStreamBytes(size_t bytes) { return takeScriptMemory(bytes, "a bit stream's room"); }
void adjustStreamBytes(long long bytes) { adjustScriptMemory(bytes); }

// The script function "rebuild": recompiles every script of the engine's
// manager.
void rebuildScripts()
{
    if (CScriptManager* manager = getScriptManager())
        manager->rebuild();
}
} // namespace

void registerGameScriptInterface(CScriptManager&, asIScriptEngine* engine)
{
    // What no scope of its own below names is the world's (the central
    // types, the path finder's successor).
    NativeKindScope world(engine, NativeKind::World);
    static const char* const typedefs[][2] = {
        {"c8", "int8"},   {"s8", "int8"},   {"f32", "float"}, {"f64", "double"},  {"s16", "int16"},
        {"s32", "int"},   {"long", "int64"}, {"s64", "int64"}, {"u64", "uint64"}, {"u32", "uint"},
        {"u16", "uint16"}, {"u8", "uint8"},  {"TileType", "uint16"},
    };
    for (const auto& entry : typedefs)
        engine->RegisterTypedef(entry[0], entry[1]);

    registerWithKind(engine, NativeKind::Language, RegisterMathsBindings);
    registerWithKind(engine, NativeKind::Language, RegisterVec2fBindings);
    registerWithKind(engine, NativeKind::Language, RegisterDistanceToLineFunctions);
    registerWithKind(engine, NativeKind::Drawing, RegisterSColorBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterKeyCodeEnum);
    registerWithKind(engine, NativeKind::Drawing, RegisterGUIDrawingBindings);
    registerWithKind(engine, NativeKind::Console, RegisterScriptPrintFunctions);
    registerGuardedFunction<rebuildScripts>(engine, NativeKind::MapAndRules, "void rebuild()");
    registerWithKind(engine, NativeKind::Drawing, RegisterVertexBindings);
    registerWithKind(engine, NativeKind::Language, RegisterNativeArrayBindings);

    // The three central types, members registered later by their owners.
    // Every handle counts: a player who left and a map that was replaced
    // stay readable while a script keeps them.
    registerKeptType<CPlayer>(engine, "CPlayer");
    // Blob handles are counted (the blob layer registers the behaviours).
    engine->RegisterObjectType("CBlob", 0, asOBJ_REF);
    registerKeptType<CMap>(engine, "CMap");

    setBitStreamBudget({takeStreamBytes, adjustStreamBytes});
    registerWithKind(engine, NativeKind::World, RegisterCBitStreamBindings);
    registerWithKind(engine, NativeKind::GameData, RegisterConfigFileBindings);
    if (typesRegistered(engine, {"string"}))
        registerWithKind(engine, NativeKind::GameData, RegisterCFileMatcherBindings);
    registerWithKind(engine, NativeKind::GameData, RegisterCFileImageBindings);
    registerWithKind(engine, NativeKind::Language, RegisterRandomBindings);
    registerWithKind(engine, NativeKind::Language, RegisterNoiseBindings);
    registerWithKind(engine, NativeKind::Drawing, RegisterRulesGraphicsFunctions);
    registerWithKind(engine, NativeKind::World, RegisterCRulesBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterCControlsBindings);
    // The map's interface begins with the path finder's high-level map types.
    registerWithKind(engine, NativeKind::World, registerHighLevelMapScriptApi);
    registerWithKind(engine, NativeKind::World, RegisterCMapScriptInterface);
    // The component types the blob's interface names are registered at their
    // places inside it.
    setBlobScriptRegistrar(BlobScriptRegistrar::Movement, [](AngelScript::asIScriptEngine*) { RegisterCMovementBindings(); });
    setBlobScriptRegistrar(BlobScriptRegistrar::Inventory, [](AngelScript::asIScriptEngine*) { RegisterCInventoryBindings(); });
    setBlobScriptRegistrar(BlobScriptRegistrar::Attachment,
                           [](AngelScript::asIScriptEngine*) { RegisterCAttachmentBindings(); });
    setBlobScriptRegistrar(BlobScriptRegistrar::Shape, [](AngelScript::asIScriptEngine*) { RegisterCShapeBindings(); });
    setBlobScriptRegistrar(BlobScriptRegistrar::Sprite, [](AngelScript::asIScriptEngine* e) {
        NativeKindScope drawing(e, NativeKind::Drawing);
        RegisterCSpriteBindings();
    });
    // The blob's buttons and grid menus are the HUD's.
    setBlobScriptRegistrar(BlobScriptRegistrar::Button, [](AngelScript::asIScriptEngine* e) {
        NativeKindScope hud(e, NativeKind::HudAndMenus);
        RegisterCButtonBindings(e);
    });
    setBlobScriptRegistrar(BlobScriptRegistrar::GridMenu, [](AngelScript::asIScriptEngine* e) {
        NativeKindScope hud(e, NativeKind::HudAndMenus);
        RegisterCGridMenuBindings(e);
    });
    setBlobScriptRegistrar(BlobScriptRegistrar::Brain, [](AngelScript::asIScriptEngine* e) { registerBrainScriptApi(e); });
    registerWithKind(engine, NativeKind::World, RegisterCBlobScriptInterface);
    registerWithKind(engine, NativeKind::SoundAndEffects, RegisterCParticleBindings);
    registerWithKind(engine, NativeKind::World, RegisterGameStateBindings);
    registerWithKind(engine, NativeKind::Drawing, RegisterDriverBindings);
    registerWithKind(engine, NativeKind::World, RegisterCRespawnBindings);

    engine->SetDefaultNamespace("Sound");
    engine->RegisterTypedef("Time", "double");
    engine->SetDefaultNamespace("");

    registerWithKind(engine, NativeKind::SoundAndEffects, RegisterSoundFilterBindings);
    registerWithKind(engine, NativeKind::SoundAndEffects, RegisterVoiceBindings);
    registerWithKind(engine, NativeKind::SoundAndEffects, RegisterSpeechBindings);
    registerWithKind(engine, NativeKind::SoundAndEffects, RegisterSoundBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterContextMenuBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterCHUDBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterHelpTextBindings);
    registerWithKind(engine, NativeKind::Network, RegisterCNetBindings);
    registerWithKind(engine, NativeKind::Security, registerSecurityScriptAPI);
    registerWithKind(engine, NativeKind::Drawing, RegisterCCameraBindings);
    registerWithKind(engine, NativeKind::World, registerWorldScriptApi);
    registerWithKind(engine, NativeKind::Language, RegisterRunFlagsEnum);
    if (typesRegistered(engine, {"Vec2f"}))
        engine->RegisterGlobalFunction("void AddPathSuccessor(const Vec2f &in tilepos)",
                                       asFUNCTION(AddPathSuccessor), asCALL_CDECL);
    registerWithKind(engine, NativeKind::HudAndMenus, registerWebScriptAPI);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterAPIServerBindings);
    registerGuardedFunction<PrincessSaved>(engine, NativeKind::Web, "void PrincessSaved(bool alive)");
    registerWithKind(engine, NativeKind::Drawing, RegisterImageDataBindings);
    registerWithKind(engine, NativeKind::Drawing, RegisterSMaterialBindings);
    registerWithKind(engine, NativeKind::Drawing, RegisterSMeshBindings);
    registerWithKind(engine, NativeKind::Drawing, RegisterRenderBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterHeadsPackBindings);
    registerWithKind(engine, NativeKind::HudAndMenus, RegisterImGuiBindings);
    // The natives of the kept types pass plain pointers: the engine counts
    // the handles they hand out and take.
    countKeptHandleCalls(engine);
}

void installGameScriptInterface()
{
    setScriptInterfaceRegistrar(&registerGameScriptInterface);
    installAi();
    installParticles();
    setScriptJitFactory(&makeJitCompiler);
    setScriptWorldHooks(&isWorldAlive, &reloadAllGameDataAndMap);
    setScriptRebuildHooks(&serverSendToAll, &relinkHighLevelPathMap);
}
