#pragma once
// The memory functions the script library allocates through: registering the
// script interface and compiling modules make and drop hundreds of thousands
// of small objects (strings, arrays, data types, functions), and a free list
// for each size is far cheaper for them than the general heap.
//
// Blocks of up to kScriptSmallBlockMax bytes come from one reserved address
// range, each size (a multiple of 16 bytes) filling 16 KiB pieces of it that
// the sizes take in turn from its start, and its freed blocks kept on its list
// for the next block of that size. The range starts on a 2 MiB boundary, is
// made writable 2 MiB at a time and asks the system for large pages, so that
// where they are given on request (transparent huge pages in "madvise" or
// "always" mode) the blocks made at start fault in a page or two instead of
// hundreds; elsewhere it is made present a page at a time. Larger blocks,
// blocks asked for on another thread than the one that installed the
// functions, and blocks asked for once the range is full come from the
// general heap. A block is told apart by its address alone, so a block the
// library took from the general heap before the functions were installed is
// handed back there. A small block freed on another thread is passed to the
// installing thread, which reuses it.
//
// Freed blocks are reused, never given back to the system: the memory held is
// the most the library ever had in use at once, which a recompile of every
// script does not raise.
#include <cstddef>
#include <string>

#include "app/CoreTypes.h"

constexpr size_t kScriptSmallBlockMax = 512;

// Makes the script library allocate through these functions from now on
// (AngelScript's asSetGlobalMemoryFunctions; it must come before the first
// engine is made for the engines to profit). The calling thread is the one
// whose small blocks come from the lists. False, and nothing changed, in a
// build with the address sanitizer (its checks of the library's memory need
// the general heap: there the functions take every block from it, counted
// against the budget below all the same) or when the address range cannot be
// reserved. Once
// installed the functions stay: the library never hands a block back through
// a function other than the one in place then.
bool installScriptLibraryMemory();

// The two functions themselves, for the tests: they work without being
// installed (the first call reserves the range; the thread of that call is the
// installing one).
void* scriptLibraryAlloc(size_t size);
void scriptLibraryFree(void* block);

// True when the block lies in the reserved range (a small block).
bool isScriptLibrarySmallBlock(const void* block);

// The bytes of small blocks ever handed out from the range (freed ones
// included): what the lists hold at most. Read on the installing thread.
size_t scriptLibraryCarvedBytes();

// The script memory budget. Everything the library holds through these
// functions counts (the blocks of the small lists as their size's block, the
// others as the general heap's block), and so does what the script types hold
// outside them (pixels, long texts, dictionary entries) through
// takeScriptMemory. Past the budget, a request made while a script runs on
// the installing thread is refused: the script's exception is set ("Out of
// script memory: ..."), or its call aborted where no exception can be raised
// (setScriptMemoryAbort below), and one rate-bounded line goes out. The script types
// ask before they allocate (admitScriptMemory, takeScriptMemory) and do
// without; the library's own requests are granted all the same, since the
// engine does not check each for null, and the exception stops the script at
// its next step. The library's own work outside a running script, and other
// threads, are never refused.
//
// The budget follows the settings: the process's own scripts (a server's, a
// client's front-end and the game it hosts) get "g_scriptmemory", and once
// the engine holds a server's scripts (app/ScriptOrigin.h), until it starts
// again, "cl_scriptmemory" (in MiB; 0 for no budget), both read from the operator's
// autoconfig file only.
struct ScriptMemorySettings
{
    // 1 GiB: a server's mods may need more than a client running a
    // stranger's scripts should give them; the operator raises it.
    s32 ownMiB = 1024;
    // A joined server's scripts: with it the client's resident memory stays
    // well under 1 GiB whatever they do.
    s32 joinedMiB = 256;
    // The client's heap line while it runs a server's scripts
    // (script/HeapBackstop.h), "cl_heapmemory" in MiB; 0: the line follows
    // the world (cl_scriptmemory, plus what the client held when the map
    // arrived and what the world grew by since, plus a margin).
    s32 heapLineMiB = 0;
};
ScriptMemorySettings& scriptMemorySettings();
// A fixed budget in bytes, the settings no longer followed (tests; 0: none).
void setScriptMemoryBudget(size_t bytes);
void followScriptMemorySettings();
size_t scriptMemoryBudget();
// The bytes counted as held now.
size_t scriptMemoryHeld();
// Counts bytes a script type holds outside the allocator; false (the
// refusal above, nothing counted) when they do not fit the budget. `what`
// names them in the line ("an image of 8192 x 8192 pixels").
bool takeScriptMemory(size_t bytes, const char* what);
void giveBackScriptMemory(size_t bytes);
// Whether bytes more fit (the refusal when not), counting nothing.
bool admitScriptMemory(size_t bytes, const char* what);
// For a store whose count bounds it better than its bytes (interaction
// buttons, grid menus): whether one more fits beside the `held` there are,
// at most `cap`; past it, the budget's refusal (its line, the script's
// exception), while a script runs.
bool admitScriptCount(size_t held, size_t cap, const char* what);
// Counts bytes held (negative: given back) without a check.
void adjustScriptMemory(long long bytes);
// Whether a script's exception text is the budget's refusal: the script
// that met it is sound (it compiled and goes on running), only its call was
// stopped.
bool isScriptMemoryRefusal(const char* exception);

namespace AngelScript {
class asIScriptContext;
}
// A refusal can raise the script's exception only within a call of a
// registered function; a request the engine makes for the script itself (a
// script object's memory, made by the script's own instruction) has no such
// call, and the exception would be ignored. There the running context is
// aborted instead: its call ends as a time-out's does, and the script host
// reports it as ended for want of memory. The host that owns the calls
// hands in how it aborts (noting the cause under its own lock); with none
// handed in, the context is aborted plainly.
using ScriptMemoryAbort = void (*)(void* owner, AngelScript::asIScriptContext* context);
void setScriptMemoryAbort(ScriptMemoryAbort abort, void* owner);
// Clears it, when that owner's is the one in place.
void clearScriptMemoryAbort(void* owner);

// Bytes an object holds for a script outside the allocator, counted for as
// long as the object keeps them.
class ScriptMemoryShare
{
public:
    ScriptMemoryShare() = default;
    ~ScriptMemoryShare() { giveBack(); }
    ScriptMemoryShare(const ScriptMemoryShare&) = delete;
    ScriptMemoryShare& operator=(const ScriptMemoryShare&) = delete;

    // Holds bytes instead of what it held; false (holding nothing) when they
    // do not fit the budget.
    bool take(size_t bytes, const char* what)
    {
        giveBack();
        if (!takeScriptMemory(bytes, what))
            return false;
        held = bytes;
        return true;
    }
    void giveBack()
    {
        if (held)
            giveBackScriptMemory(held);
        held = 0;
    }
    // Holds bytes instead of what it held, without a check (room already
    // had).
    void hold(size_t bytes)
    {
        if (bytes != held)
            adjustScriptMemory(static_cast<long long>(bytes) - static_cast<long long>(held));
        held = bytes;
    }
    size_t bytes() const { return held; }

private:
    size_t held = 0;
};

// The entries of a native table that scripts add names to (the blobs' and
// the rules' command ids): each new name's entry counts against the budget
// for as long as the table lives, so that a script adding names without end
// meets the budget's refusal instead of taking the process's memory.
class ScriptNameTableShare
{
public:
    // Whether the entry of one more name fits; counted when it does (the
    // refusal when not, while a script runs).
    bool admit(const std::string& name)
    {
        const size_t bytes = entryBytes(name);
        if (!admitScriptMemory(bytes, "a command name"))
            return false;
        share.hold(share.bytes() + bytes);
        return true;
    }
    size_t bytes() const { return share.bytes(); }
    // An entry's node and, past the string's own room, the name's text.
    static size_t entryBytes(const std::string& name) { return 64 + (name.size() > 15 ? name.size() + 1 : 0); }

private:
    ScriptMemoryShare share;
};
