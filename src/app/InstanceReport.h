#pragma once
// Counts of constructed and destroyed instances of the game's long-lived
// object kinds, written to a report when the game has ended.
#include <string>

#include "app/CoreTypes.h"

enum class CountedClass
{
    asScript,
    ScriptData,
    CActor,
    CControls,
    CPlayer,
    CParticle,
    PlayTrackDef,
    PlayDef,
    CTrack,
    Count
};

struct InstanceCounter
{
    s32 created = 0;
    s32 deleted = 0;
};

// The counters of one class; they only ever grow.
InstanceCounter& instanceCounter(CountedClass kind);
// The label the report prints for a class.
const char* instanceLabel(CountedClass kind);

// A member (or base) that counts its owner: every construction, copies
// included, adds to created; every destruction adds to deleted. A constructor
// that fails after this member was built destroys it again, so a failed
// construction counts on both sides.
template <CountedClass Kind>
class CountedInstance
{
public:
    CountedInstance() { ++instanceCounter(Kind).created; }
    CountedInstance(const CountedInstance&) { ++instanceCounter(Kind).created; }
    CountedInstance& operator=(const CountedInstance&) { return *this; }
    ~CountedInstance() { ++instanceCounter(Kind).deleted; }
};

// The report text: one block per class, in the fixed order.
std::string buildInstanceReport();
// Writes the report to the path (truncating it); an unopenable path writes nothing.
void WriteInstanceReport(const char* path);
