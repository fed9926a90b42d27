/*
 * Exposes the security object and its levels to AngelScript: registerSecurityScriptAPI registers
 * the CSecurity and CSeclev types, their methods and two global LoadSeclevs functions. Script
 * calls land in the small free functions here, which convert arguments where needed (minutes to
 * ticks, names cut at a NUL) and forward to the native object. Methods go in either directly or
 * through guarded, which ties them to the security kind so that received scripts can be refused.
 * The engine must already know the string and CPlayer types, because the declarations name them.
 */
#include "security/SecurityScriptBindings.h"

#include <angelscript.h>

#include <string>

#include "jit/KeptHandleTypes.h"
#include "app/GameSettings.h"
#include "rules/Player.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/ReceivedScriptRules.h"
#include "security/Seclev.h"
#include "security/Security.h"

using namespace AngelScript;

namespace {
// With this convention AngelScript passes the object a method is called on as the last C++
// argument. That is why the method wrappers below end in a CSecurity or CSeclev pointer that their
// script declarations do not mention.
#define OBJLAST asCALL_CDECL_OBJLAST

// Ticks per second for turning minutes into ticks. Without settings, or with a rate of zero or
// below, it falls back to 30, so a duration can't collapse to zero or change sign through a bad
// rate. At that fallback one minute is 60 * 30 = 1800 ticks.
s64 securityTickRate()
{
    // Settings are looked up on each call, so a changed rate applies to the next ban, mute or
    // hidden name.
    CGameSettings* settings = getGameSettings();
    return settings && settings->gameTicksPerSecond > 0 ? settings->gameTicksPerSecond : 30;
}

// The script's minutes as ticks: negative is permanent, the rest is clamped.
s32 scriptMinutes(s32 minutes) { return minutesToTicks(minutes, securityTickRate()); }

// Up to the first NUL byte, as the native operations take names.
std::string upToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// The security files and levels are the player's on a joined client: the
// security kind refuses its server's scripts every call that reads, writes
// or changes them (the guards below, data/ReceivedScriptRules.h); the checks
// and the game's own list entries are the table's named calls.
void reloadSecurity(CSecurity* s) { s->reloadSecurity(); }
void saveSecurity(CSecurity* s) { s->saveSecurity(); }
void saveWhitelist(CSecurity* s) { s->saveWhitelist(); }
void saveBlacklist(CSecurity* s) { s->saveBlacklist(); }
void saveIgnorelist(CSecurity* s) { s->saveIgnorelist(); }
void saveHideNamelist(CSecurity* s) { s->saveHideNamelist(); }
void saveSeclevs(CSecurity* s) { s->saveSeclevs(); }
void printSeclevs(CSecurity* s) { s->printSeclevs(); }
void printPlayerSeclevs(CSecurity* s) { s->printPlayerSeclevs(); }
void printBans(CSecurity* s) { s->printBans(); }
void printIgnores(CSecurity* s) { s->printIgnores(); }
int getSeclevsSize(CSecurity* s) { return s->getSeclevsSize(); }
void emptySeclevs(CSecurity* s) { s->emptySeclevs(); }
// Script overloads get separate C++ names here, such as sendSeclevsAll and sendSeclevsOne. Both
// asFUNCTION and the template argument of guarded need a name that means exactly one function, and
// an overloaded one would not compile.
void sendSeclevsAll(CSecurity* s) { s->sendSeclevs(); }
void sendSeclevsOne(CPlayer* p, CSecurity* s) { s->sendSeclevs(p); }
CSeclev* getSeclevById(int id, CSecurity* s) { return s->getSeclev(id); }
CSeclev* getSeclevByName(const std::string& name, CSecurity* s) { return s->getSeclev(name); }
// Arguments come in the script's order, player then level, and the object moves from last place to
// the front of the call. Swapping parameters here without changing the declaration string would
// still compile but hand over the wrong pointers.
void setPlayerSeclev(CPlayer* p, CSeclev* l, CSecurity* s) { s->setPlayerSeclev(p, l); }
CSeclev* getPlayerSeclev(CPlayer* p, CSecurity* s) { return s->getPlayerSeclev(p); }
CSeclev* updatePlayerSeclev(CPlayer* p, CSecurity* s) { return s->updatePlayerSeclev(p); }
// The three-handle form names who assigns and who receives, while assign2 passes only the
// receiving player and the level.
bool assign3(CPlayer* a, CPlayer* b, CSeclev* l, CSecurity* s) { return s->assignSeclev(a, b, l); }
bool assign2(CPlayer* p, CSeclev* l, CSecurity* s) { return s->assignSeclev(p, l); }
// Scripts know this as checkAccess_Command, though it forwards to checkAccess_CommandLine. The
// last argument is fixed to false and scripts have no way to set it.
bool checkCommand(CPlayer* p, const std::string& c, CSecurity* s) { return s->checkAccess_CommandLine(p, c, false); }
bool checkFeature(CPlayer* p, const std::string& f, CSecurity* s) { return s->checkAccess_Feature(p, f); }
bool checkAssign(CPlayer* a, CPlayer* b, CSeclev* l, CSecurity* s) { return s->checkAccess_Assign(a, b, l); }
bool getWhitelistActive(CSecurity* s) { return s->getWhitelistActive(); }
// All four ban wrappers pass the same fixed third argument, which the script declarations do not
// offer. Keep the four in step when changing it.
void banPlayer2(CPlayer* p, s32 minutes, CSecurity* s) { s->banPlayer(p, scriptMinutes(minutes), 7, ""); }
void banPlayer3(CPlayer* p, s32 minutes, const std::string& reason, CSecurity* s)
{
    s->banPlayer(p, scriptMinutes(minutes), 7, reason);
}
// Only the name is cut at a NUL: "ann", a NUL and "x" bans "ann". A reason, where given, is passed
// on whole.
void banName2(const std::string& name, s32 minutes, CSecurity* s)
{
    s->banUsername(upToNul(name), scriptMinutes(minutes), 7, "");
}
void banName3(const std::string& name, s32 minutes, const std::string& reason, CSecurity* s)
{
    s->banUsername(upToNul(name), scriptMinutes(minutes), 7, reason);
}
bool unBanIndex(int index, CSecurity* s) { return s->unBan(index); }
bool unBanName(const std::string& name, CSecurity* s) { return s->unBan(name); }
// The mute and hidden-name methods take minutes as their declarations say.
void ignorePlayer(CPlayer* p, int minutes, CSecurity* s) { s->ignore(p, scriptMinutes(minutes)); }
// Minutes go through the same conversion as bans, so a negative value means permanent here too.
void ignoreName(const std::string& name, int minutes, CSecurity* s) { s->ignore(upToNul(name), scriptMinutes(minutes)); }
bool unIgnoreIndex(int index, CSecurity* s) { return s->unIgnore(index); }
bool unIgnoreName(const std::string& name, CSecurity* s) { return s->unIgnore(name); }
bool bannedPlayer(CPlayer* p, CSecurity* s) { return s->isPlayerBanned(p); }
bool bannedName(const std::string& name, CSecurity* s) { return s->isPlayerBanned(name); }
bool ignoredPlayer(CPlayer* p, CSecurity* s) { return s->isPlayerIgnored(p); }
bool ignoredName(const std::string& name, CSecurity* s) { return s->isPlayerIgnored(name); }
void hidePlayer(CPlayer* p, int minutes, CSecurity* s) { s->hidename(p, scriptMinutes(minutes)); }
void hideName(const std::string& name, int minutes, CSecurity* s) { s->hidename(upToNul(name), scriptMinutes(minutes)); }
bool shownameIndex(int index, CSecurity* s) { return s->showname(index); }
bool shownameName(const std::string& name, CSecurity* s) { return s->showname(name); }
bool hiddenPlayer(CPlayer* p, CSecurity* s) { return s->isPlayerNameHidden(p); }
bool hiddenName(const std::string& name, CSecurity* s) { return s->isPlayerNameHidden(name); }
void listCheckAllPlayers(CSecurity* s) { s->listCheckAllPlayers(); }
void expireBans(CSecurity* s) { s->expireBans(); }
void expireIgnores(CSecurity* s) { s->expireIgnores(); }
void expireHideNames(CSecurity* s) { s->expireHideNames(); }
bool bansExist(CSecurity* s) { return s->bansExist(); }
bool ignoresExist(CSecurity* s) { return s->ignoresExist(); }

void saveSeclev(CSeclev* l) { l->saveSeclev(); }
// The script declaration promises an int, so this returns a constant 0; the value carries no
// result.
int printSeclev(CSeclev* l)
{
    l->print();
    return 0;
}
std::string seclevName(CSeclev* l) { return l->getName(); }
int seclevId(CSeclev* l) { return l->getSeclevID(); }
void seclevAddUser(const std::string& name, CSeclev* l) { l->addUser(name); }
void seclevRemoveUser(const std::string& name, CSeclev* l) { l->removeUser(name); }

// Backs the global LoadSeclevs that takes a filename, so no object is passed in and the security
// object is fetched here. An empty name, or no security object, ends the call without a message.
// Two dots are refused anywhere in the name, not only as a path step: "../a.cfg" and "a..b.cfg"
// both fail, while "Rules/a.cfg" goes on to be loaded.
void loadSeclevsFrom(const std::string& name)
{
    CSecurity* s = getSecurity();
    if (!s || name.empty())
        return;
    // A relative path that stays below the server's folder.
    if (name[0] == '/' || name[0] == '\\' || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos) {
        // A script may ask every tick: a few lines a second.
        if (CConsole* console = getConsole())
            printLineASecond("seclevs file outside the folder", console->defaultColour,
                             "LoadSeclevs reads a file below the server's folder only");
        // Leaving before the assignment keeps the previous seclevsFile and the loaded levels as
        // they were. Without a console the refusal is silent.
        return;
    }
    // The name has to be stored first, because loadSeclevs takes no path argument.
    s->seclevsFile = name;
    s->loadSeclevs();
}

// Loads again without touching seclevsFile, and does nothing when there is no security object.
void loadSeclevs()
{
    CSecurity* s = getSecurity();
    if (s)
        s->loadSeclevs();
}
// A call the security kind refuses to received code, behind its guard.
template <auto F>
void guarded(asIScriptEngine* e, const char* type, const char* declaration)
{
    // F is a template argument, so each wrapper gets its own instantiation. The C++ compiler can't
    // compare F with the declaration text, so parameter types, their order and the return type
    // must be matched by hand.
    registerGuardedMethod<F>(e, NativeKind::Security, type, declaration, OBJLAST);
}
} // namespace

// Call this once per engine, after string and CPlayer are registered. If the manager, the engine
// or either type is absent, it returns without registering anything and without a message.
void registerSecurityScriptAPI()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* e = manager ? manager->getEngine() : nullptr;
    if (!e || !e->GetTypeInfoByName("string") || !e->GetTypeInfoByName("CPlayer"))
        return;
    // The security object lives as long as the process's scripts; its levels
    // are made anew by every reload, so their handles count.
    e->RegisterObjectType("CSecurity", 0, asOBJ_REF | asOBJ_NOCOUNT);
    {
        // Counting a level's handles is the language's, as every handle's.
        NativeKindScope handles(e, NativeKind::Language);
        // The level type must exist before the CSecurity methods below are registered, since
        // several of them take or return CSeclev handles. The inner block limits the language kind
        // to this one registration.
        registerKeptType<CSeclev>(e, "CSeclev");
    }
    // Registers a CSecurity method directly, without guarded. The return code is not looked at
    // here; a declaration the engine rejects marks its configuration invalid, and later module
    // builds fail.
    auto m = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod("CSecurity", decl, f, OBJLAST); };

    guarded<reloadSecurity>(e, "CSecurity", "void reloadSecurity()");
    guarded<saveSecurity>(e, "CSecurity", "void saveSecurity()");
    guarded<saveWhitelist>(e, "CSecurity", "void saveWhitelist()");
    guarded<saveBlacklist>(e, "CSecurity", "void saveBlacklist()");
    guarded<saveIgnorelist>(e, "CSecurity", "void saveIgnorelist()");
    guarded<saveHideNamelist>(e, "CSecurity", "void saveHideNamelist()");
    guarded<saveSeclevs>(e, "CSecurity", "void saveSeclevs()");
    m("void printSeclevs()", asFUNCTION(printSeclevs));
    m("void printPlayerSeclevs()", asFUNCTION(printPlayerSeclevs));
    m("void printBans()", asFUNCTION(printBans));
    m("void printIgnores()", asFUNCTION(printIgnores));
    m("int getSeclevsSize()", asFUNCTION(getSeclevsSize));
    guarded<emptySeclevs>(e, "CSecurity", "void emptySeclevs()");
    guarded<sendSeclevsAll>(e, "CSecurity", "void sendSeclevs()");
    guarded<sendSeclevsOne>(e, "CSecurity", "void sendSeclevs( CPlayer@ player )");
    m("CSeclev@ getSeclev( const int seclevID )", asFUNCTION(getSeclevById));
    m("CSeclev@ getSeclev( const string seclevName )", asFUNCTION(getSeclevByName));
    guarded<setPlayerSeclev>(e, "CSecurity", "void setPlayerSeclev( CPlayer@ player, CSeclev@ seclev )");
    m("CSeclev@ getPlayerSeclev( CPlayer@ player )", asFUNCTION(getPlayerSeclev));
    guarded<updatePlayerSeclev>(e, "CSecurity", "CSeclev@ updatePlayerSeclev( CPlayer@ player )");
    guarded<assign3>(e, "CSecurity",
                     "bool assignSeclev( CPlayer@ assignerPlayer, CPlayer@ assigneePlayer, CSeclev@ seclev )");
    guarded<assign2>(e, "CSecurity", "bool assignSeclev( CPlayer@ player, CSeclev@ seclev )");
    m("bool checkAccess_Command( CPlayer@ player, const string command )", asFUNCTION(checkCommand));
    m("bool checkAccess_Feature( CPlayer@ player, const string feature )", asFUNCTION(checkFeature));
    m("bool checkAccess_Assign( CPlayer@ assignerPlayer, CPlayer@ assigneePlayer, CSeclev@ seclev )",
      asFUNCTION(checkAssign));
    m("bool getWhitelistActive()", asFUNCTION(getWhitelistActive));
    // Scripts see four overloads of ban, told apart by a player handle or a name first and by the
    // optional reason. AngelScript has no built-in s32, so that name must also be known to the
    // engine beforehand.
    guarded<banPlayer2>(e, "CSecurity", "void ban( CPlayer@ player, const s32 minutes )");
    guarded<banPlayer3>(e, "CSecurity", "void ban( CPlayer@ player, const s32 minutes, const string reason )");
    guarded<banName2>(e, "CSecurity", "void ban( const string username, const s32 minutes )");
    guarded<banName3>(e, "CSecurity", "void ban( const string username, const s32 minutes, const string reason )");
    guarded<unBanIndex>(e, "CSecurity", "bool unBan( const int index )");
    guarded<unBanName>(e, "CSecurity", "bool unBan( const string username )");
    // Adding, lifting and querying mutes and hidden names is registered directly, whereas bans are
    // added and lifted through guarded.
    m("void ignore( CPlayer@ player, const int minutes )", asFUNCTION(ignorePlayer));
    m("void ignore( const string username, const int minutes )", asFUNCTION(ignoreName));
    m("bool unIgnore( const int index )", asFUNCTION(unIgnoreIndex));
    m("bool unIgnore( const string username )", asFUNCTION(unIgnoreName));
    m("bool isPlayerBanned( CPlayer@ player )", asFUNCTION(bannedPlayer));
    m("bool isPlayerBanned( const string username )", asFUNCTION(bannedName));
    m("bool isPlayerIgnored( CPlayer@ player )", asFUNCTION(ignoredPlayer));
    m("bool isPlayerIgnored( const string username )", asFUNCTION(ignoredName));
    m("void hidename( CPlayer@ player, const int minutes )", asFUNCTION(hidePlayer));
    m("void hidename( const string username, const int minutes )", asFUNCTION(hideName));
    m("bool showname( const int index )", asFUNCTION(shownameIndex));
    m("bool showname( const string username )", asFUNCTION(shownameName));
    m("bool isPlayerNameHidden( CPlayer@ player )", asFUNCTION(hiddenPlayer));
    m("bool isPlayerNameHidden( const string username )", asFUNCTION(hiddenName));
    guarded<listCheckAllPlayers>(e, "CSecurity", "void listCheckAllPlayers()");
    guarded<expireBans>(e, "CSecurity", "void expireBans()");
    guarded<expireIgnores>(e, "CSecurity", "void expireIgnores()");
    guarded<expireHideNames>(e, "CSecurity", "void expireHideNames()");
    m("bool bansExist()", asFUNCTION(bansExist));
    m("bool ignoresExist()", asFUNCTION(ignoresExist));

    // The same shortcut for CSeclev, whose wrappers take the level as their last argument.
    // Printing and reading a level go through it; saving it and changing its users go through
    // guarded.
    auto l = [&](const char* decl, const asSFuncPtr& f) { e->RegisterObjectMethod("CSeclev", decl, f, OBJLAST); };
    guarded<saveSeclev>(e, "CSeclev", "void saveSeclev()");
    l("int print()", asFUNCTION(printSeclev));
    l("string getName()", asFUNCTION(seclevName));
    l("int getSeclevID()", asFUNCTION(seclevId));
    guarded<seclevAddUser>(e, "CSeclev", "void addUser( const string username )");
    guarded<seclevRemoveUser>(e, "CSeclev", "void removeUser( const string username )");

    // These two are global functions, so they use the function form of the guard, with no type
    // name or object pointer. Scripts see one overloaded LoadSeclevs, chosen by whether a filename
    // is given.
    registerGuardedFunction<loadSeclevsFrom>(e, NativeKind::Security, "void LoadSeclevs(const string &in filename)");
    registerGuardedFunction<loadSeclevs>(e, NativeKind::Security, "void LoadSeclevs()");
}
