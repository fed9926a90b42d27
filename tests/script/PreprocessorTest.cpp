/*
 * Exercises what the module builder does to a script's text before the engine compiles it:
 * conditional blocks, defines, includes and metadata. Tests write files into a temporary folder,
 * start the engine, load a main script through a builder, and then look at the compiled module,
 * the builder's own state or the source records and messages kept by the script manager. AddFile
 * has to succeed before Compile is called, and its negative result stands for the whole build. The
 * later fixtures check which folders includes may reach and that a file reached by several paths
 * is loaded once.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "script/ScriptModuleBuilder.h"
#include "script/ScriptSource.h"
#include "ScriptTestHost.h"

using namespace AngelScript;

namespace {

// The builder is passed in by the test rather than made in build(), so that its defines, metadata
// and module can still be queried after the build.
class Preprocessor : public scripttest::ScriptHostTest
{
protected:
    // Builds Scripts/main.as with the given text into a module of its own.
    int build(const std::string& text, CScriptModuleBuilder& builder)
    {
        write("Scripts/main.as", text);
        EXPECT_EQ(builder.BeginModule(engine(), "test"), 0);
        // Must come before AddFile, because a define only affects directives that are processed
        // after it.
        builder.AddDefine("DOVEREV");
        int r = builder.AddFile("Scripts/main.as");
        if (r < 0)
            return r;
        return builder.Compile();
    }
    // Returns the text as the preprocessor left it. Records are found by bare name, without folder
    // or extension, so Scripts/main.as is "main"; an absent record gives a marker text that shows
    // up in the failure output.
    std::string processed(const std::string& key = "main")
    {
        CScriptSource* source = manager().findSource(key);
        return source ? source->text : std::string("<no source>");
    }
};

struct Case
{
    const char* name;
    const char* text;
    // Declarations that must exist as functions in the compiled module, while those in absent must
    // not. Cases that fail to compile leave both lists empty.
    std::vector<const char*> present;
    std::vector<const char*> absent;
    bool compiles;
};

// Each case builds in a fresh engine and is checked twice: by which functions ended up in the
// module, and by the shape of the processed text.
TEST_F(Preprocessor, ConditionalBlocksAndDefines)
{
    const Case cases[] = {
        {"DOVEREV is defined in every build",
         "#ifdef DOVEREV\nvoid a() {}\n#endif\n#ifndef DOVEREV\nvoid b() {}\n#endif\n", {"void a()"}, {"void b()"}, true},
        {"#if tests the same as #ifdef", "#if DOVEREV\nvoid a() {}\n#endif\n#if NOPE\nvoid b() {}\n#endif\n",
         {"void a()"}, {"void b()"}, true},
        {"nested blocks inside an excluded block go with it",
         "#ifdef NOPE\nvoid a() {}\n#ifndef NOPE\nvoid b() {}\n#endif\nvoid c() {}\n#endif\nvoid d() {}\n", {"void d()"},
         {"void a()", "void b()", "void c()"}, true},
        {"nested kept blocks", "#ifdef DOVEREV\n#ifndef NOPE\nvoid a() {}\n#endif\n#endif\n", {"void a()"}, {}, true},
        {"a define counts from its place onward",
         "#ifdef LATER\nvoid early() {}\n#endif\n#define LATER\n#ifdef LATER\nvoid late() {}\n#endif\n",
         {"void late()"}, {"void early()"}, true},
        {"directives inside excluded blocks have no effect",
         "#ifdef NOPE\n#define INSIDE\n#endif\n#ifdef INSIDE\nvoid a() {}\n#endif\nvoid b() {}\n", {"void b()"},
         {"void a()"}, true},
        {"an #endif without a block stays and fails the compile", "void a() {}\n#endif\n", {}, {}, false},
        {"a '#' apart from its word is no directive", "# ifdef NOPE\nvoid a() {}\n", {}, {}, false},
        {"directives in comments and strings are ignored",
         "// #ifdef NOPE\n/* #define X */\nvoid a() {}\n#ifdef X\nvoid b() {}\n#endif\n", {"void a()"}, {"void b()"}, true},
        {"#BRK is blanked up to its line end", "#BRK\nvoid a() {}\n#BRK   void b() {}\n", {"void a()", "void b()"}, {}, true},
        {"a metadata block is blanked", "[custom]\nvoid a() {}\n[other data]\nclass K {}\n", {"void a()"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        CScriptModuleBuilder builder(manager());
        int r = build(c.text, builder);
        EXPECT_EQ(r == 0, c.compiles) << console->joined();
        const std::string text = processed();
        const std::string original = c.text;
        // Removed text is overwritten, not cut out: length and number of line breaks stay the
        // same, which keeps rows and columns in compiler messages equal to those in the file.
        EXPECT_EQ(text.size(), original.size());
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(original.begin(), original.end(), '\n'));
        for (const char* decl : c.present)
            EXPECT_NE(builder.CurrentModule()->GetFunctionByDecl(decl), nullptr) << decl;
        for (const char* decl : c.absent)
            EXPECT_EQ(builder.CurrentModule()->GetFunctionByDecl(decl), nullptr) << decl;
        system.reset();
        console->lines.clear();
    }
}

TEST_F(Preprocessor, DefineTakesOneWordAndLeavesTheRestInTheText)
{
    start();
    CScriptModuleBuilder builder(manager());
    EXPECT_LT(build("#define FOO 5\nvoid a() {}\n", builder), 0);
    EXPECT_TRUE(builder.IsDefined("FOO"));
    // "#define FOO" and the space after it are 12 characters, and 12 blanks stand before the 5.
    // That 5 is left as loose script text, which is why the compile fails although FOO is defined.
    EXPECT_EQ(processed(), "            5\nvoid a() {}\n");
}

TEST_F(Preprocessor, ExcludedBlockKeepsLinesSoErrorsNameTheLineOnDisk)
{
    std::string text = "#ifdef NOPE\n";
    for (int i = 0; i < 20; ++i)
        text += "this is not code " + std::to_string(i) + "\n";
    text += "#endif\nvoid a() { undefinedCall(); }\n";
    start();
    CScriptModuleBuilder builder(manager());
    EXPECT_LT(build(text, builder), 0);
    ASSERT_FALSE(manager().messageLog.empty());
    bool found = false;
    // The log may hold several messages for one error, so any entry with the right file and row
    // will do.
    for (const CompilerMessage& m : manager().messageLog)
        found = found || (m.section == "Scripts/main.as" && m.row == 23);
    EXPECT_TRUE(found) << console->joined();
}

// Covers the ways an include finds its file: beside the including file ("shared.as" from lib),
// from the data folder with or without a leading slash, and by bare name in another folder ('bee'
// is in Scripts/other). "xy" matches none of the files written; it comes last, does not fail the
// build and is not recorded.
TEST_F(Preprocessor, IncludesAreLoadedOnceAndRecordedInEveryRecord)
{
    write("Scripts/lib/shared.as", "int shared() { return 1; }\n");
    write("Scripts/lib/a.as", "#include \"shared.as\"\nint fromA() { return shared(); }\n");
    write("Scripts/lib/extra.as", "int extra() { return 4; }\n");
    write("Scripts/other/bee.as", "#include \"shared\"\n#include \"../lib/extra.as\"\nint fromB() { return 2; }\n");
    write("Scripts/flags.as", "#define SERVER_ONLY\nint flagged() { return 3; }\n");
    start();
    CScriptModuleBuilder builder(manager());
    int r = build("#include \"Scripts/lib/a.as\"\n#include 'bee'\n#include \"/Scripts/flags.as\"\n"
                  "#include \"xy\"\nvoid main() { fromA(); fromB(); flagged(); }\n",
                  builder);
    EXPECT_EQ(r, 0) << console->joined();
    // The define is made in flags.as, so an included file's defines reach the builder that loads
    // it.
    EXPECT_TRUE(builder.IsDefined("SERVER_ONLY"));
    // Includes are recorded through all levels: main names neither shared nor extra itself, but
    // gets them through a and bee.
    const std::set<std::string> rootIncludes = {"a", "bee", "extra", "flags", "shared"};
    EXPECT_EQ(manager().findSource("main")->includes, rootIncludes);
    // shared was already loaded through a.as by the time bee.as asked for it, and bee's record
    // must list it all the same.
    EXPECT_EQ(manager().findSource("bee")->includes, (std::set<std::string>{"extra", "shared"}));
    EXPECT_EQ(manager().findSource("a")->includes, (std::set<std::string>{"shared"}));
    EXPECT_EQ(manager().findSource("main")->name, "main");
    // Each file is one section of the module, loaded once.
    EXPECT_EQ(builder.getIncludedPaths().size(), 6u);
    EXPECT_EQ(manager().findSource("main")->text.find("#include"), std::string::npos);
}

TEST_F(Preprocessor, MissingIncludeWarnsAndSkipsTheRestOfThatFile)
{
    write("Scripts/later.as", "int later() { return 1; }\n");
    start();
    CScriptModuleBuilder builder(manager());
    // The warning goes to standard output and not to the console lines the other tests read, so
    // the capture must surround the build.
    testing::internal::CaptureStdout();
    int r = build("#include \"missing\"\n#include \"later\"\nvoid main() {}\n", builder);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "WARNING: Could not find script include file: missing (in Scripts/main.as)");
    // later.as exists on disk, yet it is not loaded because its include stands after the one that
    // was not found. The build itself still succeeds.
    EXPECT_EQ(manager().findSource("later"), nullptr);
}

// The shortest text that loads is three bytes: "//" gives -1 and "// " gives 1. AddFile alone is
// tested, so nothing is compiled.
TEST_F(Preprocessor, TinyAndMissingFilesFailToLoad)
{
    write("Scripts/two.as", "//");
    write("Scripts/three.as", "// ");
    start();
    struct FileCase { const char* path; int result; };
    // The absent file has to stay last, since the checks after the loop read the last message in
    // the log.
    const FileCase cases[] = {{"Scripts/two.as", -1}, {"Scripts/three.as", 1}, {"Scripts/none.as", -1}};
    for (const FileCase& c : cases) {
        CScriptModuleBuilder builder(manager());
        ASSERT_EQ(builder.BeginModule(engine(), c.path), 0);
        EXPECT_EQ(builder.AddFile(c.path), c.result) << c.path;
    }
    ASSERT_FALSE(manager().messageLog.empty());
    EXPECT_EQ(manager().messageLog.back().message, "Failed to open script file '\\Scripts/none.as'");
    // Row 0, since the error belongs to no line of a script.
    EXPECT_EQ(manager().messageLog.back().row, 0);
}

// Metadata is looked up by the engine's ids and indexes, which exist only after a successful
// build; hence the ASSERT around it.
TEST_F(Preprocessor, MetadataIsFiledUnderTheDeclaredEntities)
{
    start();
    CScriptModuleBuilder builder(manager());
    ASSERT_EQ(build(R"(
[type meta]
class Thing
{
    [field meta] int value;
    [method meta] void act() {}
    [accessor meta] int level { get { return 1; } set {} }
}
[function meta]
void run(int a) {}
[variable meta]
int counter = 5;
[global accessor]
int total { get { return 2; } }
namespace Zone { [in namespace] void inside() {} }
)",
                    builder),
              0)
        << console->joined();
    asIScriptModule* module = builder.CurrentModule();
    int typeId = module->GetTypeIdByDecl("Thing");
    asITypeInfo* type = engine()->GetTypeInfoById(typeId);
    EXPECT_EQ(builder.GetMetadataForType(typeId), "type meta");
    // Index 0 is value, the only stored property of Thing; level consists of accessors and takes
    // no index.
    EXPECT_EQ(builder.GetMetadataForTypeProperty(typeId, 0), "field meta");
    EXPECT_EQ(builder.GetMetadataForTypeMethod(typeId, type->GetMethodByName("act")->GetId()), "method meta");
    // One block before a property with accessors is filed under both generated methods, get_level
    // and set_level. The global total below follows the same rule with get_total.
    EXPECT_EQ(builder.GetMetadataForTypeMethod(typeId, type->GetMethodByName("get_level")->GetId()), "accessor meta");
    EXPECT_EQ(builder.GetMetadataForTypeMethod(typeId, type->GetMethodByName("set_level")->GetId()), "accessor meta");
    EXPECT_EQ(builder.GetMetadataForFunction(module->GetFunctionByDecl("void run(int)")->GetId()), "function meta");
    EXPECT_EQ(builder.GetMetadataForVariable(module->GetGlobalVarIndexByName("counter")), "variable meta");
    EXPECT_EQ(builder.GetMetadataForFunction(module->GetFunctionByName("get_total")->GetId()), "global accessor");
    // inside() is declared without its namespace in the lookup, so the module must search in Zone.
    // This comes last to leave the earlier lookups in the global namespace.
    module->SetDefaultNamespace("Zone");
    EXPECT_EQ(builder.GetMetadataForFunction(module->GetFunctionByDecl("void inside()")->GetId()), "in namespace");
}

} // namespace

namespace {

class IncludeConfinement : public scripttest::ScriptHostTest
{
};

// Includes resolve inside the data folder and the mods folder beside it only:
// an include that climbs out of both (or names an absolute path) fails the
// build with a line, and the file is never read (nor shown by an error).
TEST_F(IncludeConfinement, IncludesStayInTheDataAndModsFolders)
{
    write("Base/Scripts/lib/shared.as", "int shared() { return 1; }\n");
    write("Mods/m/modded.as", "int modded() { return 2; }\n");
    // Not valid script, and easy to recognise: if the file were read, its text could turn up in a
    // compile error, which the "root:x" check would catch.
    write("secret.as", "root:x:0:0:root:/root:/bin/bash\n");
    const std::string absolute = (root / "secret.as").string();
    // Paths count from Scripts/main.as inside Base, so "../../secret.as" lands beside Base.
    // Several refused cases pass through Base or Mods and climb out again, so the resolved path
    // has to decide, not the folders named on the way. The last two show that ".." is allowed as
    // long as the result stays inside.
    struct Case
    {
        std::string include;
        bool builds;
    } cases[] = {
        {"../../secret.as", false},
        {"/../secret.as", false},
        {"/" + absolute, false},
        {"../../Base/../secret.as", false},
        {"../../Mods/../secret.as", false},
        {"../../Mods/m/../../secret.as", false},
        {"../Scripts/lib/shared.as", true},
        {"../../Mods/m/modded.as", true},
    };
    // Makes Base the data folder, with Mods as its sibling.
    ASSERT_EQ(::chdir((root / "Base").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.include);
        start();
        console->lines.clear();
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before AddFile reads it; truncating removes the previous case's text.
        std::ofstream(root / "Base/Scripts/main.as", std::ios::binary | std::ios::trunc)
            << "#include \"" << c.include << "\"\nvoid main() {}\n";
        CScriptModuleBuilder builder(manager());
        ASSERT_EQ(builder.BeginModule(engine(), "test"), 0);
        int r = builder.AddFile("Scripts/main.as");
        if (r >= 0)
            r = builder.Compile();
        EXPECT_EQ(r == 0, c.builds) << console->joined();
        const std::string refusal = "Refused script include '" + c.include + "': outside the data and mods folders";
        // The refusal must appear exactly when the build is expected to fail, and it quotes the
        // include as the script wrote it.
        EXPECT_EQ(console->joined().find(refusal) != std::string::npos, !c.builds) << console->joined();
        EXPECT_EQ(console->joined().find("root:x"), std::string::npos) << console->joined();
        EXPECT_EQ(manager().findSource("secret"), nullptr);
        system.reset();
    }
}

} // namespace

namespace {

class IncludeCycles : public scripttest::ScriptHostTest
{
};

// A file that includes itself (or a file including it) through another
// spelling of its path is loaded once; before, each spelling was a new path
// and the includes went on until the stack ran out.
TEST_F(IncludeCycles, AFileReachedThroughAnotherPathIsLoadedOnce)
{
    // The first two spell main.as itself in other ways. The last one reaches other.as, which
    // includes main.as again, so the cycle runs over two files.
    const char* const cases[] = {
        "#include \"../Scripts/main.as\"\nvoid main() {}\n",
        "#include \"../Scripts/./lib/../main.as\"\nvoid main() {}\n",
        "#include \"lib/main..x/.as\"\nvoid main() {}\n", // not on disk: the index resolves it to a loaded file
        "#include \"lib/../../Scripts/other.as\"\nvoid main() {}\n",
    };
    write("Scripts/other.as", "#include \"../Scripts/main.as\"\nvoid other() {}\n");
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        write("Scripts/main.as", text);
        start();
        CScriptModuleBuilder builder(manager());
        ASSERT_EQ(builder.BeginModule(engine(), "test"), 0);
        ASSERT_GE(builder.AddFile("Scripts/main.as"), 0) << console->joined();
        // Compiling without error is part of the proof: main.as loaded twice would define main()
        // twice in one module.
        EXPECT_EQ(builder.Compile(), 0) << console->joined();
        // Only two scripts exist here, so this bound stops a growing list of spellings without
        // fixing the exact number of entries.
        EXPECT_LE(builder.getIncludedPaths().size(), 3u);
        system.reset();
    }
}

} // namespace
