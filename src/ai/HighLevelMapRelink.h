#pragma once
// Re-links every chunk of the world map's high-level path map after scripts
// were rebuilt.
//
// NOTE: a stand-in until the high-level path map lands: there is none.
void relinkHighLevelPathMap();
