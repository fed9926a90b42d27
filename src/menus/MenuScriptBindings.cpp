/*
 * Makes the scripted server browser and the table of heads packs available to AngelScript. The
 * wrapper functions hand out pointers to the table's own records, and RegisterHeadsPackBindings
 * describes the record's layout to the engine so that scripts can read it directly.
 */
#include "menus/MenuScriptBindings.h"

#include <angelscript.h>

#include <cstddef>
#include <string>

#include "menus/ScriptedBrowser.h"
#include "rules/HeadsPacks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

void RegisterAPIServerBindings() { registerScriptedBrowser(); }

namespace {

// Scripts hold handles to the table's records, which live until the process
// exits; the properties are read-only, so a record never changes.
HeadsPack* packByIndex(int index) { return const_cast<HeadsPack*>(&headsPackByIndex(index)); }
HeadsPack* packByName(const std::string& name) { return const_cast<HeadsPack*>(&headsPackByName(name)); }
int packCount() { return headsPackCount(); }

} // namespace

void RegisterHeadsPackBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    // The declarations below name the script type string, so it must be registered before this
    // runs; without it nothing is registered here.
    if (!e || !e->GetTypeInfoByName("string"))
        return;
    const char* const type = "HeadsPack";
    // Size 0 and asOBJ_NOCOUNT fit records that scripts neither create nor release. The type comes
    // first, as the later declarations refer to it.
    e->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT);
    // The engine reads the fields in place at these offsets, so each declared type must match the
    // C++ field.
    e->RegisterObjectProperty(type, "const string name", int(offsetof(HeadsPack, name)));
    e->RegisterObjectProperty(type, "const string display_name", int(offsetof(HeadsPack, display_name)));
    e->RegisterObjectProperty(type, "const string filename", int(offsetof(HeadsPack, filename)));
    e->RegisterObjectProperty(type, "const int count", int(offsetof(HeadsPack, count)));
    e->RegisterGlobalFunction("HeadsPack@ getHeadsPackByIndex(int index)", asFUNCTION(packByIndex), asCALL_CDECL);
    e->RegisterGlobalFunction("HeadsPack@ getHeadsPackByName(const string &in name)", asFUNCTION(packByName),
                              asCALL_CDECL);
    e->RegisterGlobalFunction("int getHeadsPackCount()", asFUNCTION(packCount), asCALL_CDECL);
}
