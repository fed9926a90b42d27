#pragma once
// What the process's heap holds, cheap enough to read at every call of a
// server's scripts.
//
// In a build with the address sanitizer: the bytes its allocator has handed
// out and not had back (its shadow and the freed blocks it keeps back are no
// one's doing). Elsewhere: the bytes operator new has handed out and not had
// back, counted by the replacement operators this file's code defines (each
// block counted at its allocator's usable size): what the program's C++ code
// holds, whichever part of it allocated it. The script library's own blocks
// come from a range of its own (script/ScriptLibraryMemory.h) and are counted
// by the script memory budget instead.
#include <cstddef>

std::size_t heldHeapBytes();
