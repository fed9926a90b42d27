#pragma once
// The script side of the high-level zone map: the tile record that the
// "onHighLevelNode" hook classifies, the chunk size setting and the graph
// node that map scripts read.
namespace AngelScript { class asIScriptEngine; }

// Registers CMapZoneTile, SetupHighLevelMapChunkSize and CHighMapNode, in
// that order; the map's registration begins with it.
void registerHighLevelMapScriptApi(AngelScript::asIScriptEngine* engine);
