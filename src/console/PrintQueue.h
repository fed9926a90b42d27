#pragma once
// Console lines printed from threads other than the main thread. They are
// queued here and printed once a frame by the main thread, oldest first, in
// the console's default colour.

// Appends a copy of the text. Any thread.
void queueConsolePrint(const char* text);

// Prints every queued text on the application console and empties the queue.
// Main thread only; nothing printed may queue again (it would wait for itself).
void flushQueuedConsolePrints();

// Empties the queue without printing (after the game has ended).
void discardQueuedConsolePrints();
