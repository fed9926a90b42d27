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

constexpr size_t kScriptSmallBlockMax = 512;

// Makes the script library allocate through these functions from now on
// (AngelScript's asSetGlobalMemoryFunctions; it must come before the first
// engine is made for the engines to profit). The calling thread is the one
// whose small blocks come from the lists. False, and nothing changed, in a
// build with the address sanitizer (its checks of the library's memory need
// the general heap) or when the address range cannot be reserved. Once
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
