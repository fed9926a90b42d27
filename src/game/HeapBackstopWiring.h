#pragma once
// The joined client's heap line (script/HeapBackstop.h), measured once a
// world tick.
class CWorldTask;

void tickHeapBackstop(CWorldTask& world);
