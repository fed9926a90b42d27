#include "data/ReceivedScriptRules.h"

#include <vector>

#include "app/ScriptOrigin.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"

namespace {

using A = ReceivedScriptAction;
using O = ReceivedScriptOutcome;

const char* const kNoSocket = "refused: a client never listens or connects because its server's scripts asked";
const char* const kSecurityFiles = "refused: a client keeps the security levels its server sent, and its server's "
                                   "scripts neither read nor write the player's security files";

const std::vector<ReceivedScriptRule>& table()
{
    static const std::vector<ReceivedScriptRule> rules = {
        {A::Call, "CNet::CreateServer", O::Refused, kNoSocket},
        {A::Call, "CNet::DisconnectServer", O::Refused, kNoSocket},
        {A::Call, "CNet::Connect", O::Refused, kNoSocket},
        {A::Call, "CNet::SafeConnect", O::Refused, kNoSocket},
        {A::Call, "TCPRServer::start", O::Refused, kNoSocket},
        {A::Call, "CNet::DisconnectClient", O::AfterTheCall, "the client leaves once the script's call has returned"},
        {A::Call, "LoadMap", O::Refused, "refused: the server sends the map its clients play"},
        {A::Call, "LoadNextMap", O::Refused, "refused: the server sends the map its clients play"},
        {A::Call, "LoadMapCycle", O::ForTheGame,
         "for the game only: the end of the game gives back the player's own map cycle"},
        {A::Call, "ResetFirstGameLaunch", O::ForTheGame,
         "for the game only: the registration time changes as its property does, and the end of the game gives "
         "back the player's own"},
        {A::Call, "CMap::CreateTileMap", O::Refused,
         "refused: the server sends the map its clients play; its map scripts' LoadMap hooks, run while the "
         "map is read, load their tile sheet at the size the server sent"},
        {A::Call, "LoadSeclevs", O::Refused, kSecurityFiles},
        {A::Call, "CSecurity::reloadSecurity", O::Refused, kSecurityFiles},
        {A::Call, "CSecurity::save*", O::Refused, kSecurityFiles},
        {A::Call, "CSeclev::saveSeclev", O::Refused, kSecurityFiles},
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

bool matches(const char* pattern, const std::string& name)
{
    const std::string p = pattern;
    if (!p.empty() && p.back() == '*')
        return name.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0;
    return name == p;
}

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

void refusalLine(const char* kind, const std::string& name, const ReceivedScriptRule& rule)
{
    printNamedLineASecond(kind, name, ConsoleColour::WARNING,
                          "The server's script may not " + std::string(actionName(rule.action)) + " " + name + ": " +
                              rule.rule);
}

} // namespace

const ReceivedScriptRule* findReceivedScriptRule(ReceivedScriptAction action, const std::string& name)
{
    for (const ReceivedScriptRule& rule : table())
        if (rule.action == action && matches(rule.what, name))
            return &rule;
    return nullptr;
}

ReceivedScriptOutcome receivedScriptOutcome(ReceivedScriptAction action, const std::string& name)
{
    if (!receivedCodeRunning())
        return O::Allowed;
    const ReceivedScriptRule* rule = findReceivedScriptRule(action, name);
    return rule ? rule->outcome : O::Allowed;
}

bool receivedScriptMayCall(const std::string& call)
{
    if (receivedScriptOutcome(A::Call, call) != O::Refused)
        return true;
    refusalLine("received script call", call, *findReceivedScriptRule(A::Call, call));
    return false;
}

bool receivedScriptMayWriteProperty(const std::string& property)
{
    if (receivedScriptOutcome(A::WriteProperty, property) != O::Refused)
        return true;
    refusalLine("received script property", property, *findReceivedScriptRule(A::WriteProperty, property));
    return false;
}

void printReceivedScriptRefusal(ReceivedScriptAction action, const std::string& name)
{
    if (const ReceivedScriptRule* rule = findReceivedScriptRule(action, name))
        refusalLine(action == A::Call ? "received script call" : "received script property", name, *rule);
}

bool receivedScriptReadsEmpty(const std::string& property)
{
    return receivedScriptOutcome(A::ReadProperty, property) == O::ReadsEmpty;
}

std::string receivedScriptRulesTable()
{
    std::string text = "| a received script may | what | outcome | rule |\n|---|---|---|---|\n";
    for (const ReceivedScriptRule& rule : table()) {
        text += "| ";
        text += actionName(rule.action);
        text += " | `";
        text += rule.what;
        text += "` | ";
        text += outcomeName(rule.outcome);
        text += " | ";
        text += rule.rule;
        text += " |\n";
    }
    return text;
}
