/*
 * Decides what code sent by a server may do on the client, using two fixed tables: one gives an
 * outcome to a kind of native, the other names calls, properties, files, output and memory. A call
 * is looked up by name first and falls back to its kind; other actions are looked up by name alone
 * and are allowed when no row matches. Questions about the code running now ask
 * receivedCodeRunning() first, so the process's own scripts pass without a lookup. Refused calls
 * and property writes also print a line quoting the row's text. The Markdown tables are built from
 * the same rows, so the documentation and the refusals share their wording.
 */
#include "data/ReceivedScriptRules.h"

#include <vector>

#include "app/ScriptOrigin.h"
#include "data/NativeKind.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"

namespace {

using A = ReceivedScriptAction;
using O = ReceivedScriptOutcome;

// Shared by the rows that only answer a question, so that their wording stays the same in the
// printed table. A row whose call changes something needs a text of its own.
const char* const kGetter = "allowed: it reads the session or the game, and changes nothing";

// By kind: what received code gets of every native of the kind the call
// rows below do not name. A kind that reaches the player's machine or
// another host is refused.
struct KindRule
{
    // The search key: kindRule() takes the first row with this kind, so a second row for the same
    // kind would have no effect on calls.
    NativeKind kind;
    O outcome;
    // Printed in the kinds table and, for a refused kind, after the colon of the refusal line.
    // callRule() passes the pointer on without copying the text, so it has to outlive the call, as
    // a string literal does.
    const char* rule;
};

// A new NativeKind needs a row here and a case in nativeKindName(). Texts such as "as the file
// rules below say" rely on the documentation showing this table above the one from
// receivedScriptRulesTable().
const KindRule kKindRules[] = {
    {NativeKind::Language, O::Allowed, "the script language's own types"},
    {NativeKind::World, O::Allowed, "the game world and its state"},
    {NativeKind::Drawing, O::Allowed, "drawing on the player's screen"},
    {NativeKind::SoundAndEffects, O::Allowed, "sound and effects"},
    {NativeKind::HudAndMenus, O::Allowed, "the game's HUD and menus"},
    {NativeKind::GameData, O::Confined, "as the file rules below say"},
    {NativeKind::Settings, O::ForTheGame, "as the property rules below say"},
    {NativeKind::Console, O::Bounded, "as the output rule below says"},
    {NativeKind::PlayerFiles, O::Refused, "refused: the player's own files and mods are his; a server sends its mods "
                                          "through the download"},
    {NativeKind::Network, O::Refused, "refused: a client never listens or connects because its server's scripts "
                                      "asked"},
    {NativeKind::Web, O::Refused, "refused: no web request leaves the player's machine because its server's scripts "
                                  "asked"},
    {NativeKind::Security, O::Refused, "refused: a client keeps the security levels its server sent, and its "
                                       "server's scripts neither change nor save the player's security files"},
    {NativeKind::Process, O::Refused, "refused: the process and its windows are the player's"},
    {NativeKind::Clipboard, O::Refused, "refused: the player's clipboard is his"},
    {NativeKind::MapAndRules, O::Refused,
     "refused: the server sends the map its clients play and the rules they play by"},
};

// Order decides the result, because the search stops at the first match. The narrow WriteProperty
// rows have to stand above the "*" row: assigning "sv_password" meets "sv_*" and is refused, while
// a property no narrower row matches falls through to "*" and holds for the game only.
// ReadProperty has no "*" row, so a property missing from its rows is read as usual. A call row
// overrides the kind in both directions: "CopyToClipboard" is allowed although the Clipboard kind
// is refused.
const std::vector<ReceivedScriptRule>& table()
{
    // Built on the first call and constant afterwards, so pointers to its rows remain valid for
    // later callers while the program runs.
    static const std::vector<ReceivedScriptRule> rules = {
        {A::Call, "getNet", O::Allowed, kGetter},
        {A::Call, "isServer", O::Allowed, kGetter},
        {A::Call, "isClient", O::Allowed, kGetter},
        {A::Call, "getChatChannel", O::Allowed, kGetter},
        {A::Call, "CNet::isServer", O::Allowed, kGetter},
        {A::Call, "CNet::isClient", O::Allowed, kGetter},
        {A::Call, "CNet::getActiveCommandPlayer", O::Allowed, kGetter},
        {A::Call, "CNet::DisconnectClient", O::AfterTheCall, "the client leaves once the script's call has returned"},
        {A::Call, "getSecurity", O::Allowed, kGetter},
        {A::Call, "CSecurity::checkAccess_*", O::Allowed, kGetter},
        {A::Call, "CSecurity::getSeclev", O::Allowed, kGetter},
        {A::Call, "CSecurity::getPlayerSeclev", O::Allowed, kGetter},
        {A::Call, "CSecurity::getSeclevsSize", O::Allowed, kGetter},
        {A::Call, "CSecurity::getWhitelistActive", O::Allowed, kGetter},
        {A::Call, "CSecurity::isPlayer*", O::Allowed, kGetter},
        {A::Call, "CSecurity::bansExist", O::Allowed, kGetter},
        {A::Call, "CSecurity::ignoresExist", O::Allowed, kGetter},
        {A::Call, "CSecurity::print*", O::Bounded, "a listing on the console, as the output rule below says"},
        {A::Call, "CSeclev::print", O::Bounded, "a listing on the console, as the output rule below says"},
        {A::Call, "CSeclev::getName", O::Allowed, kGetter},
        {A::Call, "CSeclev::getSeclevID", O::Allowed, kGetter},
        {A::Call, "Engine::isLoginWindow", O::Allowed, kGetter},
        {A::Call, "Engine::isAuthenticated", O::Allowed, kGetter},
        {A::Call, "Engine::usesSteam", O::Allowed, kGetter},
        {A::Call, "Engine::hasStandardGUIFocus", O::Allowed, kGetter},
        {A::Call, "Engine::isWindows", O::Allowed, kGetter},
        {A::Call, "isTestBuild", O::Allowed, kGetter},
        {A::Call, "isWindowActive", O::Allowed, kGetter},
        {A::Call, "isWindowFocused", O::Allowed, kGetter},
        {A::Call, "isFullscreen", O::Allowed, kGetter},
        {A::Call, "CopyToClipboard", O::Allowed,
         "allowed: the server's scripts may put text on the player's clipboard, never read it"},
        {A::Call, "LoadMapCycle", O::ForTheGame,
         "for the game only: the server's map cycle, nothing of the player's; the end of the game gives back the "
         "player's own"},
        {A::Call, "ResetFirstGameLaunch", O::ForTheGame,
         "for the game only: the registration time changes as its property does, and the end of the game gives "
         "back the player's own"},
        {A::Call, "CMap::CreateTileMap", O::Bounded,
         "refused but while the map the server sent is read: its map scripts' LoadMap hooks load their tile sheet "
         "through it, at that map's size"},
        {A::Call, "registerScriptedCommand", O::Refused,
         "refused: the console's commands are the player's, and they outlive the game"},
        {A::Call, "ignore", O::ForTheGame,
         "kept for the session: the player's list files hold only his own entries"},
        {A::Call, "hidename", O::ForTheGame,
         "kept for the session: the player's list files hold only his own entries"},
        {A::Call, "unignore", O::ForTheGame,
         "takes off only what the server's scripts added: the player's own entries stay"},
        {A::Call, "showname", O::ForTheGame,
         "takes off only what the server's scripts added: the player's own entries stay"},
        {A::Call, "CSecurity::ignore", O::ForTheGame, "as the row of ignore says"},
        {A::Call, "CSecurity::hidename", O::ForTheGame, "as the row of hidename says"},
        {A::Call, "CSecurity::unIgnore", O::ForTheGame, "as the row of unignore says"},
        {A::Call, "CSecurity::showname", O::ForTheGame, "as the row of showname says"},
        {A::ReadProperty, "sv_password", O::ReadsEmpty, "a password: reads as empty text"},
        {A::ReadProperty, "sv_rconpassword", O::ReadsEmpty, "a password: reads as empty text"},
        {A::ReadProperty, "cl_password", O::ReadsEmpty, "a password: reads as empty text"},
        {A::ReadProperty, "auth_*", O::ReadsEmpty, "an account secret: reads as empty text"},
        {A::WriteProperty, "sv_*", O::Refused, "refused: a server setting (sv_mapcycle, a file path, among them)"},
        {A::WriteProperty, "security_*", O::Refused, "refused: a security file's path or the lists' settings"},
        {A::WriteProperty, "g_externaleditor", O::Refused, "refused: a program's path"},
        {A::WriteProperty, "c_write_console_to_disk", O::Refused, "refused: the console log switch"},
        {A::WriteProperty, "auth_*", O::Refused, "refused: the account login"},
        {A::WriteProperty, "g_reloadfiles_*", O::Refused, "refused: a hot-reload setting"},
        {A::WriteProperty, "g_timeoutscripts", O::Refused, "refused: the scripts' time-out"},
        {A::WriteProperty, "*", O::ForTheGame,
         "for the game only: what is saved is the player's own value (his last own change, or the value at the "
         "join), and the end of the game gives it back"},
        {A::ReadFile, "*", O::Confined,
         "the game's data (Base/, the mods its server sent) and its own folder below Cache/Servers/; a plain name "
         "is looked for in its own folder first; nothing else of Cache/"},
        {A::WriteFile, "*", O::Confined,
         "plain names in its own folder, ../Cache/Servers/<address>-<port>/, at most 32 MiB in 128 files"},
        {A::Output, "*", O::Bounded,
         "200 lines and 64 KiB a second over the console, chat, log files and standard output, its server's "
         "messages included; a line is cut at 16 KiB"},
        {A::Memory, "*", O::Bounded,
         "cl_scriptmemory MiB (256 by default) of script heap and script types; past the client's heap line the "
         "scripts are stopped and the client leaves"},
    };
    return rules;
}

// Case-sensitive. Only a star at the end is special; anywhere else it is an ordinary character.
bool matches(const char* pattern, const std::string& name)
{
    const std::string p = pattern;
    // Compares just the part before the star. "auth_*" compares five characters, so "auth_token"
    // and "auth_" match but "auth" does not, being shorter than the prefix. For "*" alone the
    // compared part is empty, which matches any name. The empty test has to come first, since
    // back() needs at least one character.
    if (!p.empty() && p.back() == '*')
        return name.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0;
    return name == p;
}

// The words complete the sentence in refusalText() after "may not" and also fill the first column
// of the rules table, so they must read well in both places. Without a default case, a compiler
// that checks switches can report an action added to the enum but not here.
const char* actionName(A action)
{
    switch (action) {
    case A::Call: return "call";
    case A::ReadProperty: return "read a property";
    case A::WriteProperty: return "assign a property";
    case A::ReadFile: return "read a file";
    case A::WriteFile: return "write a file";
    case A::Output: return "print";
    case A::Memory: return "hold memory";
    }
    return "?";
}

// Used only for the documentation tables; the decisions compare the enum values, so rewording a
// name here changes no behaviour.
const char* outcomeName(O outcome)
{
    switch (outcome) {
    case O::Allowed: return "allowed";
    case O::Refused: return "refused";
    case O::ReadsEmpty: return "empty text";
    case O::AfterTheCall: return "after the call";
    case O::ForTheGame: return "for the game only";
    case O::Confined: return "confined";
    case O::Bounded: return "bounded";
    }
    return "?";
}

// Joins action, name and rule into one sentence. Assigning sv_test gives "The server's script may
// not assign a property sv_test: refused: a server setting ...", the second "refused" coming from
// the row's own text.
std::string refusalText(const std::string& name, const ReceivedScriptRule& rule)
{
    return "The server's script may not " + std::string(actionName(rule.action)) + " " + name + ": " + rule.rule;
}

// The kind and the name go to the printer separately from the finished text.
void refusalLine(const char* kind, const std::string& name, const ReceivedScriptRule& rule)
{
    printNamedLineASecond(kind, name, ConsoleColour::WARNING, refusalText(name, rule));
}

} // namespace

// Does not ask whose code is running, so it can also serve callers that want the rule itself. The
// result points into the static table and must not be freed.
const ReceivedScriptRule* findReceivedScriptRule(ReceivedScriptAction action, const std::string& name)
{
    for (const ReceivedScriptRule& rule : table())
        if (rule.action == action && matches(rule.what, name))
            return &rule;
    return nullptr;
}

ReceivedScriptOutcome receivedScriptOutcome(ReceivedScriptAction action, const std::string& name)
{
    // Has to precede the lookup: the rows describe received code only, and without this test the
    // process's own scripts would be refused their sv_ assignments too.
    if (!receivedCodeRunning())
        return O::Allowed;
    const ReceivedScriptRule* rule = findReceivedScriptRule(action, name);
    return rule ? rule->outcome : O::Allowed;
}

namespace {

const KindRule& kindRule(NativeKind kind)
{
    for (const KindRule& rule : kKindRules)
        if (rule.kind == kind)
            return rule;
    return kKindRules[0];
}

// The rule that decides a call of the named native of the kind.
ReceivedScriptRule callRule(NativeKind kind, const std::string& call)
{
    if (const ReceivedScriptRule* named = findReceivedScriptRule(A::Call, call))
        return *named;
    const KindRule& rule = kindRule(kind);
    return {A::Call, nativeKindName(kind), rule.outcome, rule.rule};
}

} // namespace

const char* nativeKindName(NativeKind kind)
{
    switch (kind) {
    case NativeKind::Language: return "language";
    case NativeKind::World: return "world";
    case NativeKind::Drawing: return "drawing";
    case NativeKind::SoundAndEffects: return "sound and effects";
    case NativeKind::HudAndMenus: return "HUD and menus";
    case NativeKind::GameData: return "game data";
    case NativeKind::Settings: return "settings";
    case NativeKind::Console: return "console";
    case NativeKind::PlayerFiles: return "player's files";
    case NativeKind::Network: return "network";
    case NativeKind::Web: return "web";
    case NativeKind::Security: return "security";
    case NativeKind::Process: return "process";
    case NativeKind::Clipboard: return "clipboard";
    case NativeKind::MapAndRules: return "map and rules";
    }
    return "?";
}

ReceivedScriptOutcome receivedNativeOutcome(NativeKind kind, const std::string& call)
{
    return callRule(kind, call).outcome;
}

// Differs from the overload above by its first argument: a NativeKind brings in the fallback to
// the kind's rule, which a lookup by ReceivedScriptAction does not have.
ReceivedScriptOutcome receivedScriptOutcome(NativeKind kind, const std::string& call)
{
    return receivedCodeRunning() ? receivedNativeOutcome(kind, call) : O::Allowed;
}

bool receivedScriptMayCall(NativeKind kind, const std::string& call)
{
    if (!receivedCodeRunning())
        return true;
    const ReceivedScriptRule rule = callRule(kind, call);
    // Refused is the one outcome that stops a call here. Bounded, Confined, ForTheGame and
    // AfterTheCall also answer true, so their limits are not applied by this function:
    // CMap::CreateTileMap passes although its row is Bounded.
    if (rule.outcome != O::Refused)
        return true;
    refusalLine("received script call", call, rule);
    return false;
}

std::string receivedNativeRefusalText(NativeKind kind, const std::string& call)
{
    // Builds the sentence from whichever rule applies without checking that it is a refusal, so it
    // makes sense only for a call whose outcome is Refused.
    return refusalText(call, callRule(kind, call));
}

std::string receivedNativeKindsTable()
{
    // Texts are inserted unescaped, so a "|" or a line break in a rule would split its table row.
    std::string text = "| kind | a received script's call | rule |\n|---|---|---|\n";
    for (const KindRule& rule : kKindRules) {
        text += "| ";
        text += nativeKindName(rule.kind);
        text += " | ";
        text += outcomeName(rule.outcome);
        text += " | ";
        text += rule.rule;
        text += " |\n";
    }
    return text;
}

bool receivedScriptMayWriteProperty(const std::string& property)
{
    if (receivedScriptOutcome(A::WriteProperty, property) != O::Refused)
        return true;
    // The dereference relies on the test above: a Refused outcome can come only from a row that
    // was found, and the same lookup on the constant table finds that row again.
    refusalLine("received script property", property, *findReceivedScriptRule(A::WriteProperty, property));
    return false;
}

// Checks neither the running code nor the row's outcome; the caller has already decided to refuse.
// A name without a row prints nothing. Actions other than Call are reported under the property
// label.
void printReceivedScriptRefusal(ReceivedScriptAction action, const std::string& name)
{
    if (const ReceivedScriptRule* rule = findReceivedScriptRule(action, name))
        refusalLine(action == A::Call ? "received script call" : "received script property", name, *rule);
}

bool receivedScriptReadsEmpty(const std::string& property)
{
    // False for the process's own code, because its outcome is Allowed. For received code, reading
    // "sv_password" gives true, while a property without a ReadProperty row gives false.
    return receivedScriptOutcome(A::ReadProperty, property) == O::ReadsEmpty;
}

std::string receivedScriptRulesTable()
{
    std::string text = "| a received script may | what | outcome | rule |\n|---|---|---|---|\n";
    for (const ReceivedScriptRule& rule : table()) {
        text += "| ";
        text += actionName(rule.action);
        text += " | `";
        // The backticks keep Markdown from taking the stars and underscores of a pattern for
        // emphasis.
        text += rule.what;
        text += "` | ";
        text += outcomeName(rule.outcome);
        text += " | ";
        text += rule.rule;
        text += " |\n";
    }
    return text;
}
