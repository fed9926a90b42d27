#pragma once
// Ctrl+C handling. The first Ctrl+C only records the request; the main loop
// carries it out (an orderly shutdown). A second Ctrl+C ends the process at
// once, and so does the watchdog when the running main loop has neither taken
// the request nor finished a tick within its grace period (a tick that never
// returns): both with
// a line. A Ctrl+C during start-up waits for the loop's first frame.
// The files that keep state (saves, security lists, the autoconfig file,
// config caches) are written through a temporary renamed into place, so
// ending in the middle of a write leaves the old file whole.

// Seconds the running main loop has to take a Ctrl+C before the watchdog ends
// the process: far above the longest tick a sound server has (a huge map
// loaded in a sanitizer build). The environment variable
// ORV_INTERRUPT_GRACE_SECONDS (1 to 3600) sets another.
inline constexpr int kInterruptGraceSeconds = 60;

// The SIGINT handler.
void onSigInt(int signal);
// Installs onSigInt for SIGINT (also when the process was started with SIGINT
// ignored, as a background job of a script is, or blocked) and starts the
// watchdog. Called first thing in the process, so no Ctrl+C is lost.
void installInterruptHandler();
// Called by the main loop after each tick: a loop that still finishes ticks,
// however slowly, is not ended by the watchdog.
void noteTickDone();
// Tests and clears the interrupt request; true when one was pending. The main
// loop calls it at least once a frame; its first call arms the watchdog.
bool takeInterruptRequest();
// Whether a Ctrl+C waits for the main loop, without taking it: a long step
// (a search over a huge list, say) asks this now and then and ends early, so
// that the loop can carry the request out.
bool interruptPending();

// A write past the process's file-size limit fails with EFBIG instead of
// ending the process with SIGXFSZ.
void ignoreFileSizeSignal();
