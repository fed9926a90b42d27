#pragma once
// The render callbacks scripts add with Render::addScript and
// Render::addBlobScript: one record per registration, in the order made, each
// numbered by a process-wide counter that nothing resets.
//
// The frame's drawing pass runs a layer's callbacks with
// runRenderLayerCallbacks (a server has no drawing pass: its list is only
// filled, numbered, pruned and emptied). A callback is a function of its
// script file, found by name:
//   addScript:      void NAME(int id)
//   addBlobScript:  void NAME(CBlob@ this, int id)
// where id is the number the registration returned. Calls go through the
// script host's own call path, so the script time-out watchdog bounds them.
// A callback that cannot be called (no such file or function) or whose call
// fails (an exception, a time-out) is reported once and not called again; a
// blob callback whose blob is gone is removed.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "script/ScriptLibraryMemory.h"

class CBlob;
class CScriptFile;

struct RenderScriptCallback
{
    s32 id = 0;
    std::string scriptName;
    std::string unused; // kept empty
    std::string functionName;
    f32 z = 0;
    u16 blobNetId = 0;
    s32 layer = 0;
    // Whether the record came from addBlobScript.
    bool forBlob = false;
    // Reported once and no longer called.
    bool failed = false;
};

// ScriptLayer: layer_background 0 ... layer_last 7, layer_count 8.
inline constexpr s32 kRenderLayerLast = 7;

class CRenderCallbackList
{
public:
    // The registration of both script functions: the warnings of old and of
    // unknown layers, then a new record; its id, or -1 when the list is full.
    s32 add(s32 layer, const std::string& scriptName, const std::string& functionName, f32 z, u16 blobNetId,
            bool forBlob);
    // Removes the first record with the id; an unknown id changes nothing.
    void remove(s32 id);
    // Empties the list (a client leaving a server); the counter goes on.
    void clear();

    const std::vector<RenderScriptCallback>& records() const { return list; }
    s32 nextId() const { return counter; }

    // Records kept at most: a script that adds one every frame is refused
    // once the list is full instead of growing it without end.
    static constexpr size_t kMaxRecords = 4096;

private:
    friend void runRenderLayerCallbacks(s32 layer);
    RenderScriptCallback* find(s32 id);

    // The records' names, counted against the script memory budget.
    static size_t namesBytes(const RenderScriptCallback& record);
    std::vector<RenderScriptCallback> list;
    s32 counter = 0;
    ScriptMemoryShare namesShare;
};

// The process's list.
CRenderCallbackList& renderCallbacks();

// Runs the callbacks of one ScriptLayer value, in order of their z (smallest
// first; equal z in order of registration). Callbacks may add and remove
// records meanwhile: those added run from the next call on, those removed do
// not run. For the frame's drawing pass.
void runRenderLayerCallbacks(s32 layer);
