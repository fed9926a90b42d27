#pragma once
// What the scripts a server sends may do on the client that runs them. First
// by kind (data/NativeKind.h): every native has one, and a kind that reaches
// the player's machine or another host is refused; then the rows that name
// calls (the exceptions of a kind), properties, files, output and memory, so
// that a binding added later keeps to the rule of its kind. The rules hold
// while received code runs (app/ScriptOrigin.h); the process's own scripts
// keep their own. docs/scripts.md shows both tables as
// receivedNativeKindsTable() and receivedScriptRulesTable() print them.
#include <string>

#include "data/NativeKind.h"

enum class ReceivedScriptAction
{
    Call,          // a native call, by its name ("CNet::CreateServer")
    ReadProperty,  // a game property read, by its name ("sv_password")
    WriteProperty, // a game property assigned
    ReadFile,      // a file read
    WriteFile,     // a file written
    Output,        // console and chat lines, log files, standard output
    Memory,        // what the script heap and the script types hold
};

enum class ReceivedScriptOutcome
{
    Allowed,      // as for the process's own scripts
    Refused,      // not carried out: one rate-bounded line, the script runs on
    ReadsEmpty,   // reads as empty text
    AfterTheCall, // carried out once the script's call has returned
    ForTheGame,   // takes effect for the game only: nothing of it is saved
    Confined,     // within the server's own folder and its budgets
    Bounded,      // within the bound the rule names
};

struct ReceivedScriptRule
{
    ReceivedScriptAction action;
    // A name, or a prefix ending in "*"; "*" alone is every other name.
    const char* what;
    ReceivedScriptOutcome outcome;
    // What a player reads in the docs and the refusal line.
    const char* rule;
};

// The first rule of the action whose name or prefix matches; null when none
// does (the action then has no rule of its own: allowed).
const ReceivedScriptRule* findReceivedScriptRule(ReceivedScriptAction action, const std::string& name);
// The outcome for the code running now: Allowed for the process's own code.
ReceivedScriptOutcome receivedScriptOutcome(ReceivedScriptAction action, const std::string& name);

// A native's call: the call row that names it, else the rule of its kind.
// For received code, whatever code runs now.
ReceivedScriptOutcome receivedNativeOutcome(NativeKind kind, const std::string& call);
// The same for the code running now: Allowed for the process's own code.
ReceivedScriptOutcome receivedScriptOutcome(NativeKind kind, const std::string& call);

// What reaches the machine asks these first. Each answers true for the
// process's own code; for received code it answers whether the rule lets the
// action go ahead, and prints the refusal line (one rate-bounded line naming
// the call or property and the rule) when it does not.
bool receivedScriptMayCall(NativeKind kind, const std::string& call);
bool receivedScriptMayWriteProperty(const std::string& property);
// The refusal line of the action's rule for the name, for a binding whose
// rule refuses a part of what it is asked (a received script taking off one
// of the player's own list entries).
void printReceivedScriptRefusal(ReceivedScriptAction action, const std::string& name);
// The refusal line's text for a call of the native (the guard of a refused
// native, script/NativeKinds.h, prints it through its own rate bound).
std::string receivedNativeRefusalText(NativeKind kind, const std::string& call);
// Whether the code running now reads the property as empty text.
bool receivedScriptReadsEmpty(const std::string& property);

// The tables in Markdown, as docs/scripts.md holds them: by kind, then the
// rows that name calls, properties and the rest.
std::string receivedNativeKindsTable();
std::string receivedScriptRulesTable();
