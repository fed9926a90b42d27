// The game's script interface in its fixed order, registered into every
// script engine after the generic add-ons, and the compiler to machine code
// each engine gets.
#include "game/ScriptInterfaceRegistration.h"
#include "game/AiInstall.h"

#include <angelscript.h>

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

    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterMathsBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterVec2fBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterDistanceToLineFunctions(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterSColorBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterKeyCodeEnum(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterGUIDrawingBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Console);
        RegisterScriptPrintFunctions(engine);
    }
    registerGuardedFunction<rebuildScripts>(engine, NativeKind::MapAndRules, "void rebuild()");
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterVertexBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterNativeArrayBindings(engine);
    }

    // The three central types, members registered later by their owners.
    // Every handle counts: a player who left and a map that was replaced
    // stay readable while a script keeps them.
    registerKeptType<CPlayer>(engine, "CPlayer");
    // Blob handles are counted (the blob layer registers the behaviours).
    engine->RegisterObjectType("CBlob", 0, asOBJ_REF);
    registerKeptType<CMap>(engine, "CMap");

    setBitStreamBudget({takeStreamBytes, adjustStreamBytes});
    {
        NativeKindScope scope(engine, NativeKind::World);
        RegisterCBitStreamBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::GameData);
        RegisterConfigFileBindings(engine);
    }
    if (typesRegistered(engine, {"string"})) {
        NativeKindScope scope(engine, NativeKind::GameData);
        RegisterCFileMatcherBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::GameData);
        RegisterCFileImageBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterRandomBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterNoiseBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterRulesGraphicsFunctions(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::World);
        RegisterCRulesBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterCControlsBindings();
    }
    // The map's interface begins with the path finder's high-level map types.
    {
        NativeKindScope scope(engine, NativeKind::World);
        registerHighLevelMapScriptApi(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::World);
        RegisterCMapScriptInterface();
    }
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
    {
        NativeKindScope scope(engine, NativeKind::World);
        RegisterCBlobScriptInterface();
    }
    {
        NativeKindScope scope(engine, NativeKind::SoundAndEffects);
        RegisterCParticleBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::World);
        RegisterGameStateBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterDriverBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::World);
        RegisterCRespawnBindings();
    }

    engine->SetDefaultNamespace("Sound");
    engine->RegisterTypedef("Time", "double");
    engine->SetDefaultNamespace("");

    {
        NativeKindScope scope(engine, NativeKind::SoundAndEffects);
        RegisterSoundFilterBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::SoundAndEffects);
        RegisterVoiceBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::SoundAndEffects);
        RegisterSpeechBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::SoundAndEffects);
        RegisterSoundBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterContextMenuBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterCHUDBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterHelpTextBindings(engine);
    }
    {
        NativeKindScope scope(engine, NativeKind::Network);
        RegisterCNetBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Security);
        registerSecurityScriptAPI();
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterCCameraBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::World);
        registerWorldScriptApi();
    }
    {
        NativeKindScope scope(engine, NativeKind::Language);
        RegisterRunFlagsEnum();
    }
    if (typesRegistered(engine, {"Vec2f"}))
        engine->RegisterGlobalFunction("void AddPathSuccessor(const Vec2f &in tilepos)",
                                       asFUNCTION(AddPathSuccessor), asCALL_CDECL);
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        registerWebScriptAPI();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterAPIServerBindings();
    }
    registerGuardedFunction<PrincessSaved>(engine, NativeKind::Web, "void PrincessSaved(bool alive)");
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterImageDataBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterSMaterialBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterSMeshBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::Drawing);
        RegisterRenderBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterHeadsPackBindings();
    }
    {
        NativeKindScope scope(engine, NativeKind::HudAndMenus);
        RegisterImGuiBindings(engine);
    }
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
