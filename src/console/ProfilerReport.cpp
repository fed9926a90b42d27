/*
 * Routes each line of the profiler's report to the application console in a colour chosen by its
 * kind; without a console the report is not even requested.
 */
#include "console/ProfilerReport.h"

#include "app/Profiler.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"

void printProfilerReport(CProfiler& profiler)
{
    CConsole* console = getConsole();
    if (!console)
        return;
    profiler.report([console](CProfiler::ReportLine kind, const std::string& text) {
        // There is no default case, so a new kind prints nothing until it is given one.
        switch (kind) {
        case CProfiler::ReportLine::Header:
            console->print(text, ConsoleColour::CRAZY);
            break;
        case CProfiler::ReportLine::EngineScope:
            console->print(text, ConsoleColour::GENERIC);
            break;
        case CProfiler::ReportLine::NothingCollected:
        case CProfiler::ReportLine::ScriptScope:
            console->print(text, ConsoleColour::WARNING);
            break;
        }
    });
}
