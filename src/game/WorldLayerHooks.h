#pragma once
// What the start-up hands the world's layers (blobs, components, rules) from
// above: the debug painter's drawing for the blobs' render.
void installWorldLayerHooks();
