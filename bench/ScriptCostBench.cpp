// What the script host's own bookkeeping costs a script, on the game's
// script host as the server runs it (a CScriptSystem over the Base data):
//  - a text made and dropped in a script, 200,000 in a loop, of 40 bytes
//    (its buffer on the heap, counted against the script memory budget) and
//    of 3 bytes (inside the string), the script compiler on;
//  - an empty script function called from the host through
//    CScriptFile::CallFunctionArgs, 200,000 times;
//  - a script calling a registered function of the game's interface,
//    200,000 times in a loop;
// the last two with the script compiler on and off. Each figure is the best
// of a few runs, in nanoseconds a text or a call.
#include <benchmark/benchmark.h>

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "QuickMode.h"
#include "data/FileMatcher.h"
#include "jit/ScriptJIT.h"
#include "net/session/Net.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;
using namespace orvbench;

namespace {

// The loops of the script below run this many times (a thousandth in quick mode).
const int kCount = quickOr(200000, 200);
const int kRepeats = quickOr(31, 1);

std::string benchScript()
{
    const std::string n = std::to_string(kCount);
    return "int g_sink = 0;\n"
           "void empty() {}\n"
           "void text40() { for (int i = 0; i < " + n + "; i++) { string s = \"0123456789012345678901234567890123456789\"; } }\n"
           "void text3() { for (int i = 0; i < " + n + "; i++) { string s = \"abc\"; } }\n"
           "void native() { int acc = 0; for (int i = 0; i < " + n + "; i++) acc += XORRandom(2); g_sink = acc; }\n";
}

std::unique_ptr<asIJITCompiler> makeCompiler() { return std::make_unique<CScriptJIT>(11u); }

struct Figures
{
    double text40 = 0, text3 = 0, hostCall = 0, nativeCall = 0;
};

// Best of kRepeats runs of `run`, in nanoseconds per loop step.
template <typename Run>
double bestNs(Run run)
{
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    return best / kCount;
}

Figures measure(bool jit)
{
    Figures figures;
    ScratchBase scratch(jit ? "cost-jit" : "cost-interp");
    std::ofstream("Scripts/CostBench.as") << benchScript();
    CFileMatcher::InitFiles();
    setScriptJitFactory(jit ? &makeCompiler : nullptr);
    {
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CScriptFile* file = scripts.getManager().FindOrCreateScript("CostBench.as");
        if (!file || file->broken || !file->getModule()) {
            std::printf("[ figure ] the benchmark's script does not build\n");
            setScriptJitFactory(&makeCompiler);
            return figures;
        }
        asIScriptModule* module = file->getModule();
        asIScriptFunction* empty = module->GetFunctionByDecl("void empty()");
        figures.text40 = bestNs([&] { file->CallByDecl("void text40()"); });
        figures.text3 = bestNs([&] { file->CallByDecl("void text3()"); });
        figures.hostCall = bestNs([&] {
            for (int i = 0; i < kCount; ++i)
                file->CallFunctionArgs(empty, 0);
        });
        figures.nativeCall = bestNs([&] { file->CallByDecl("void native()"); });
    }
    setScriptJitFactory(&makeCompiler);
    return figures;
}

void BM_ScriptCost(benchmark::State& state)
{
    for (auto _ : state) {
        const Figures on = measure(true);
        const Figures off = measure(false);
        std::printf("[ figure ] text of 40 bytes made and dropped, jit on: %.1f ns\n", on.text40);
        std::printf("[ figure ] text of 3 bytes made and dropped, jit on: %.1f ns\n", on.text3);
        std::printf("[ figure ] host call of an empty function: jit on %.1f ns, jit off %.1f ns\n", on.hostCall, off.hostCall);
        std::printf("[ figure ] script-to-native call: jit on %.2f ns, jit off %.2f ns\n", on.nativeCall, off.nativeCall);
        state.counters["text40_ns"] = on.text40;
        state.counters["text3_ns"] = on.text3;
        state.counters["host_call_jit_ns"] = on.hostCall;
        state.counters["host_call_interp_ns"] = off.hostCall;
        state.counters["native_call_jit_ns"] = on.nativeCall;
        state.counters["native_call_interp_ns"] = off.nativeCall;
    }
}

} // namespace

BENCHMARK(BM_ScriptCost)->Unit(benchmark::kMillisecond)->Iterations(1);
