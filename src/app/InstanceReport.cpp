/*
 * Tallies constructions and destructions per counted class and turns the two numbers into a text
 * report. CountedInstance members bump the tallies through instanceCounter, and
 * WriteInstanceReport saves what buildInstanceReport composes.
 */
#include "app/InstanceReport.h"

#include <cstdio>

namespace {
// Constant-initialised to zero, so objects built by static initialisers in other files can already
// count themselves.
InstanceCounter g_counters[static_cast<int>(CountedClass::Count)];

// Indexed by the CountedClass value: a new class needs its label at the same position. The
// assertion below checks the number of labels, not their order.
const char* const g_labels[] = {
    "asScript", "ScriptData", "CActor", "CControls", "CPlayer", "CParticle", "PlayTrackDef", "PlayDef", "CTrack",
};
static_assert(sizeof(g_labels) / sizeof(g_labels[0]) == static_cast<int>(CountedClass::Count));
} // namespace

InstanceCounter& instanceCounter(CountedClass kind) { return g_counters[static_cast<int>(kind)]; }

const char* instanceLabel(CountedClass kind) { return g_labels[static_cast<int>(kind)]; }

std::string buildInstanceReport()
{
    std::string report;
    for (int i = 0; i < static_cast<int>(CountedClass::Count); ++i) {
        const std::string label = g_labels[i];
        const InstanceCounter& counter = g_counters[i];
        report += "Instance Report for: " + label + "\n";
        report += std::to_string(counter.created) + " " + label + " created.\n";
        report += std::to_string(counter.deleted) + " " + label + " deleted.\n";
        // With 5 created and 3 deleted, the block reports 2 instances left.
        if (counter.created == counter.deleted)
            report += "all instances of " + label + " destroyed. Good job! :)\n\n";
        else
            report += std::to_string(counter.created - counter.deleted) + " instances of " + label +
                      " were not destroyed!\n\n";
        report += "\n";
    }
    return report;
}

void WriteInstanceReport(const char* path)
{
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return;
    const std::string report = buildInstanceReport();
    std::fwrite(report.data(), 1, report.size(), file);
    std::fclose(file);
}
