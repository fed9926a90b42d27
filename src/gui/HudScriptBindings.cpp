// The HUD's and the interaction buttons' script interface. CHUD is a handle
// type the engine owns (scripts receive the one HUD from getHUD); CButton
// handles are counted on the button, so a handle kept past the button's
// removal still reads the button's last values and never freed memory.
#include <angelscript.h>

#include <cstddef>
#include <string>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "gui/BannerScriptBindings.h"
#include "gui/GuiScriptBindings.h"
#include "gui/Hud.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

// The fields are registered at their offsets in these classes (data members
// of classes without virtual bases: fixed offsets on every compiler here).
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {
// Looked up afresh on every call rather than kept; null when there is no script manager, so
// callers must test the result before registering.
asIScriptEngine* engineNow()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->getEngine() : nullptr;
}

// ---- CButton ----
void buttonAddRef(CButton* b) { b->addRef(); }
// May free the button: once the last reference is gone, the pointer must not be used again.
void buttonRelease(CButton* b) { b->release(); }
CBlob* buttonOwner(CButton* b) { return handOut(b->getOwner()); }
// The object comes last in these wrappers because they are registered with asCALL_CDECL_OBJLAST.
// asFUNCTION erases the signature, so the compiler will not notice a wrapper whose parameters
// differ from its script declaration.
void setEnabled(bool v, CButton* b) { b->enabled = v; }
bool getEnabled(CButton* b) { return b->enabled; }

// ---- CHUD ----
void setDefaultCursor(CHUD* h) { h->SetDefaultCursor(); }
void setCursorImageSized(const std::string& name, Vec2f size, CHUD* h) { h->SetCursorImage(name, size); }
void setCursorImage(const std::string& name, CHUD* h) { h->SetCursorImage(name); }
void setCursorFrame(int frame, CHUD* h) { h->cursorFrame = frame; }
int getCursorFrame(CHUD* h) { return h->cursorFrame; }
void setCursorColor(SColor c, CHUD* h) { h->cursorColor = c; }
void hideCursor(CHUD* h) { h->cursorShown = false; }
void showCursor(CHUD* h) { h->cursorShown = true; }
bool hasCursor(CHUD* h) { return h->cursorShown; }
void setCursorOffset(Vec2f offset, CHUD* h) { h->SetCursorOffset(offset); }
bool hasMenus(CHUD* h) { return !h->menus.empty(); }
// Open menus count as buttons here: with one menu open and no interaction button, this is true.
// hasMenus looks at the menus alone.
bool hasButtons(CHUD* h) { return !h->menus.empty() || !h->buttons.empty(); }
void clearMenus(CHUD* h) { h->ClearMenus(false); }
void clearMenusKill(bool killmodal, CHUD* h) { h->ClearMenus(killmodal); }
// The script engine releases a returned handle when the script is done with it, so a reference is
// added first. Without it that release would use up the reference the HUD's list holds. No match
// gives the script a null handle.
CButton* buttonWithCommand(u8 cmd, CHUD* h)
{
    CButton* b = h->getButtonWithCommandID(cmd);
    if (b)
        b->addRef();
    return b;
}
// No reference is added, since CHUD is registered without counting. Scripts get a null handle when
// there is no HUD.
CHUD* scriptGetHUD() { return getHUD(); }
} // namespace

// Does its work once per engine: a second call finds the type and returns. Types missing on the
// first call therefore cost their members for good, so Vec2f, SColor and CBlob have to be
// registered before it runs.
void RegisterCButtonBindings(asIScriptEngine* e)
{
    if (!e || e->GetTypeInfoByName("CButton"))
        return;
    const char* T = "CButton";
    // A counted reference type needs both behaviours below. No factory is registered, so scripts
    // cannot construct a button, only receive handles to one.
    e->RegisterObjectType(T, 0, asOBJ_REF);
    e->RegisterObjectBehaviour(T, asBEHAVE_ADDREF, "void f()", asFUNCTION(buttonAddRef), asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour(T, asBEHAVE_RELEASE, "void f()", asFUNCTION(buttonRelease), asCALL_CDECL_OBJLAST);
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, asCALL_CDECL_OBJLAST); };
    // The fields in place (a counted handle keeps the button's memory).
    auto field = [&](const char* decl, size_t offset) { e->RegisterObjectProperty(T, decl, int(offset)); };
    // A declaration naming a type the engine does not know fails to register, hence the test
    // before each member that uses one.
    if (e->GetTypeInfoByName("Vec2f"))
        field("Vec2f offset", offsetof(CButton, offset));
    if (e->GetTypeInfoByName("SColor"))
        field("SColor color", offsetof(CButton, color));
    field("bool kill", offsetof(CButton, kill));
    field("bool hovered", offsetof(CButton, hovered));
    field("bool deleteAfterClick", offsetof(CButton, deleteAfterClick));
    field("f32 radius", offsetof(CButton, radius));
    field("f32 enableRadius", offsetof(CButton, enableRadius));
    if (e->GetTypeInfoByName("CBlob"))
        m("CBlob@ getOwner()", asFUNCTION(buttonOwner));
    // Reaches the enabled flag only; clickEnabled is a separate field and is not exposed to
    // scripts.
    m("void SetEnabled(bool enabled)", asFUNCTION(setEnabled));
    m("bool getEnabled()", asFUNCTION(getEnabled));
}

void RegisterCHUDBindings()
{
    asIScriptEngine* e = engineNow();
    if (!e)
        return;
    const char* T = "CHUD";
    // The type may already be there, for instance because an earlier declaration needed the name;
    // its members are still added below. Only the type is guarded, so this should run once per
    // engine.
    if (!e->GetTypeInfoByName(T))
        e->RegisterObjectType(T, 0, asOBJ_REF | asOBJ_NOCOUNT);
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(T, decl, f, asCALL_CDECL_OBJLAST); };
    const bool vec2f = e->GetTypeInfoByName("Vec2f") != nullptr;
    const bool colour = e->GetTypeInfoByName("SColor") != nullptr;
    // The offsets count from the CHUD pointer itself. CHUD has several bases, so a handle must
    // carry a CHUD*, as getHUD returns, and not a pointer to one of the bases.
    e->RegisterObjectProperty(T, "bool scrollOut", int(offsetof(CHUD, scrollOut)));
    e->RegisterObjectProperty(T, "bool disableButtonsForATick", int(offsetof(CHUD, disableButtonsForATick)));
    e->RegisterObjectProperty(T, "int menuState", int(offsetof(CHUD, menuState)));
    m("void SetDefaultCursor()", asFUNCTION(setDefaultCursor));
    if (vec2f)
        m("void SetCursorImage(const string &in textureFilename, Vec2f frameDimension)",
          asFUNCTION(setCursorImageSized));
    m("void SetCursorImage(const string &in textureFilename)", asFUNCTION(setCursorImage));
    m("void SetCursorFrame( int frame )", asFUNCTION(setCursorFrame));
    m("int getCursorFrame()", asFUNCTION(getCursorFrame));
    if (colour)
        m("void SetCursorColor( SColor color )", asFUNCTION(setCursorColor));
    m("void HideCursor()", asFUNCTION(hideCursor));
    m("void ShowCursor()", asFUNCTION(showCursor));
    m("bool hasCursor()", asFUNCTION(hasCursor));
    if (vec2f)
        m("void SetCursorOffset( Vec2f offset )", asFUNCTION(setCursorOffset));
    m("bool hasMenus()", asFUNCTION(hasMenus));
    m("bool hasButtons()", asFUNCTION(hasButtons));
    m("void ClearMenus()", asFUNCTION(clearMenus));
    m("void ClearMenus(bool killmodal)", asFUNCTION(clearMenusKill));
    // The next declaration names CButton, so the type must exist by then; usually the blob's
    // interface has registered it.
    if (!e->GetTypeInfoByName("CButton"))
        RegisterCButtonBindings(e);
    m("CButton@ getButtonWithCommandID(u8 cmd)", asFUNCTION(buttonWithCommand));
    e->RegisterGlobalFunction("CHUD@ getHUD()", asFUNCTION(scriptGetHUD), asCALL_CDECL);
    // The banners' icon and colour tokens (their script functions come with the HUD's).
    RegisterBannerTokenBindings();
}
