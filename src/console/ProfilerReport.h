#pragma once
// The profiler's report on the application console.
class CProfiler;

// Prints the report on the application console (nothing without one): the
// header in CRAZY, engine scopes in GENERIC, script scopes and the line
// saying that nothing was collected in WARNING.
void printProfilerReport(CProfiler& profiler);
