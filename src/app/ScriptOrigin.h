#pragma once
// Where the script code running now came from.
//
// A client of another process's server runs the scripts that server sends;
// to this process they are hostile input, as a client's packets are to a
// server. From the first script record a server sends until the script
// engine starts again, every call of the game's scripts (rules, blobs, the
// map, their hooks and destructors) runs that server's code, whatever it
// does to the session meanwhile (leaving, connecting elsewhere). The
// player's own console statements stay his own. Every rule about what such
// code may do (data/ReceivedScriptRules.h) asks here, never the session.

namespace scriptorigin {
// The script host's record of the engine: set at the first received record,
// cleared when the engine starts again.
void setReceivedScriptsLoaded(bool loaded);
// The server's scripts run no more (the client's heap passed its line): no
// call of the game's scripts is made from now on, until the engine starts
// again. Nothing while the engine holds no server's scripts.
void stopReceivedScripts();
// A call begins (received: the call runs the server's code) or ends; calls
// nest (a native a script calls may call scripts again).
void enterCall(bool received);
void leaveCall();
// Called each time the code running changes between received code and the
// process's own, while the received call is the innermost (before it ends
// or hands over, after it begins or takes over again): what received code
// holds of the game's state meets the game there. Not called again while it
// runs. Filled by the start-up.
void setOriginChangeHook(void (*hook)());
} // namespace scriptorigin

// Since the first received script record, until the engine starts again:
// the engine's heap holds a server's scripts.
bool receivedScriptsLoaded();
// Since stopReceivedScripts, until the engine starts again.
bool receivedScriptsStopped();
// Whether the innermost script call running now runs a server's code.
bool receivedCodeRunning();
// What the heap (app/HeapMeasure.h) grew by, in sum, while received code was
// the innermost running on this thread: whatever native it called
// allocated it (negative: what received code let go of). Its changes are
// what received code took; what the heap grew by meanwhile outside it is the
// world's (the snapshot stream's blobs, their physics, the map).
long long receivedCodeHeapGrowth();

// Marks the scope as running received code (tests, and the host's calls
// that run the server's code outside a script call of their own).
class ReceivedCodeScope
{
public:
    explicit ReceivedCodeScope(bool received = true) { scriptorigin::enterCall(received); }
    ~ReceivedCodeScope() { scriptorigin::leaveCall(); }
    ReceivedCodeScope(const ReceivedCodeScope&) = delete;
    ReceivedCodeScope& operator=(const ReceivedCodeScope&) = delete;
};
