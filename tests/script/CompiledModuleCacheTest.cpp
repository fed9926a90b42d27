/*
 * Checks that a script module loaded from the on-disk cache behaves like one built from source,
 * and that a kept file is passed over when it does not fit. startOnce carries most tests: it
 * writes the script, ends the previous script host, starts a new one, builds the module, runs it
 * and gathers the results in an Outcome. Tests compare the Outcomes of several starts, often after
 * changing the source, the engine or the kept file in between.
 */
#include <angelscript.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "script/CompiledModuleCache.h"
#include "script/ScriptModuleBuilder.h"
#include "ScriptTestHost.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

// Counts the functions the engine hands to a compiler to machine code; it
// compiles none of them.
class CountingJit : public asIJITCompiler
{
public:
    // A negative result leaves the function to the byte code interpreter, so scripts still run
    // under this JIT; the output is null because there is no machine code.
    int CompileFunction(asIScriptFunction* function, asJITFunction* output) override
    {
        *output = nullptr;
        ++calls()[function->GetDeclaration(true, true, true)];
        return asNOT_SUPPORTED;
    }
    void ReleaseJITFunction(asJITFunction) override {}
    // One map for all instances, kept for the life of the process; startOnce clears it, or the
    // counts of two starts would add up.
    static std::map<std::string, int>& calls()
    {
        static std::map<std::string, int> counts;
        return counts;
    }
};

const char* const kModule = "Scripts/kept.as#1";

const char* const kScript = "int base = 40 + 2;\n"
                            "[tag of run]\n"
                            "int run(int a)\n"
                            "{\n"
                            "    return a + base;\n"
                            "}\n"
                            "class Thing { int v = 7; int get() { return v; } }\n"
                            "void main()\n"
                            "{\n"
                            "    record(base);\n"
                            "    Thing t;\n"
                            "    record(t.get());\n"
                            "    record(run(1));\n"
                            "}\n"
                            "void fail()\n"
                            "{\n"
                            "    int z = 0;\n"
                            "    record(1 / z);\n"
                            "}\n";

// What one start of the script host makes of the module.
struct Outcome
{
    int built = -1;
    std::vector<long long> values;
    int exceptionLine = 0;
    std::string exception;
    std::string metadata;
    std::map<std::string, int> jitCalls;
    std::vector<std::string> lines;
    // Loads from the cache during this start alone: 0 after a build, 1 when the kept file was
    // used.
    int loaded = 0;
};

class CompiledModules : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        scripttest::ScriptHostTest::SetUp();
        app = std::make_unique<CApplicationState>();
        app->workingDir = (std::filesystem::path(scratch->path()) / "").string().c_str();
        // The program makes its cache folder at start; the kept modules go in
        // a folder of their own inside it.
        std::filesystem::create_directories(std::filesystem::path(scratch->path()) / "Cache");
        // The counts last for the process, so refusals in an earlier test would otherwise use up
        // part of the limit on reported lines.
        resetCompiledModuleCountsForTesting();
        ASSERT_FALSE(runningProgramBuildId().empty()) << "the test program carries no build id";
    }
    void TearDown() override
    {
        stopHost();
        app.reset();
        scripttest::ScriptHostTest::TearDown();
    }

    // The engine gets its own JIT back before it ends, so that it does not end with a pointer to
    // the fixture's counting one. jitSwapped is kept apart from hostJit because the host's JIT may
    // itself be null.
    void stopHost()
    {
        if (system && engine() && jitSwapped)
            engine()->SetJITCompiler(hostJit);
        hostJit = nullptr;
        jitSwapped = false;
        system.reset();
    }

    std::string folder() const { return compiledModuleFolder(); }
    // The path comes from the folder and the module name, not from the script text, so a changed
    // script lands on the same file and replaces it.
    std::string keptFile() const { return compiledModulePath(folder(), kModule); }

    // A new script host builds the module and runs it.
    Outcome startOnce(const std::string& text = kScript, const std::function<void()>& afterStart = {})
    {
        write("Scripts/kept.as", text);
        stopHost();
        console->lines.clear();
        CountingJit::calls().clear();
        const int loadedBefore = compiledModulesLoaded();
        start();
        // The host's own compiler to machine code goes back before the engine ends.
        hostJit = engine()->GetJITCompiler();
        engine()->SetJITCompiler(&countingJit);
        jitSwapped = true;
        // Runs before the builder, so engine changes made here are in force when the cache looks
        // for the module.
        if (afterStart)
            afterStart();
        Outcome out;
        CScriptModuleBuilder builder(manager());
        EXPECT_EQ(builder.BeginModule(engine(), kModule), 0);
        builder.AddDefine("DOVEREV");
        EXPECT_GE(builder.AddFile("Scripts/kept.as"), 0);
        out.built = builder.Compile();
        out.loaded = compiledModulesLoaded() - loadedBefore;
        out.jitCalls = CountingJit::calls();
        asIScriptModule* module = builder.CurrentModule();
        // After a failed build nothing is run and lines stays empty; the console itself still
        // holds the messages.
        if (out.built < 0 || !module)
            return out;
        if (asIScriptFunction* run = module->GetFunctionByDecl("int run(int)"))
            out.metadata = builder.GetMetadataForFunction(run->GetId());
        asIScriptContext* context = engine()->CreateContext();
        recorded().clear();
        if (asIScriptFunction* main = module->GetFunctionByDecl("void main()")) {
            context->Prepare(main);
            EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED);
        }
        out.values = recorded();
        if (asIScriptFunction* fail = module->GetFunctionByDecl("void fail()")) {
            context->Prepare(fail);
            // The line and text are read while the context still holds the exception, before it is
            // released.
            if (context->Execute() == asEXECUTION_EXCEPTION) {
                out.exceptionLine = context->GetExceptionLineNumber();
                out.exception = context->GetExceptionString();
            }
        }
        context->Release();
        for (const scripttest::Line& line : console->lines)
            out.lines.push_back(line.text);
        return out;
    }

    std::string readKept() const
    {
        std::ifstream in(keptFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeKept(const std::string& bytes) const
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next start reads it.
        std::ofstream(keptFile(), std::ios::binary | std::ios::trunc) << bytes;
    }
    // rfind with position 0 can match only at the start of a line, and each match adds 1.
    size_t cacheLines(const Outcome& out) const
    {
        size_t n = 0;
        for (const std::string& line : out.lines)
            n += line.rfind("Script cache:", 0) == 0;
        return n;
    }

    std::unique_ptr<CApplicationState> app;
    CountingJit countingJit;
    asIJITCompiler* hostJit = nullptr;
    bool jitSwapped = false;
};

// Compares what the script did, what was printed and what reached the JIT: a load must hand over
// the same functions as a build and add no line of its own. The loaded count is left out, as it is
// meant to differ.
void expectSameModule(const Outcome& built, const Outcome& loaded)
{
    EXPECT_EQ(loaded.built, built.built);
    EXPECT_EQ(loaded.values, built.values);
    EXPECT_EQ(loaded.exceptionLine, built.exceptionLine);
    EXPECT_EQ(loaded.exception, built.exception);
    EXPECT_EQ(loaded.metadata, built.metadata);
    EXPECT_EQ(loaded.jitCalls, built.jitCalls);
    EXPECT_EQ(loaded.lines, built.lines);
}

TEST_F(CompiledModules, AModuleLoadedFromTheCacheIsTheModuleABuildMakes)
{
    const Outcome built = startOnce();
    ASSERT_EQ(built.built, 0) << console->joined();
    EXPECT_EQ(built.loaded, 0);
    EXPECT_EQ(built.values, (std::vector<long long>{42, 7, 43}));
    EXPECT_EQ(built.exceptionLine, 18);
    EXPECT_EQ(built.exception, "Divide by zero");
    EXPECT_EQ(built.metadata, "tag of run");
    EXPECT_GE(built.jitCalls.size(), 4u); // run, main, fail, Thing's method and constructor
    for (const auto& [function, calls] : built.jitCalls)
        EXPECT_EQ(calls, 1) << function;
    ASSERT_TRUE(std::filesystem::is_regular_file(keptFile())) << keptFile();

    const Outcome loaded = startOnce();
    EXPECT_EQ(loaded.loaded, 1);
    expectSameModule(built, loaded);
    EXPECT_EQ(compiledModuleRefusalLines(), 0);
    // Nothing was left under a temporary name.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        ++files;
        EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(CompiledModules, AChangedSourceIsBuiltAndKeptInPlaceOfTheOldOne)
{
    ASSERT_EQ(startOnce().built, 0);
    std::string changed = kScript;
    // The new text is as long as the old, so size alone cannot show the change; base becomes 52
    // and run(1) gives 53.
    changed.replace(changed.find("40 + 2"), 6, "50 + 2");
    const Outcome rebuilt = startOnce(changed);
    EXPECT_EQ(rebuilt.loaded, 0);
    EXPECT_EQ(rebuilt.values, (std::vector<long long>{52, 7, 53}));
    // A kept file with another key is stale, not damaged, so it is replaced without a console
    // line.
    EXPECT_EQ(cacheLines(rebuilt), 0u);
    const Outcome loaded = startOnce(changed);
    EXPECT_EQ(loaded.loaded, 1);
    EXPECT_EQ(loaded.values, rebuilt.values);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 1);

    // An engine property set after the engine started misses too.
    const auto unsafeReferences = [this] { engine()->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, true); };
    // Each start has a new engine, so the property holds for that start alone. The first start
    // with it builds and overwrites the kept file, the second loads that, and the last, without
    // the property, finds a file made for another key and builds again.
    EXPECT_EQ(startOnce(changed, unsafeReferences).loaded, 0);
    EXPECT_EQ(startOnce(changed, unsafeReferences).loaded, 1);
    EXPECT_EQ(startOnce(changed).loaded, 0);
}

// Asks for the key directly on one running engine and changes one input at a time. The same inputs
// must give the same key, or no kept file would match.
TEST_F(CompiledModules, TheKeyFollowsTheEnginesPropertiesAndInterfaceWhileItRuns)
{
    start();
    const std::vector<ScriptSectionText> sections = {{"Scripts/a.as", "void f() {}\n"}};
    const CompiledModuleKey first = compiledModuleKey(engine(), "a#1", sections);
    EXPECT_EQ(compiledModuleKey(engine(), "a#1", sections), first);
    EXPECT_NE(compiledModuleKey(engine(), "a#2", sections), first);
    EXPECT_NE(compiledModuleKey(engine(), "a#1", {{"Scripts/b.as", "void f() {}\n"}}), first);
    EXPECT_NE(compiledModuleKey(engine(), "a#1", {{"Scripts/a.as", "void g() {}\n"}}), first);
    EXPECT_NE(compiledModuleKey(engine(), "a#1", {{"Scripts/a.as", "void f() {}\n"}, {"", ""}}), first);
    // Toggled on the engine that already gave a key, so a key remembered from the first call would
    // fail the next check.
    engine()->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, !engine()->GetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES));
    const CompiledModuleKey otherProperty = compiledModuleKey(engine(), "a#1", sections);
    EXPECT_NE(otherProperty, first);
    // Only the registration matters; nothing calls the function. The next check compares with
    // otherProperty because the toggled property alone already makes the key differ from first.
    engine()->RegisterGlobalFunction("void extraForTheKey()", asFUNCTION(scripttest::recordValue), asCALL_CDECL);
    EXPECT_NE(compiledModuleKey(engine(), "a#1", sections), otherProperty);
}

TEST_F(CompiledModules, AFileThatFailsItsChecksIsRefusedWithOneLineAndTheModuleIsBuiltAndKeptAgain)
{
    const Outcome built = startOnce();
    ASSERT_EQ(built.built, 0);
    const std::string good = readKept();
    // The header takes 148 bytes: the key's 64 characters are bytes 12 to 75, the length runs up
    // to byte 83, and the digest is bytes 84 to 147. Some cases below change the payload after it,
    // so there must be one.
    ASSERT_GT(good.size(), 148u);
    const std::string key = good.substr(12, 64);
    CompiledModuleKey keyBytes{};
    std::copy(key.begin(), key.end(), keyBytes.begin());

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* reason; // nullptr: a stale file, replaced without a line
    };
    // Flips one bit and keeps the size, so the length still matches and another check has to catch
    // the change.
    auto flipped = [&](size_t at) {
        std::string bytes = good;
        bytes[at] = char(bytes[at] ^ 0x20);
        return bytes;
    };
    // Byte 8 is the low byte of the version, so 9 there reads as version 9; byte 83 is the top
    // byte of the length, so 0x7f makes it huge. The garbage goes through compiledModuleFile,
    // which gives it a matching header, so the engine itself has to refuse it. Its length of 12 is
    // passed because its second byte is zero and would end a C string. Byte 20 lies in the key,
    // which makes the file stale.
    const Case cases[] = {
        {"another magic", flipped(0), "not a compiled module file"},
        {"shorter than a header", good.substr(0, 40), "not a compiled module file"},
        {"empty", std::string(), "not a compiled module file"},
        {"another format version", [&] { std::string b = good; b[8] = 9; return b; }(), "format version 9"},
        {"cut short", good.substr(0, good.size() - 5), "its length does not match"},
        {"longer than it says", good + "tail", "its length does not match"},
        {"a length past the bound", [&] { std::string b = good; b[83] = 0x7f; return b; }(), "its length does not match"},
        {"a changed payload", flipped(good.size() - 1), "its digest does not match"},
        {"a changed digest", flipped(100), "its digest does not match"},
        {"byte code the engine cannot read", compiledModuleFile(keyBytes, std::string("\x05\x00\xff\xff garbage", 12)),
         "the engine could not load it"},
        {"another key", flipped(20), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten of the cases expect a line but a process reports only five refusals, so without this
        // reset the sixth would fail.
        resetCompiledModuleCountsForTesting();
        writeKept(c.bytes);
        const Outcome refused = startOnce();
        EXPECT_EQ(refused.loaded, 0);
        EXPECT_EQ(refused.built, 0);
        EXPECT_EQ(refused.values, built.values);
        EXPECT_EQ(refused.exceptionLine, built.exceptionLine);
        if (c.reason) {
            ASSERT_EQ(cacheLines(refused), 1u) << console->joined();
            EXPECT_EQ(refused.lines.front(),
                      "Script cache: refused " + keptFile() + " (" + c.reason + "); building from source");
            // The rest is what a build prints.
            EXPECT_EQ(std::vector<std::string>(refused.lines.begin() + 1, refused.lines.end()), built.lines);
        } else {
            EXPECT_EQ(refused.lines, built.lines);
        }
        // The build put a good file in its place.
        EXPECT_EQ(readKept(), good);
        EXPECT_EQ(startOnce().loaded, 1);
    }

    // A pipe in the file's place neither holds the build up nor is read; the
    // build puts a file there.
    std::filesystem::remove(keptFile());
    // Opening a pipe for reading normally blocks until a writer comes, so a cache that opened it
    // like a plain file would hang the test here.
    ASSERT_EQ(::mkfifo(keptFile().c_str(), 0600), 0);
    const Outcome piped = startOnce();
    EXPECT_EQ(piped.values, built.values);
    EXPECT_EQ(cacheLines(piped), 0u);
    ASSERT_TRUE(std::filesystem::is_regular_file(keptFile()));
    EXPECT_EQ(readKept(), good);

    // In one process only the first few refusals are reported.
    resetCompiledModuleCountsForTesting();
    size_t lines = 0;
    // Each start puts a good file back, so the damage is written anew every time: eight refusals,
    // of which five are reported.
    for (int i = 0; i < 8; ++i) {
        writeKept(flipped(0));
        lines += cacheLines(startOnce());
    }
    EXPECT_EQ(lines, 5u);
}

TEST_F(CompiledModules, AModuleThatSaidAnythingOrThatTheLoaderMightNotRestoreExactlyIsNotKept)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool warnDeprecated = false;
    };
    const Case cases[] = {
        {"a warning", "void main() { array<int> a = {1, 2}; record(a.length()); }\n", true},
        {"a shared class", "shared class Common { int v; }\nvoid main() { record(1); }\n"},
        {"an enumeration", "enum Kind { One = 1 }\nvoid main() { record(One); }\n"},
        {"a function definition", "funcdef void Callback();\nvoid main() { record(1); }\n"},
        {"a default argument", "int twice(int a = 2) { return a * 2; }\nvoid main() { record(twice()); }\n"},
        {"a default argument of a method",
         "class K { int m(int a = 3) { return a; } }\nvoid main() { K k; record(k.m()); }\n"},
        {"an imported function", "import void elsewhere() from \"other\";\nvoid main() { record(1); }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one module name and so one path; a file kept by an earlier case would
        // spoil the check that none exists.
        std::filesystem::remove_all(folder());
        bool warn = c.warnDeprecated;
        // The setting points at a local of this round, so it goes back to null before the round
        // ends.
        scriptHostSettings().warnDeprecated = &warn;
        const Outcome first = startOnce(c.text);
        if (c.warnDeprecated) {
            EXPECT_FALSE(first.lines.empty());
        }
        EXPECT_FALSE(std::filesystem::exists(keptFile())) << console->joined();
        const Outcome second = startOnce(c.text);
        EXPECT_EQ(second.loaded, 0);
        // What the first start printed has to appear again; a module loaded from the cache would
        // skip the compile that prints the warning.
        EXPECT_EQ(second.lines, first.lines);
        scriptHostSettings().warnDeprecated = nullptr;
    }
    // The same script without the word is kept.
    std::filesystem::remove_all(folder());
    ASSERT_EQ(startOnce("void main() { record(1); }\n").built, 0);
    EXPECT_TRUE(std::filesystem::exists(keptFile()));
}

TEST_F(CompiledModules, NothingIsKeptWithoutAWorkingDirectoryOrOutsideACacheFolderTheProgramMade)
{
    const std::filesystem::path cache = std::filesystem::path(scratch->path()) / "Cache";
    // The cache makes its own folder inside Cache but not Cache itself; with that gone, builds
    // still succeed and leave nothing behind.
    std::filesystem::remove_all(cache);
    EXPECT_EQ(startOnce().built, 0);
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_EQ(startOnce().loaded, 0);

    std::filesystem::create_directories(cache);
    // With a plain file in its place the folder comes back as an empty string, and the build must
    // not replace or delete that file.
    std::ofstream(cache / "compiled") << "a file in the folder's place";
    EXPECT_EQ(compiledModuleFolder(), "");
    EXPECT_EQ(startOnce().built, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(cache / "compiled"));
    EXPECT_EQ(startOnce().loaded, 0);
    std::filesystem::remove(cache / "compiled");

    // A link in the folder's place, even to a folder, is not followed.
    const std::filesystem::path elsewhere = std::filesystem::path(scratch->path()) / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, cache / "compiled");
    EXPECT_EQ(compiledModuleFolder(), "");
    EXPECT_EQ(startOnce().built, 0);
    EXPECT_EQ(startOnce().loaded, 0);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    std::filesystem::remove(cache / "compiled");

    // Cache still exists at this point, so the empty working directory alone is what turns the
    // cache off.
    app->workingDir = "";
    EXPECT_EQ(compiledModuleFolder(), "");
    EXPECT_EQ(startOnce().built, 0);
    EXPECT_FALSE(std::filesystem::exists(cache / "compiled"));
    EXPECT_EQ(startOnce().loaded, 0);
}

} // namespace

namespace {

// The folder stays within its bounds whatever names the modules had: the
// oldest kept files make room, and a file the cache did not write stays.
TEST_F(CompiledModules, AFullFolderDropsItsOldestKeptFilesToKeepANewOne)
{
    namespace fs = std::filesystem;
    struct Row
    {
        const char* what;
        size_t files;     // kept files already there, oldest first
        u64 firstSize;    // the size of the oldest of them
        size_t removed;   // how many of the oldest must go
    };
    // First row: the folder is full, so one new file needs one place. Second row: the oldest file
    // fills the byte limit by itself, so the other two, 32 bytes together, and the new one fit
    // only once it is dropped. Third row: ten files of 16 bytes, and nothing has to go.
    const Row rows[] = {
        {"as many files as it may hold", kMaxKeptCompiledModules, 16, 1},
        {"a few files, the oldest as large as it may hold", 3, kMaxKeptCompiledModuleBytes, 1},
        {"room to spare", 10, 16, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = fs::path(scratch->path()) / "Cache" / "compiled";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<fs::path> olds;
        const auto now = fs::file_time_type::clock::now();
        for (size_t i = 0; i < row.files; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "%032zx.bin", i);
            olds.push_back(dir / name);
            std::ofstream(olds.back(), std::ios::binary) << "old";
            // Sparse: the size counts, the disk holds nothing.
            fs::resize_file(olds.back(), i == 0 ? row.firstSize : 16);
            // Set last, as the write and the resize both change the time. File 0 is 1000 hours
            // old, file 1 is 999, and so on, so index order is age order.
            fs::last_write_time(olds.back(), now - std::chrono::hours(1000 - i));
        }
        // It must not count as a kept file either: if it did, the first row would have to drop
        // two.
        std::ofstream(dir / "notes.txt") << "not the cache's";

        EXPECT_EQ(startOnce().loaded, 0);
        EXPECT_TRUE(fs::exists(keptFile()));
        for (size_t i = 0; i < olds.size(); ++i)
            EXPECT_EQ(fs::exists(olds[i]), i >= row.removed) << olds[i];
        EXPECT_TRUE(fs::exists(dir / "notes.txt"));
        // The new file must not be dropped to make room, so a further start still finds it.
        EXPECT_EQ(startOnce().loaded, 1);
    }
}

} // namespace
