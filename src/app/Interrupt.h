#pragma once
// Ctrl+C handling: the handler only records the request (and restores the
// default action, so a second Ctrl+C ends the process at once); the main loop
// carries it out.

// The SIGINT handler.
void onSigInt(int signal);
// Installs onSigInt for SIGINT.
void installInterruptHandler();
// Tests and clears the interrupt request; true when one was pending.
bool takeInterruptRequest();
