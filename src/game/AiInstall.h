#pragma once
// Hands the AI to the layers below it: the zone map builder to the map, the
// brain's hooks to the blob, the "generic_brain" component kind to the
// registry, and the watch on the search hook files.
void installAi();
