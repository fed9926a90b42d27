/*
 * Lets AngelScript code build and close context menus, and runs script functions when items are
 * activated. The registered functions turn a counted handle into its live menu, then pass the work
 * to CContextMenu's builders or to the menu host. An item that runs a script carries a functor
 * holding a file name and a function name or declaration, so the script is looked up at
 * activation, not when the item is added. Registration needs a script manager with an engine that
 * already knows the string and CBitStream types.
 */
#include "gui/ContextMenuScript.h"

#include <angelscript.h>

#include "app/TextUtils.h"
#include "console/Console.h"
#include "gui/ContextMenuHost.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

// Gives 2 when either string is empty, before any script is looked up, 0 when the function ran,
// and 1 when there is no manager or the run failed.
s32 CScriptFunctor::call()
{
    if (fileName.empty() || declaration.empty())
        return 2;
    CScriptManager* manager = getScriptManager();
    if (manager && manager->RunScriptFunction(fileName, declaration, true))
        return 0;
    if (CConsole* console = getConsole())
        console->printfDefault("Script functor failed! %s in %s", declaration.c_str(), fileName.c_str());
    return 1;
}

// Keeps a private copy of the stream as a 32-bit bit count followed by the bits themselves, so a
// 12-bit source is stored as 44 bits. Copying starts at bit 0, wherever the source's read position
// stands. A null source leaves params empty, without even a count.
CScriptStreamFunctor::CScriptStreamFunctor(std::string fileName_, std::string functionName_, const CBitStream* source)
    : fileName(std::move(fileName_)), functionName(std::move(functionName_))
{
    if (!source)
        return;
    const u32 bits = source->getBitsUsed();
    params.write_u32(bits);
    if (bits > 0)
        params.writeBitStream(source, 0, s32(bits));
}

s32 CScriptStreamFunctor::call()
{
    // With no file or function named there is nothing to run, and this counts as done (0), unlike
    // the 2 of CScriptFunctor.
    if (fileName.empty() || functionName.empty())
        return 0;
    CConsole* console = getConsole();
    CScriptManager* manager = getScriptManager();
    CScriptFile* file = manager ? manager->FindOrCreateScript(fileName) : nullptr;
    if (!file) {
        if (console)
            console->printfDefault("Script stream functor failed to create script %s", fileName.c_str());
        return 1;
    }
    // Reading moves the position in params, so it is rewound here for an item activated more than
    // once.
    params.ResetBitIndex();
    auto extractFailed = [&] {
        if (console)
            console->printfDefault("Script stream functor failed to extract bitstream for %s", fileName.c_str());
        return 1;
    };
    // The count itself takes four bytes; with fewer there is nothing to read it from.
    if (params.getBytesUsed() < 4)
        return extractFailed();
    const u32 n = params.read_u32();
    CBitStream* copy = CBitStream::Factory();
    if (n > 0) {
        const u32 at = params.getBitIndex();
        // The position is compared first because the subtraction is unsigned and would wrap. With
        // 44 bits used, the position at 32 and n = 12, exactly 12 bits remain and the copy goes
        // ahead.
        if (params.getBitsUsed() < at || params.getBitsUsed() - at < n) {
            copy->Release();
            return extractFailed();
        }
        copy->writeBitStream(&params, s32(at), s32(n));
        params.SetBitIndex(at + n);
    }
    // Writing left the position at the end; the script must start reading at the first bit.
    copy->ResetBitIndex();
    const std::string declaration = "void " + functionName + "(CBitStream@ params)";
    const bool ok = file->CallByDeclArgs(declaration.c_str(), 1, static_cast<void*>(copy));
    // Gives back the reference from Factory before ok is tested, so success and failure both
    // release it.
    copy->Release();
    if (!ok) {
        if (console)
            console->printfDefault("Script stream functor failed to find or execute %s in %s", declaration.c_str(),
                                   fileName.c_str());
        return 1;
    }
    return 0;
}

namespace {

// Handles passed in: the function owns one reference and gives it back.
struct HandleArg
{
    // Takes over the caller's reference without an AddRef; the destructor's Release balances it on
    // every return path.
    explicit HandleArg(ContextMenuHandle* h) : handle(h) {}
    ~HandleArg()
    {
        if (handle)
            handle->Release();
    }
    // A copy would release the same reference twice.
    HandleArg(const HandleArg&) = delete;
    HandleArg& operator=(const HandleArg&) = delete;
    // The live menu, or null (a null handle, or a menu closed since).
    CContextMenu* menu() const { return handle ? handle->menu : nullptr; }
    ContextMenuHandle* handle;
};

// A returned handle carries the reference the script receives.
ContextMenuHandle* toScript(CContextMenu* menu)
{
    if (!menu)
        return nullptr;
    // The menu keeps one reference for itself, so on first use the count goes from 1 to 2 with the
    // AddRef below.
    ContextMenuHandle* h = menu->scriptHandle();
    h->AddRef();
    return h;
}

ContextMenuHandle* getMainMenu() { return toScript(currentContextMenu()); }

void closeAllMenus() { closeContextMenu(); }

ContextMenuHandle* addContextMenu(ContextMenuHandle* parentHandle, const std::string& label)
{
    HandleArg parent(parentHandle);
    CContextMenu* menu = parent.menu();
    if (!menu)
        return nullptr;
    const core::stringw text = fromUtf8(label);
    // The item has no action of its own; it serves to own the submenu whose handle is returned.
    CContextMenuItem* item = CContextMenu::AddItem(menu, text.c_str(), nullptr, 0);
    return toScript(CContextMenu::CreateSubmenu(menu, item));
}

void addContextItem(ContextMenuHandle* handle, const std::string& label, const std::string& filename,
                    const std::string& functionsig)
{
    HandleArg menu(handle);
    // Tested before the functor is allocated, since a null menu yields no item to own it.
    if (!menu.menu())
        return;
    const core::stringw text = fromUtf8(label);
    CContextMenu::AddItem(menu.menu(), text.c_str(), new CScriptFunctor(filename, functionsig), 0);
}

void addContextItemWithParams(ContextMenuHandle* handle, const std::string& label, const std::string& filename,
                              const std::string& functionsig, CBitStream* params)
{
    HandleArg menu(handle);
    if (menu.menu()) {
        const core::stringw text = fromUtf8(label);
        CContextMenu::AddItem(menu.menu(), text.c_str(), new CScriptStreamFunctor(filename, functionsig, params), 0);
    }
    // This handle has no HandleArg, so its reference is released by hand, whether or not the menu
    // is alive. It comes after the functor has copied the bits.
    if (params)
        params->Release();
}

void addSeparator(ContextMenuHandle* handle)
{
    HandleArg menu(handle);
    // Needs no null test here, because AddSeparator ignores a null menu.
    CContextMenu::AddSeparator(menu.menu());
}

void addInfoBox(ContextMenuHandle* handle, const std::string& label, const std::string& info)
{
    HandleArg menu(handle);
    if (!menu.menu())
        return;
    const core::stringw text = fromUtf8(label), infoText = fromUtf8(info);
    CContextMenu::AddItemOfKind(menu.menu(), text.c_str(), kItemInfoBox, infoText.c_str());
}

} // namespace

void registerContextMenuScriptApi()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    const char* T = "CContextMenu";
    // The type comes first because the declarations below name it. It has no factory, so scripts
    // get menus only from the functions here.
    engine->RegisterObjectType(T, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(T, asBEHAVE_ADDREF, "void f()", asMETHOD(ContextMenuHandle, AddRef),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour(T, asBEHAVE_RELEASE, "void f()", asMETHOD(ContextMenuHandle, Release),
                                    asCALL_THISCALL);
    engine->SetDefaultNamespace("Menu");
    engine->RegisterGlobalFunction("CContextMenu@ getMainMenu()", asFUNCTION(getMainMenu), asCALL_CDECL);
    engine->RegisterGlobalFunction("void CloseAllMenus()", asFUNCTION(closeAllMenus), asCALL_CDECL);
    engine->RegisterGlobalFunction("CContextMenu@ addContextMenu(CContextMenu@ parent, const string &in label)",
                                   asFUNCTION(addContextMenu), asCALL_CDECL);
    engine->RegisterGlobalFunction("void addContextItem(CContextMenu@ menu, const string &in label, const string "
                                   "&in filename, const string &in functionsig)",
                                   asFUNCTION(addContextItem), asCALL_CDECL);
    engine->RegisterGlobalFunction(
        "void addContextItemWithParams(CContextMenu@ menu, const string &in label, const string &in filename, const "
        "string &in functionsig, CBitStream@ params)",
        asFUNCTION(addContextItemWithParams), asCALL_CDECL);
    engine->RegisterGlobalFunction("void addSeparator(CContextMenu@ menu)", asFUNCTION(addSeparator), asCALL_CDECL);
    engine->RegisterGlobalFunction("void addInfoBox(CContextMenu@ menu, const string &in label, const string &in "
                                   "info)",
                                   asFUNCTION(addInfoBox), asCALL_CDECL);
    // Restores the default namespace, which is engine-wide state; otherwise later registrations
    // would land in Menu.
    engine->SetDefaultNamespace("");
}
