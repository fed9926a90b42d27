#pragma once
// How the map's list queries hand their results to scripts: appended at the
// end of the caller's array, which is never cleared first. Each answers
// whether the array holds at least one element afterwards.
#include <vector>

#include "app/CoreTypes.h"
#include "script/ScriptArray.h"
#include "script_bindings/NativeArray.h"

class CBlob;
struct HitInfo;
struct MapSector;

bool appendBlobs(ScriptArray& list, const std::vector<CBlob*>& blobs);
// Each record gains the reference that the array's element holds.
bool appendHitInfos(ScriptArray& list, const std::vector<HitInfo*>& records);
// Each sector is appended as its script handle.
bool appendSectors(ScriptArray& list, const std::vector<MapSector*>& sectors);
bool appendMarkers(NativeArray<Vec2f>& list, const std::vector<Vec2f>& positions);
