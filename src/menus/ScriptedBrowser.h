#pragma once
// The scripted server browser: scripts ask the one CScriptedBrowser for a new
// server list; a worker thread fetches it through the blocking web client,
// swaps it into the session's list (shared with the native browser), has the
// new servers timed, stores the outcome, and the main thread's next tick runs
// the rules hook "OnRequestList". Scripts read the list as copies they own
// (APIServer and APIPlayer handles), never as pointers into the list that
// requests rebuild.
//
// Each browser has a state shared with its workers: closing the browser
// marks that state, so an older worker never stores into a newer browser.
// The browser object itself stays for the process (a handle a script kept
// after Close reaches the next browser, never freed memory).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class ScriptArray;
struct APIServer;
template <typename Record> struct CountedRecord;
using ScriptAPIServerHandle = CountedRecord<APIServer>;

struct ScriptedBrowserState
{
    std::mutex mutex;
    bool closed = false;
    bool ready = false;
    // Finished requests whose rules hook has not run yet (one run each).
    u32 hooksDue = 0;
    s32 status = 1;
    std::string message;
};

class CScriptedBrowser
{
public:
    // Script-visible fields.
    bool ping = true;
    std::string filter;

    void RequestList();
    bool getServersList(ScriptArray* servers);
    void Close();
    bool getServerPlayers(ScriptAPIServerHandle* server, ScriptArray* players);

    // Shared with the workers; ready, status and message hold the outcome of
    // the last finished request (under its mutex).
    std::shared_ptr<ScriptedBrowserState> state;
    bool exists = false;
};

// The browser, created on the first call after none existed.
CScriptedBrowser* getBrowser();
// The browser while one exists, else null.
CScriptedBrowser* currentScriptedBrowser();
// The path suffix of a script's filter: each "/"-separated segment
// percent-encoded, the separators kept.
std::string encodeBrowserFilter(const std::string& filter);
// Main thread, once a tick: runs the rules hooks of a finished request.
void updateScriptedBrowser();
// Waits for the request workers still running (before the web services go).
void finishScriptedBrowserWorkers();
// Registers CScriptedBrowser and getBrowser (APIServer and APIPlayer are the
// web layer's registrations).
void registerScriptedBrowser();
