// The controls' script interface: the type CControls (handles the engine
// owns), its methods and fields, the enum E_ACTIONKEYS, and the players'
// getControls. Key codes and action keys from scripts go through the same
// checks as every other caller: a code outside 0..596 is no key.
#include <angelscript.h>

#include <string>

#include "jit/KeptHandleTypes.h"
#include "effects/Controls.h"
#include "effects/EffectsScriptBindings.h"
#include "data/ScriptWriteFolder.h"
#include "rules/Player.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
bool isMenuOpened(CControls* c) { return c->isMenuOpened(); }
bool noKeysPressed(CControls* c) { return c->NoKeysPressed(); }
void clearKeys(CControls* c) { c->ClearKeys(); }
Vec2f mouseScreenPos(CControls* c) { return Vec2f(f32(c->mouseScreenPos.X), f32(c->mouseScreenPos.Y)); }
Vec2f mouseWorldPos(CControls* c) { return c->mouseWorldPos; }
Vec2f interpMouseScreenPos(CControls*)
{
    return controlsServices().interpMouseScreenPos ? controlsServices().interpMouseScreenPos() : Vec2f(0.0f, 0.0f);
}
bool keyPressed(s32 key, CControls* c) { return c->isKeyPressed(key); }
bool keyJustPressed(s32 key, CControls* c) { return c->isKeyJustPressed(key); }
bool keyJustReleased(s32 key, CControls* c) { return c->isKeyJustReleased(key); }
void setMousePosition(const Vec2f&, CControls*) {}
void setCameraLock(bool locked, CControls* c) { c->setCameraLock(locked); }
void setButtonsLock(bool locked, CControls* c) { c->setButtonsLock(locked); }
void unlockCameraAndButtons(CControls* c) { c->unlockCameraAndButtons(); }
bool buttonsLocked(CControls* c) { return c->isButtonsLocked(); }
bool cameraLocked(CControls* c) { return c->isCameraLocked(); }
bool actionKeyPressed(s32 ak, CControls* c) { return c->ActionKeyPressed(ak); }
bool actionKeyReleased(s32 ak, CControls* c) { return c->ActionKeyReleased(ak); }
// The result says whether a binding was made; scripts must not rely on it.
bool mapActionKey(s32 ak, s32 key, CControls* c)
{
    if (u32(ak) >= u32(AK_NUM))
        return false;
    // A joined server's scripts may change a binding for the game, never
    // the player's bindings file.
    if (scriptWritesConfined()) {
        c->MapActionKey(ak, key, false);
        return true;
    }
    c->MapActionKey(ak, key);
    return true;
}
std::string actionKeyKeyName(s32 ak, CControls* c) { return c->getActionKeyKeyName(ak); }
s32 actionKeyKey(s32 ak, CControls* c) { return c->getActionKeyKey(ak); }
std::string keyName(s32 key, CControls*) { return getKeyName(key); }
int controlsIndex(CControls* c) { return c->index; }
u32 lastKeyPressTime(CControls* c) { return c->lastKeyPressTime; }

CControls* playerControls(CPlayer* p) { return p->controls; }

// A field's offset measured on a real object: the controls are polymorphic,
// so the usual trick of a member of a made-up address is undefined (and
// trips the sanitizers' type checks).
template <typename T>
int fieldOffset(T CControls::*field)
{
    static const CControls probe;
    return int(reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe));
}

asIScriptEngine* engineNow()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->getEngine() : nullptr;
}
} // namespace

void RegisterCControlsBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    const char* T = "CControls";
    // A player's controls go with the player: handles count, so that
    // controls a script keeps stay readable after the player left.
    registerKeptType<CControls>(e, T);
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, asCALL_CDECL_OBJLAST); };
    auto p = [&](const char* decl, int offset) { e->RegisterObjectProperty(T, decl, offset); };
    const bool vec2f = e->GetTypeInfoByName("Vec2f") != nullptr;
    const bool strings = e->GetTypeInfoByName("string") != nullptr;
    m("bool isMenuOpened()", asFUNCTION(isMenuOpened));
    m("bool NoKeysPressed()", asFUNCTION(noKeysPressed));
    m("void ClearKeys()", asFUNCTION(clearKeys));
    if (vec2f) {
        m("Vec2f getMouseScreenPos()", asFUNCTION(mouseScreenPos));
        m("Vec2f getMouseWorldPos()", asFUNCTION(mouseWorldPos));
        m("Vec2f getInterpMouseScreenPos()", asFUNCTION(interpMouseScreenPos));
    }
    m("bool isKeyPressed( s32 keycode )", asFUNCTION(keyPressed));
    m("bool isKeyJustPressed( s32 keycode )", asFUNCTION(keyJustPressed));
    m("bool isKeyJustReleased( s32 keycode )", asFUNCTION(keyJustReleased));
    if (vec2f)
        m("void setMousePosition( Vec2f pos )", asFUNCTION(setMousePosition));
    m("void setCameraLock( bool locked )", asFUNCTION(setCameraLock));
    m("void setButtonsLock( bool locked )", asFUNCTION(setButtonsLock));
    m("void unlockCameraAndButtons()", asFUNCTION(unlockCameraAndButtons));
    m("bool isButtonsLocked()", asFUNCTION(buttonsLocked));
    m("bool isCameraLocked()", asFUNCTION(cameraLocked));
    e->RegisterEnum("E_ACTIONKEYS");
    const std::pair<const char*, int> actionKeys[] = {
        {"AK_MOVE_LEFT", AK_MOVE_LEFT}, {"AK_MOVE_RIGHT", AK_MOVE_RIGHT}, {"AK_MOVE_UP", AK_MOVE_UP},
        {"AK_MOVE_DOWN", AK_MOVE_DOWN}, {"AK_ACTION1", AK_ACTION1}, {"AK_ACTION2", AK_ACTION2},
        {"AK_ACTION3", AK_ACTION3}, {"AK_INVENTORY", AK_INVENTORY}, {"AK_USE", AK_USE}, {"AK_PICKUP", AK_PICKUP},
        {"AK_ZOOMIN", AK_ZOOMIN}, {"AK_ZOOMOUT", AK_ZOOMOUT}, {"AK_BUBBLES", AK_BUBBLES}, {"AK_TAUNTS", AK_TAUNTS},
        {"AK_EAT", AK_EAT}, {"AK_MAP", AK_MAP}, {"AK_MENU", AK_MENU}, {"AK_PARTY", AK_PARTY},
        {"AK_BUILD_MODIFIER", AK_BUILD_MODIFIER}, {"AK_PICKUP_MODIFIER", AK_PICKUP_MODIFIER}, {"AK_NUM", AK_NUM},
    };
    for (const auto& [name, value] : actionKeys)
        e->RegisterEnumValue("E_ACTIONKEYS", name, value);
    m("bool ActionKeyPressed( E_ACTIONKEYS action_key )", asFUNCTION(actionKeyPressed));
    m("bool ActionKeyReleased( E_ACTIONKEYS action_key )", asFUNCTION(actionKeyReleased));
    // The player's key bindings are his settings: a server's scripts change
    // them for the game only.
    setNativeKind(e,
                  e->RegisterObjectMethod(T, "bool MapActionKey( E_ACTIONKEYS action_key, s32 keycode )",
                                          asFUNCTION(mapActionKey), asCALL_CDECL_OBJLAST),
                  NativeKind::Settings);
    if (strings)
        m("string getActionKeyKeyName( E_ACTIONKEYS action_key )", asFUNCTION(actionKeyKeyName));
    m("s32 getActionKeyKey( E_ACTIONKEYS action_key )", asFUNCTION(actionKeyKey));
    if (strings)
        m("string getKeyName(s32 key)", asFUNCTION(keyName));
    m("int getIndex()", asFUNCTION(controlsIndex));
    m("u32 getLastKeyPressTime()", asFUNCTION(lastKeyPressTime));
    p("bool mousePressed1", fieldOffset(&CControls::mousePressed1));
    p("bool mousePressed2", fieldOffset(&CControls::mousePressed2));
    p("bool mouseScrollUp", fieldOffset(&CControls::mouseScrollUp));
    p("bool mouseScrollDown", fieldOffset(&CControls::mouseScrollDown));
    p("s32 lastKeyPressed", fieldOffset(&CControls::lastKeyPressed));
    p("bool externalControl", fieldOffset(&CControls::externalControl));
    p("u32 lastKeyPressTime", fieldOffset(&CControls::lastKeyPressTime));
    p("f32 hat1intensity", fieldOffset(&CControls::hat1intensity));
    p("f32 hat2intensity", fieldOffset(&CControls::hat2intensity));
    if (e->GetTypeInfoByName("CPlayer"))
        e->RegisterObjectMethod("CPlayer", "CControls@ getControls()", asFUNCTION(playerControls), asCALL_CDECL_OBJLAST);
}
