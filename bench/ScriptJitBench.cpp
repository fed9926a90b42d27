// The script compiler against the interpreter, side by side in one run:
//  - the time of arithmetic-heavy scripts (integer, floating, 64-bit,
//    conversions) and of a fixed script suite (arithmetic loops, calls to
//    registered functions, handle work) with the compiler and with the
//    interpreter alone, and their ratio;
//  - compile time in microseconds per 1,000 byte-code instructions;
//  - the world tick of the Base game with 32 bots, compiler on and off.
// Goals: 3x the interpreter on arithmetic loops, 1.2x on calls.
#include <benchmark/benchmark.h>

#include <angelscript.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "QuickMode.h"
#include "ai/BotPlayer.h"
#include "data/FileMatcher.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "jit/ScriptJIT.h"
#include "net/session/Net.h"
#include "rules/PlayerManager.h"
#include "script/ScriptArray.h"
#include "script/ScriptManager.h"
#include "script/ScriptString.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;
using namespace orvbench;

namespace {

int g_sink = 0;
// The native function the scripts call. Most pass it their final result once, while the call suite
// enters it on every loop step, so with a body of one addition that figure is mainly the cost of
// crossing from script to native code.
void touch(int v) { g_sink += v; }

// One script engine holding a single module named "bench". Two of them built with true and false
// differ only in the compiler settings, so a difference in run time comes from the compiler.
struct Engine
{
    explicit Engine(bool jit)
    {
        engine = asCreateScriptEngine();
        engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, 1);
        // Line cues are the suspend points placed between statements; without them the loops
        // execute only their own work.
        engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
        // Creating script objects would otherwise trigger collection steps, which would land in
        // the timing of the handle suite.
        engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
        if (jit) {
            compiler = std::make_unique<CScriptJIT>(11u);
            // This must be set before any module is built, because the entry points where machine
            // code can take over are written into the byte code during the build. The compiler is
            // set here too, so build() hands it the functions.
            engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
            engine->SetJITCompiler(compiler.get());
        }
        RegisterStringBindings(engine);
        RegisterArrayBindings(engine, true);
        engine->RegisterGlobalFunction("void touch(int)", asFUNCTION(touch), asCALL_CDECL);
    }
    ~Engine()
    {
        // The engine goes first: while shutting down it gives compiled functions back to the
        // compiler, which must still exist.
        engine->ShutDownAndRelease();
        compiler.reset();
    }
    // Replaces an earlier "bench" module, if there is one. False means the source did not compile,
    // and runMs must not be called then.
    bool build(const char* source)
    {
        asIScriptModule* mod = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        mod->AddScriptSection("bench", source);
        return mod->Build() >= 0;
    }
    // Returns the shortest of the runs in milliseconds, since interruptions by other work can only
    // lengthen a run: 12.4, 11.9 and 15.0 give 11.9. The declaration must match a function of the
    // built module. With no repeats the result is the starting value, 1e30.
    double runMs(const char* decl, int repeats)
    {
        asIScriptFunction* f = engine->GetModule("bench")->GetFunctionByDecl(decl);
        asIScriptContext* ctx = engine->CreateContext();
        double best = 1e30;
        for (int r = 0; r < repeats; ++r) {
            // A context has to be prepared again before each execution; this is done before the
            // clock starts.
            ctx->Prepare(f);
            const auto start = std::chrono::steady_clock::now();
            ctx->Execute();
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ctx->Release();
        return best;
    }

    // Holds the reference from asCreateScriptEngine, given back by ShutDownAndRelease in the
    // destructor.
    asIScriptEngine* engine = nullptr;
    std::unique_ptr<CScriptJIT> compiler;
};

// A printed label and a script. The script must define "void main()", which is the function the
// report runs, and a loop bound has to end in "000000;" to be shortened in quick mode.
struct Suite
{
    const char* name;
    const char* source;
};

// Arithmetic-heavy scripts: integer, floating, 64-bit and conversions.
const Suite kArithmetic[] = {
    {"integer arithmetic", R"(
void main() {
    int acc = 1; int x = 12345;
    for (int i = 0; i < 2000000; i++) {
        x = x * 1103515245 + 12345;
        acc += (x >> 7) % 1000;
        acc ^= i << 3;
        acc -= i / 7;
    }
    touch(acc);
})"},
    {"float arithmetic", R"(
void main() {
    float a = 0.5f; float b = 1.25f; double d = 0.0;
    for (int i = 0; i < 2000000; i++) {
        a = a * 0.999f + b * 0.001f;
        b = b - a * 0.5f + 0.25f;
        d += d * -0.00001 + 1.0001;
    }
    touch(int(a * 1000) + int(b) + int(d));
})"},
    {"64-bit arithmetic", R"(
void main() {
    int64 acc = 0; uint64 h = 1469598103;
    for (int64 i = 0; i < 2000000; i++) {
        h = (h ^ uint64(i)) * 1099511628211;
        acc += int64(h >> 33) - i * 3;
        acc = acc & 0xFFFFFFFFFF;
    }
    touch(int(acc));
})"},
    {"conversions", R"(
void main() {
    double s = 0; int acc = 0;
    for (int i = 0; i < 2000000; i++) {
        float f = float(i) * 0.5f;
        double d = double(f) + 0.25;
        acc += int(d) + int(f);
        int64 l = int64(d * 3.0);
        s += double(l) + float(uint(i));
    }
    touch(acc + int(s));
})"},
};

// The handle suite walks a list of 2,000 nodes 200 times, 400,000 steps in all. Its bounds have
// too few zeros to match in scriptSource, so it runs at full length in quick mode as well.
const Suite kSuite[] = {
    {"arithmetic loops", R"(
void main() {
    int acc = 0; uint bits = 1;
    for (int i = 0; i < 3000000; i++) {
        if ((i & 3) == 0) acc++; else acc--;
        bits = (bits << 1) ^ (bits >> 3) ^ uint(i);
        if (acc > 100) acc = -acc;
    }
    touch(acc + int(bits & 255));
})"},
    {"calls to registered functions", R"(
void main() { for (int i = 0; i < 1000000; i++) touch(i & 1); }
)"},
    {"handle work", R"(
class Node { int v; Node@ next; }
void main() {
    Node@ head = null;
    for (int i = 0; i < 2000; i++) { Node n; n.v = i; @n.next = head; @head = n; }
    int total = 0;
    for (int r = 0; r < 200; r++) {
        Node@ p = head;
        while (p !is null) { total += p.v & 1; @p = p.next; }
    }
    touch(total);
})"},
};

// Quick mode (QuickMode.h): loops of a thousandth of the iterations (their
// bounds of millions lose three zeros), one run each, a few functions
// compiled, a few world ticks with 2 bots.
std::string scriptSource(const char* source)
{
    // Works on a copy, since the suite sources are constants. "i < 2000000;" becomes "i < 2000;",
    // and the three zeros left no longer match, so the search moves on to the next bound.
    std::string text = source;
    if (quickMode())
        for (size_t at = text.find("000000;"); at != std::string::npos; at = text.find("000000;", at))
            text.erase(at, 3);
    return text;
}
const int kRepeats = quickOr(5, 1);

// Compile time: the functions of a module built without the compiler are
// handed to it one by one.
double compileMicrosPerThousandInstructions()
{
    // With no compiler set on this engine, building the module compiles nothing to machine code,
    // and each CompileFunction call below can be timed alone.
    Engine plain(false);
    std::string source;
    for (int i = 0; i < quickOr(300, 10); ++i)
        source += "int f" + std::to_string(i) + "(int x) { int s = 0; for (int k = 0; k < x; k++) { if ((k & 1) == 0) s += k; else s ^= k; } return s + " +
                  std::to_string(i) + "; }\n";
    // Zero stands for a module that did not build.
    if (!plain.build(source.c_str()))
        return 0;
    CScriptJIT jit(11u);
    asIScriptModule* mod = plain.engine->GetModule("bench");
    std::size_t instructions = 0;
    double micros = 0;
    // A first compile checks the engine's layout once; it is not counted.
    {
        asJITFunction out = nullptr;
        jit.CompileFunction(mod->GetFunctionByIndex(0), &out);
        if (out)
            jit.ReleaseJITFunction(out);
    }
    // Time and instruction count both add up over all rounds, so the result is an average and not
    // the best round.
    for (int round = 0; round < kRepeats; ++round) {
        std::vector<asJITFunction> made;
        for (asUINT i = 0; i < mod->GetFunctionCount(); ++i) {
            asIScriptFunction* f = mod->GetFunctionByIndex(i);
            asUINT length = 0;
            asDWORD* bc = f->GetByteCode(&length);
            // Byte code is a run of 32-bit words whose first byte in each instruction is the
            // opcode. Instructions differ in length, so the step is looked up by the opcode's
            // type: one of two words moves p by 2 and counts once.
            for (asDWORD* p = bc; p < bc + length; p += asBCTypeSize[asBCInfo[*reinterpret_cast<asBYTE*>(p)].type])
                ++instructions;
            asJITFunction out = nullptr;
            const auto start = std::chrono::steady_clock::now();
            jit.CompileFunction(f, &out);
            micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            made.push_back(out);
        }
        // Released only after the whole round, outside the timed span. A null entry is a function
        // for which no code was returned.
        for (asJITFunction out : made)
            if (out)
                jit.ReleaseJITFunction(out);
    }
    // For example, 600 microseconds over 40,000 instructions give 15 per 1,000. The test avoids
    // dividing by zero when nothing was counted.
    return instructions ? micros * 1000.0 / double(instructions) : 0;
}

// Player count at the end of the latest worldTickMs call; each call overwrites it.
std::size_t g_players = 0;

std::unique_ptr<asIJITCompiler> makeCompiler() { return std::make_unique<CScriptJIT>(11u); }

// Mean time of one world update in milliseconds, with a server, script system and world made
// afresh for each call. Unlike runMs it averages, so occasional slow ticks count in the result.
double worldTickMs(bool jit)
{
    ScratchBase scratch("jit");
    // Chosen before the script system is constructed below, so that its scripts are built with
    // this setting.
    setScriptJitFactory(jit ? &makeCompiler : nullptr);
    double mean = 0;
    {
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CWorldTask world;
        world.Start();
        world.LoadRules("Rules/Base/gamemode.cfg");
        // A flat map of Base ground, 200 by 100 tiles.
        constexpr u32 width = 200, height = 100, ground = 60;
        world.map = new CMap();
        world.map->CreateTileMap(width, height, 8, "");
        world.map->mapName = "Flat meadow";
        layFlatGround(*world.map, width, height, ground);
        // The corners are inclusive tile positions, so the last ones are 199 and 99.
        world.map->BuildStaticEdges(0, 0, width - 1, height - 1);
        world.mapLoaded = true;
        for (int i = 0; i < 3; ++i)
            world.Update();
        for (int i = 0; i < quickOr(32, 2); ++i)
            AddBot("Bot");
        // Updates with the bots present that are not timed, so joining and starting up stay out of
        // the mean.
        for (int i = 0; i < quickOr(150, 3); ++i)
            world.Update();
        const int ticks = quickOr(600, 5);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ticks; ++i)
            world.Update();
        // 1,200 ms over 600 ticks would give 2.0 ms.
        mean = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / ticks;
        // Read before Stop, while the world is still running; no player manager counts as 0.
        g_players = world.players ? std::size_t(world.players->getPlayersCount()) : 0;
        world.Stop();
    }
    // Puts the compiler back whichever way was measured, so a run with it off does not affect
    // later code.
    setScriptJitFactory(&makeCompiler);
    return mean;
}

void BM_ScriptJitSideBySide(benchmark::State& state)
{
    for (auto _ : state) {
        std::printf("[ figure ] script compiler available in this build: %s\n",
                    CScriptJIT::isNativeAvailable() ? "yes" : "no");
        std::printf("[ figure ] %-32s %12s %12s %12s %10s\n", "suite", "interp ms", "jit ms", "jit/interp", "speed-up");
        auto runSuite = [](const Suite& s) {
            // Fresh engines for each suite, so no module or compiled code carries over from the
            // previous one.
            Engine interp(false), compiled(true);
            const std::string source = scriptSource(s.source);
            // A suite that fails to build on either engine is reported and skipped, and the
            // remaining ones still run.
            if (!interp.build(source.c_str()) || !compiled.build(source.c_str())) {
                std::printf("[ figure ] %s: does not build\n", s.name);
                return;
            }
            const double a = interp.runMs("void main()", kRepeats);
            const double b = compiled.runMs("void main()", kRepeats);
            // With 30 ms interpreted and 10 ms compiled the line shows 0.333 and 3.00x. A time of
            // zero prints 0 instead of dividing by it.
            std::printf("[ figure ] %-32s %12.2f %12.2f %12.3f %9.2fx\n", s.name, a, b, a > 0 ? b / a : 0.0,
                        b > 0 ? a / b : 0.0);
        };
        for (const Suite& s : kArithmetic)
            runSuite(s);
        for (const Suite& s : kSuite)
            runSuite(s);
        std::printf("[ figure ] compile: %.1f us per 1,000 instructions\n", compileMicrosPerThousandInstructions());
        const double on = worldTickMs(true);
        // This run comes second, so the player count printed below is the one from the run with
        // the compiler off.
        const double off = worldTickMs(false);
        std::printf("[ figure ] world tick, Base rules, 32 bots, flat map: jit on %.3f ms, jit off %.3f ms (%zu players)\n",
                    on, off, g_players);
    }
}

} // namespace

// Fixed at one iteration, because the body prints the whole report and repeats its own
// measurements. The time the library shows covers all of that together; the useful figures are the
// printed lines.
BENCHMARK(BM_ScriptJitSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);
