#pragma once

#include <cstddef>

// The transport's memory. A packet's buffer (a snapshot, a fragment's
// reassembly, a send) is between a few hundred bytes and some tens of KiB,
// and the transport asks for one and gives one back many times a tick. A
// request of that size from the C library's allocator first merges every
// small block freed since the last such request (the game frees thousands a
// tick), so each packet paid for the whole tick's small frees. Buffers of
// 513 B to 64 KiB come instead from a region of our own, in classes of
// powers of two, each class a list of free buffers that are handed out again
// as they are; other sizes, and any size once its class's part of the region
// is spent, go to the C library. A block from before the transport took these
// buffers (or from the C library) is told apart by its address and freed
// there. Safe from any thread.
namespace enetbuffers {

// Starts the transport with these buffers (the transport's own start, with
// its allocation calls replaced): true when it started.
bool start();

// The transport's allocation calls (exposed for the tests).
void* allocate(size_t size);
void release(void* block);

// Whether a block lies in the region of our own (exposed for the tests).
bool pooled(const void* block);

} // namespace enetbuffers
