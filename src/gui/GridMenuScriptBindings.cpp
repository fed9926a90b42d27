// The grid menus' and grid buttons' script interface, and the help text's.
// CGridMenu and CGridButton handles are counted on the object: a handle a
// script keeps past the object's deferred deletion still reads its last
// values and never freed memory (a dropped menu takes no buttons and sends
// nothing). Grid menus are a client feature: in a process that hosts a
// server, or without a HUD, the calls that would open or find one answer
// null.
#include <angelscript.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "app/ProcessRole.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "blob/BlobHud.h"
#include "blob/BlobScriptHandles.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gui/Banner.h"
#include "gui/GridMenu.h"
#include "gui/GridMenuScriptBindings.h"
#include "gui/HelpText.h"
#include "gui/Hud.h"
#include "script/ScriptLibraryMemory.h"

using namespace AngelScript;

// The fields are registered at their offsets in these classes (data members
// of classes without virtual bases: fixed offsets on every compiler here).
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Positions, slot counts and frame sizes from scripts all become integers through this one helper,
// so they follow one conversion rule. Change it here and placement and slot sizes change together.
s32 whole(f32 v) { return guidraw::toPixel(v); }
core::vector2di wholeVec(Vec2f v) { return {whole(v.X), whole(v.Y)}; }

// Grid menus open only on a client with a HUD.
CHUD* clientHud() { return processHostsServer() ? nullptr : getHUD(); }

// Refused values from scripts, reported a bounded number of times.
void refuse(const char* line)
{
    // One count for the whole process, shared by every message, so a script that calls in a loop
    // cannot flood the console. It rises even while there is no console to print to.
    static int reported = 0;
    if (reported >= 20)
        return;
    ++reported;
    if (CConsole* console = getConsole())
        console->print(line, ConsoleColour::WARNING);
}

// The texture comes through the graphics of the menu's own HUD. A menu without a HUD, a HUD
// without graphics or an empty name gives null, which the callers pass on as a button without an
// icon instead of giving up.
irr::video::ITexture* loadTexture(CGridMenu* menu, const std::string& name)
{
    CGraphics* graphics = menu->hud ? menu->hud->graphics : nullptr;
    return graphics && !name.empty() ? graphics->LoadTexture(name.c_str(), 0) : nullptr;
}

// One empty stream shared by the forms without parameters. It can be shared because it is passed
// by const reference and a button copies the bits it needs.
const CBitStream kNoParameters;

// ---- Global functions ----
CGridMenu* createGridMenu(Vec2f pos, CBlob* owner, Vec2f slots, const std::string& name)
{
    CHUD* hud = clientHud();
    if (!hud)
        return nullptr;
    // A bounded number of open menus, each with its name counted.
    const size_t bytes = sizeof(CGridMenu) + name.size() + 1;
    // Both limits are asked before anything is built, the count first, so a refused menu leaves
    // nothing to undo. The bytes cover the object, the name and its terminator: a five-letter name
    // adds 6.
    if (!admitScriptCount(hud->menus.size(), CHUD::kMaxMenus, "a grid menu") ||
        !admitScriptMemory(bytes, "a grid menu"))
        return nullptr;
    const core::vector2di grid = wholeVec(slots);
    // Both ends are inclusive: 0 and 64 pass quietly, -1 or 65 in either direction is reported.
    // The report does not stop the call, and a menu is still made.
    if (grid.X < 0 || grid.Y < 0 || grid.X > 64 || grid.Y > 64)
        refuse("CreateGridMenu: slots beyond 0 to 64 are cut to that range");
    // The reference a new menu starts with belongs to the HUD's list. None is added here for the
    // script, because the function is registered with "@+" and the engine takes that one itself.
    auto* menu = new CGridMenu(hud, owner, grid, wholeVec(pos), name);
    // Must be the same number that was admitted above, or the budget and the menu's share would
    // disagree.
    menu->share.hold(bytes);
    return menu;
}
CGridMenu* gridMenuByName(const std::string& name)
{
    CHUD* hud = clientHud();
    if (!hud)
        return nullptr;
    // Names need not be unique: the first match in list order is returned. The comparison is
    // exact, including letter case.
    for (CGridMenu* menu : hud->menus)
        if (menu->name == name)
            return menu;
    return nullptr;
}
void setGridMenusSize(f32 size, f32 scale, int captionHeight) { SetGridMenusSize(size, scale, captionHeight); }

// ---- CGridMenu ----
void menuAddRef(CGridMenu* m) { m->addRef(); }
void menuRelease(CGridMenu* m) { m->release(); }
// Registered as a plain "CBlob@", without the plus, so the engine adds no reference on return as
// it does for the menu and button handles. That is why the pointer goes through handOut and not
// straight back.
CBlob* menuOwner(CGridMenu* m) { return handOut(m->getOwner()); }
std::string menuName(CGridMenu* m) { return m->name; }
int buttonsCount(CGridMenu* m) { return int(m->buttons.size()); }
CGridButton* buttonOfIndex(int index, CGridMenu* m)
{
    // An index is a place in the current list, not a lasting id: after a removal the same index
    // may name another button. Values outside the list, such as -1 or the count itself, give null.
    if (index < 0 || size_t(index) >= m->buttons.size())
        return nullptr;
    return m->buttons[size_t(index)];
}
// Uses PlaceButton and not addNewButton: a button that finds no room is left out of the list but
// is not queued for deletion, since the script passed in a button that already exists.
CGridButton* addExisting(CGridButton* button, CGridMenu* m) { return m->PlaceButton(button); }

// The frame-number forms: a frame of one cell, one slot.
CGridButton* addTexture(const std::string& texture, int frame, const std::string& caption, u8 cmd,
                        const CBitStream& params, CGridMenu* m)
{
    // Read at each call, so buttons added after SetGridMenusSize use the new cell size while
    // earlier ones keep the frame size they stored. With the default metrics a frame is 24 by 24
    // texture pixels.
    const s32 c = gridMetrics().cellSize;
    // This function takes a script id and shifts it here. The sum wraps at eight bits: 0 becomes
    // 19, which marks a button without a command, 237 becomes 0, which is never sent, and 241
    // becomes 4.
    return m->addButton(loadTexture(m, texture), frame, core::vector2di(c, c), caption, gridEngineCommand(cmd),
                        core::vector2di(1, 1), &params, true);
}
CGridButton* addTexture4(const std::string& t, int f, const std::string& caption, u8 cmd, CGridMenu* m)
{
    return addTexture(t, f, caption, cmd, kNoParameters, m);
}
// The script's "&in" stream is a copy that lives only for this call. The button keeps its own copy
// of the bits, so it does not depend on that stream afterwards.
CGridButton* addTexture5p(const std::string& t, int f, const std::string& caption, u8 cmd, CBitStream& p,
                          CGridMenu* m)
{
    return addTexture(t, f, caption, cmd, p, m);
}
// The slot size is accepted and not used by these forms.
CGridButton* addTexture5s(const std::string& t, int f, const std::string& caption, u8 cmd, Vec2f, CGridMenu* m)
{
    return addTexture(t, f, caption, cmd, kNoParameters, m);
}
CGridButton* addTexture6(const std::string& t, int f, const std::string& caption, u8 cmd, Vec2f, CBitStream& p,
                         CGridMenu* m)
{
    return addTexture(t, f, caption, cmd, p, m);
}
CGridButton* addTextureSized(const std::string& t, int f, Vec2f frameDimension, const std::string& caption, u8 cmd,
                             Vec2f slots, CBitStream& p, CGridMenu* m)
{
    // Unlike the other texture forms, the frame size and the slots both come from the script, so a
    // 48 by 24 frame can be one button across two cells.
    return m->addButton(loadTexture(m, t), f, wholeVec(frameDimension), caption, gridEngineCommand(cmd),
                        wholeVec(slots), &p, true);
}

// The icon-token forms: the token's texture, frame and frame size; without
// a slot size (or with a negative one) as many cells as the frame needs.
CGridButton* addIcon(const std::string& iconName, const std::string& caption, u8 engineCmd, const Vec2f* slotsDim,
                     const CBitStream& params, bool clickable, CGridMenu* m)
{
    // The command arrives here already as an engine id, unlike in addTexture, so callers shift
    // script ids first and pass kGridNoCommandForm as it is. An unknown token keeps these defaults
    // and still yields a button, only without an icon.
    irr::video::ITexture* texture = nullptr;
    s32 frame = 0;
    core::vector2di frameSize(0, 0);
    if (!iconName.empty())
        if (const BannerToken* token = bannertokens::find(iconName)) {
            // A token may exist without a texture. Its frame and frame size are still taken over,
            // but the slots are then not derived from them.
            texture = token->hasTexture ? bannertokens::textureOf(*token) : nullptr;
            frame = token->frame;
            frameSize = core::vector2di(token->frameWidth, token->frameHeight);
        }
    core::vector2di slots(1, 1);
    // A missing slot size becomes (-1, -1), so it takes the same path as a negative size given by
    // a script.
    const core::vector2di given = slotsDim ? wholeVec(*slotsDim) : core::vector2di(-1, -1);
    // Both numbers must be zero or more to count as given: (2, -1) is dropped as a whole, not used
    // in part.
    if (given.X >= 0 && given.Y >= 0) {
        slots = given;
    } else if (texture) {
        // Kept as a float so that the division below leaves a fraction for ceil to round up;
        // integer division would cut it off first.
        const f32 c = f32(gridMetrics().cellSize);
        // One pixel is taken off first, so a frame one pixel larger than a cell still fits it.
        // With cells of 24, widths 24 and 25 give 23/24 and 24/24, one cell; 26 gives 25/24, two
        // cells; 48 gives 47/24, also two.
        slots = core::vector2di(whole(std::ceil(f32(frameSize.X - 1) / c)), whole(std::ceil(f32(frameSize.Y - 1) / c)));
    }
    return m->addButton(texture, frame, frameSize, caption, engineCmd, slots, &params, clickable);
}
CGridButton* addIcon3(const std::string& icon, const std::string& caption, u8 cmd, CGridMenu* m)
{
    return addIcon(icon, caption, gridEngineCommand(cmd), nullptr, kNoParameters, true, m);
}
CGridButton* addIcon4p(const std::string& icon, const std::string& caption, u8 cmd, CBitStream& p, CGridMenu* m)
{
    return addIcon(icon, caption, gridEngineCommand(cmd), nullptr, p, true, m);
}
CGridButton* addIcon4s(const std::string& icon, const std::string& caption, u8 cmd, Vec2f s, CGridMenu* m)
{
    return addIcon(icon, caption, gridEngineCommand(cmd), &s, kNoParameters, true, m);
}
CGridButton* addIcon5(const std::string& icon, const std::string& caption, u8 cmd, Vec2f s, CBitStream& p,
                      CGridMenu* m)
{
    return addIcon(icon, caption, gridEngineCommand(cmd), &s, p, true, m);
}
CGridButton* addIconNoCommand(const std::string& icon, const std::string& caption, Vec2f s, CGridMenu* m)
{
    // The constant is already an engine id and must not be shifted. As it is 18 and not 19,
    // isEnabled still answers true for such a button; it is the clickable flag, false here, that
    // marks it as not for clicking.
    return addIcon(icon, caption, kGridNoCommandForm, &s, kNoParameters, false, m);
}
CGridButton* addTextNoCommand(const std::string& caption, Vec2f s, CGridMenu* m)
{
    // The empty icon name skips the token lookup, leaving a button with a caption only. Without a
    // texture to measure, a negative slot size ends as one cell.
    return addIcon("", caption, kGridNoCommandForm, &s, kNoParameters, false, m);
}
CGridButton* addText(const std::string& caption, u8 cmd, Vec2f s, CBitStream& p, CGridMenu* m)
{
    return addIcon("", caption, gridEngineCommand(cmd), &s, p, true, m);
}
CGridButton* addEmpty(CGridMenu* m)
{
    return m->addButton(nullptr, 0, core::vector2di(0, 0), "", kGridNoCommandForm, core::vector2di(1, 1), nullptr,
                        false);
}
CGridButton* addItem(CBlob* blob, u8 cmd, CBitStream& p, CGridMenu* m)
{
    if (!blob)
        return nullptr;
    return m->addItemButton(blob, gridEngineCommand(cmd), p, true);
}
CGridButton* addItemOwned(CBlob* blob, u8 cmd, CGridMenu* m)
{
    // The owner's id is part of the command built below, so a menu without an owner gets no button
    // from this form, while addItem works without one.
    CBlob* owner = m->getOwner();
    if (!blob || !owner)
        return nullptr;
    CBitStream params;
    // The order is part of the command's format: the item's id first, then the owner's, 16 bits
    // each. Whatever handles the command has to read them in that order.
    params.write_u16(blob->getNetworkID());
    params.write_u16(owner->getNetworkID());
    return m->addItemButton(blob, gridEngineCommand(cmd), params, true);
}
void fillUpRow(CGridMenu* m) { m->FillUpRow(); }
// A removed button is not queued for deletion, so the script can hand it back to AddButton;
// deleteButton also sends it to deferred deletion.
bool removeButton(CGridButton* b, CGridMenu* m) { return m->RemoveButton(b); }
bool deleteButton(CGridButton* b, CGridMenu* m) { return m->DeleteButton(b); }
Vec2f upperLeft(CGridMenu* m) { return Vec2f(f32(m->rect.UpperLeftCorner.X), f32(m->rect.UpperLeftCorner.Y)); }
Vec2f lowerRight(CGridMenu* m)
{
    // The lower edge includes the caption bar as last drawn: a grid ending at 300 with a bar of 32
    // answers 332. The right edge is the grid's own.
    const core::vector2di at = m->lowerRight();
    return Vec2f(f32(at.X), f32(at.Y));
}
void setDefaultCommand(u8 cmd, CBitStream& p, CGridMenu* m) { m->SetDefaultCommand(gridEngineCommand(cmd), p); }
void setCaptionEnabled(bool v, CGridMenu* m) { m->captionEnabled = v; }
void addKeyCommand(int key, u8 cmd, CBitStream& p, CGridMenu* m) { m->AddKeyCommand(key, gridEngineCommand(cmd), p); }

// ---- CGridButton ----
void buttonAddRef(CGridButton* b) { b->addRef(); }
void buttonRelease(CGridButton* b) { b->release(); }
void setHoverText(const std::string& v, CGridButton* b) { b->hoverText = v; }
void setSelected(int v, CGridButton* b) { b->selected = v; }
void setNumber(int v, CGridButton* b) { b->number = v; }
int getNumber(CGridButton* b) { return b->number; }
void setButtonEnabled(bool v, CGridButton* b) { b->enabled = v; }
// Not a plain read of what setButtonEnabled stored: a button whose command is 19 (script id 0)
// answers false even after being enabled.
bool isButtonEnabled(CGridButton* b) { return b->isEnabled(); }

// ---- Help text ----
void setHelpText(const std::string& text)
{
    CHelpText* box = getHelpTextBox();
    if (!box)
        return;
    const GuiDrawingHooks& hooks = guiDrawingHooks();
    // The translation hook is optional and works on the UTF-8 text, so it must run before the text
    // is widened.
    const core::stringw wide = fromUtf8(hooks.translate ? hooks.translate(text) : text);
    box->SetText(wide.c_str());
}

// Plain functions whose addresses go to setGridHandleCounting. They only add a reference, so each
// call needs a matching release, or the object's memory is never given back.
void countMenu(CGridMenu* m) { m->addRef(); }
void countButton(CGridButton* b) { b->addRef(); }

} // namespace

// Registers only what the engine can already parse. Vec2f, SColor, CBitStream and CBlob are looked
// up, so they must be registered before this call or the forms using them are left out without a
// message. The string type is not looked up and has to be there already.
void RegisterCGridMenuBindings(asIScriptEngine* e)
{
    if (!e)
        return;
    // Set before the early return below, so the counting functions are in place even when the
    // types are registered already.
    setGridHandleCounting(GridHandleCounting{&countMenu, &countButton});
    // Registering a type name twice is an error in AngelScript, so a repeated call stops here.
    if (e->GetTypeInfoByName("CGridMenu") || e->GetTypeInfoByName("CGridButton"))
        return;
    // A declaration that names an unknown type fails to register, and the engine then refuses to
    // build scripts. These flags guard the declarations further down against that.
    const bool vec2f = e->GetTypeInfoByName("Vec2f") != nullptr;
    const bool colour = e->GetTypeInfoByName("SColor") != nullptr;
    const bool stream = e->GetTypeInfoByName("CBitStream") != nullptr;
    const bool blob = e->GetTypeInfoByName("CBlob") != nullptr;
    // Without the enum the key is declared as int, which suits the same function because script
    // enums are passed as 32-bit integers.
    const char* keyType = e->GetTypeInfoByName("EKEY_CODE") ? "EKEY_CODE" : "int";

    const char* B = "CGridButton";
    // Comes before CGridMenu because the menu's declarations name this type. Neither type gets a
    // factory, so scripts cannot construct one and obtain handles only from the functions and
    // methods registered here.
    e->RegisterObjectType(B, 0, asOBJ_REF);
    e->RegisterObjectBehaviour(B, asBEHAVE_ADDREF, "void f()", asFUNCTION(buttonAddRef), asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour(B, asBEHAVE_RELEASE, "void f()", asFUNCTION(buttonRelease), asCALL_CDECL_OBJLAST);
    // The object is passed as the last argument under this calling convention, which is why every
    // wrapper above takes its menu or button last.
    auto b = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod(B, decl, f, asCALL_CDECL_OBJLAST); };
    // The fields in place (a counted handle keeps the object's memory).
    auto bf = [&](const char* decl, size_t offset) { e->RegisterObjectProperty(B, decl, int(offset)); };
    // Scripts read and write these fields directly in memory, with no setter in between. The
    // declared type must match the C++ member exactly; a changed member type needs its declaration
    // changed too.
    bf("bool deleteAfterClick", offsetof(CGridButton, deleteAfterClick));
    bf("string hoverText", offsetof(CGridButton, hoverText));
    bf("bool selectOnClick", offsetof(CGridButton, selectOnClick));
    bf("bool selectOneOnClick", offsetof(CGridButton, selectOneOnClick));
    bf("bool clickable", offsetof(CGridButton, clickable));
    if (colour)
        bf("SColor captionColor", offsetof(CGridButton, captionColor));
    bf("string shortcut", offsetof(CGridButton, shortcut));
    b("void SetHoverText( const string &in )", asFUNCTION(setHoverText));
    b("void SetSelected( int selType )", asFUNCTION(setSelected));
    b("void SetNumber( int )", asFUNCTION(setNumber));
    b("int getNumber()", asFUNCTION(getNumber));
    b("void SetEnabled( bool )", asFUNCTION(setButtonEnabled));
    b("bool isEnabled()", asFUNCTION(isButtonEnabled));

    const char* M = "CGridMenu";
    e->RegisterObjectType(M, 0, asOBJ_REF);
    e->RegisterObjectBehaviour(M, asBEHAVE_ADDREF, "void f()", asFUNCTION(menuAddRef), asCALL_CDECL_OBJLAST);
    e->RegisterObjectBehaviour(M, asBEHAVE_RELEASE, "void f()", asFUNCTION(menuRelease), asCALL_CDECL_OBJLAST);
    auto m = [&](const std::string& decl, const asSFuncPtr& f) {
        e->RegisterObjectMethod(M, decl.c_str(), f, asCALL_CDECL_OBJLAST);
    };
    // Also direct access: a script that sets kill stops the menu's drawing without any call into
    // it.
    e->RegisterObjectProperty(M, "bool deleteAfterClick", int(offsetof(CGridMenu, deleteAfterClick)));
    e->RegisterObjectProperty(M, "bool modal", int(offsetof(CGridMenu, modal)));
    e->RegisterObjectProperty(M, "bool kill", int(offsetof(CGridMenu, kill)));
    if (blob)
        m("CBlob@ getOwner()", asFUNCTION(menuOwner));
    m("string getName()", asFUNCTION(menuName));
    m("int getButtonsCount()", asFUNCTION(buttonsCount));
    // With "@+" the engine adds the reference for a returned handle and releases those passed as
    // arguments. The wrappers therefore work with borrowed pointers and must neither add nor
    // release references themselves.
    m("CGridButton@+ getButtonOfIndex( int index )", asFUNCTION(buttonOfIndex));
    m("CGridButton@+ AddButton( CGridButton@+ button )", asFUNCTION(addExisting));
    // Script overloads are told apart by their parameter lists, while each C++ wrapper has its own
    // name so that asFUNCTION can take its address without a cast.
    m("CGridButton@+ AddButton( const string &in iconTexture, int iconFrame, const string &in caption, u8 cmdID )",
      asFUNCTION(addTexture4));
    m("CGridButton@+ AddButton( const string &in iconName, const string &in caption, u8 cmdID )",
      asFUNCTION(addIcon3));
    m("CGridButton@+ AddEmptyButton()", asFUNCTION(addEmpty));
    m("void FillUpRow()", asFUNCTION(fillUpRow));
    m("bool RemoveButton( CGridButton@+ button )", asFUNCTION(removeButton));
    m("bool DeleteButton( CGridButton@+ button )", asFUNCTION(deleteButton));
    m("void SetCaptionEnabled( bool enabled )", asFUNCTION(setCaptionEnabled));
    if (stream) {
        m("CGridButton@+ AddButton( const string &in iconTexture, int iconFrame, const string &in caption, u8 cmdID, "
          "CBitStream &in params )",
          asFUNCTION(addTexture5p));
        m("CGridButton@+ AddButton( const string &in iconName, const string &in caption, u8 cmdID, CBitStream &in "
          "params )",
          asFUNCTION(addIcon4p));
        m("void SetDefaultCommand( u8 cmd, CBitStream &in parameters )", asFUNCTION(setDefaultCommand));
        m(std::string("void AddKeyCommand( ") + keyType + " key, u8 cmdID, CBitStream &in parameters )",
          asFUNCTION(addKeyCommand));
    }
    if (vec2f) {
        m("CGridButton@+ AddButton( const string &in iconTexture, int iconFrame, const string &in caption, u8 cmdID, "
          "Vec2f slotsDim )",
          asFUNCTION(addTexture5s));
        m("CGridButton@+ AddButton( const string &in iconName, const string &in caption, u8 cmdID, Vec2f slotsDim )",
          asFUNCTION(addIcon4s));
        // No command id here: the slot size directly after the caption is what selects the form
        // that cannot be clicked.
        m("CGridButton@+ AddButton( const string &in iconName, const string &in caption, Vec2f slotsDim )",
          asFUNCTION(addIconNoCommand));
        m("CGridButton@+ AddTextButton( const string &in caption, Vec2f slotsDim )", asFUNCTION(addTextNoCommand));
        m("Vec2f getUpperLeftPosition()", asFUNCTION(upperLeft));
        m("Vec2f getLowerRightPosition()", asFUNCTION(lowerRight));
    }
    if (vec2f && stream) {
        m("CGridButton@+ AddButton( const string &in iconTexture, int iconFrame, const string &in caption, u8 cmdID, "
          "Vec2f slotsDim, CBitStream &in params )",
          asFUNCTION(addTexture6));
        m("CGridButton@+ AddButton( const string &in iconTexture, int iconFrame, Vec2f frameDimension, const string "
          "&in caption, u8 cmdID, Vec2f slotsDim, CBitStream &in params )",
          asFUNCTION(addTextureSized));
        m("CGridButton@+ AddButton( const string &in iconName, const string &in caption, u8 cmdID, Vec2f slotsDim, "
          "CBitStream &in params )",
          asFUNCTION(addIcon5));
        m("CGridButton@+ AddTextButton( const string &in caption, u8 cmdID, Vec2f slotsDim, CBitStream &in params )",
          asFUNCTION(addText));
    }
    if (blob && stream)
        m("CGridButton@+ AddItemButton( CBlob@+ blob, u8 cmdID, CBitStream &in params )", asFUNCTION(addItem));
    if (blob)
        m("CGridButton@+ AddItemButton( CBlob@+ blob, u8 cmdID )", asFUNCTION(addItemOwned));

    // Global functions have no object argument, hence the plain calling convention. Without Vec2f
    // or CBlob scripts cannot open a menu but can still look one up by name.
    if (vec2f && blob)
        e->RegisterGlobalFunction("CGridMenu@+ CreateGridMenu(Vec2f pos2d, CBlob@+ blob, Vec2f slots, const string &in)",
                                  asFUNCTION(createGridMenu), asCALL_CDECL);
    e->RegisterGlobalFunction("CGridMenu@+ getGridMenuByName(const string &in name)", asFUNCTION(gridMenuByName),
                              asCALL_CDECL);
    e->RegisterGlobalFunction("void SetGridMenusSize(const f32 size, const f32 scale, const int captionheight)",
                              asFUNCTION(setGridMenusSize), asCALL_CDECL);
}

void RegisterHelpTextBindings(asIScriptEngine* e)
{
    // The lookup uses the same declaration as the registration below, which makes a second call
    // harmless. Keep the two texts equal when changing either.
    if (!e || e->GetGlobalFunctionByDecl("void setHelpText(string text)"))
        return;
    e->RegisterGlobalFunction("void setHelpText(string text)", asFUNCTION(setHelpText), asCALL_CDECL);
}
