#pragma once
// Re-links every chunk of the world map's high-level zone map after scripts
// were rebuilt (the zone hook may have changed).
void relinkHighLevelPathMap();
