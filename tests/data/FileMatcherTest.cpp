/*
 * Checks how the files of a data folder are indexed and then found by name, path or wildcard. A
 * test usually calls build, which writes files, enters the folder and has CFileMatcher index it; a
 * CFileMatcher made from a pattern then holds the matches. The index, the mod files, the cached
 * searches and the reported misses are shared by all matchers, so the fixture clears what a test
 * could leave to the next. Warnings are checked through the captured console. Other tests cover
 * the script type and the threads that compute the digests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sched.h>

#include <angelscript.h>
#include <angelscript/scriptstdstring.h>

#include "ConsoleCapture.h"
#include "FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/Md5.h"

namespace {

// A base directory built from the listed files, indexed as at game start.
class FileMatcherTest : public testing::Test
{
protected:
    // The order matters: InitFiles takes no path and works on the current directory, so the files
    // must be written and the folder entered first. The content includes the path, so two files do
    // not share a digest.
    void build(const std::vector<std::string>& files)
    {
        for (const std::string& f : files)
            filetest::writeFile(dir.path / f, "content of " + f);
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles(); // also forgets searches cached by earlier tests
    }
    // Clears the shared mod files and searches, then leaves the folder before dir is destroyed.
    void TearDown() override
    {
        CFileMatcher::ClearModFiles();
        cwd.reset();
    }

    // Makes a new matcher for each call, so a repeated pattern also exercises the shared search
    // cache.
    std::vector<std::string> find(const std::string& pattern)
    {
        CFileMatcher matcher(pattern);
        return matcher.getMatches();
    }

    ScratchDir dir;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    ConsoleCapture console;
};

// Counts lines, not occurrences: a line that holds the text twice counts once.
size_t countContaining(const ConsoleCapture& console, const std::string& text)
{
    return size_t(std::count_if(console.lines.begin(), console.lines.end(),
                                [&](const ConsoleCapture::Line& l) { return l.text.find(text) != std::string::npos; }));
}

} // namespace

TEST_F(FileMatcherTest, IndexHoldsDataFilesWithTheirDigests)
{
    // The hidden file, notes.txt and Maps/map.PNG must stay out of the index. The names that go in
    // keep their upper and lower case.
    build({"Entities/Knight.cfg", "Sprites/a.png", "Sounds/.hidden.ogg", "notes.txt", "Scripts/x.as",
           "Shaders/glow.vert", "Maps/map.PNG"});
    // A copy is sorted, because engineFileHashes belongs to engineFiles by position.
    std::vector<std::string> files = getFileIndex().engineFiles;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Entities/Knight.cfg", "Scripts/x.as", "Shaders/glow.vert",
                                               "Sprites/a.png"}));
    const FileIndex& index = getFileIndex();
    ASSERT_EQ(index.engineFileHashes.size(), index.engineFiles.size());
    for (size_t i = 0; i < index.engineFiles.size(); ++i)
    {
        MD5Digest md5;
        EXPECT_EQ(index.engineFileHashes[i], md5.HashFile(index.engineFiles[i].c_str())) << index.engineFiles[i];
        // An MD5 digest has 16 bytes, written as 32 hex digits.
        EXPECT_EQ(index.engineFileHashes[i].size(), 32u);
    }
}

TEST_F(FileMatcherTest, NameMatchesComeBeforePathAndTailMatches)
{
    build({"Entities/x/knight.png", "Entities/y/redknight.png", "Entities/z/knight_old.png", "Entities/k.cfg"});
    // knight.png as the whole file name comes first, then redknight.png, which contains the
    // pattern. knight_old.png comes last, as it only has the stem and the extension, with other
    // text between them.
    const std::vector<std::string> expected = {"Entities/x/knight.png", "Entities/y/redknight.png",
                                               "Entities/z/knight_old.png"};
    EXPECT_EQ(find("knight.png"), expected);
    EXPECT_EQ(find("Knight.PNG"), expected);
    CFileMatcher m("knight.png");
    EXPECT_EQ(m.getFirst(), "Entities/x/knight.png");
}

TEST_F(FileMatcherTest, SameNamesComeLatestFirstWithAWarning)
{
    build({"a/knight.png", "b/knight.png"});
    // The order of the two files in the index is read, not assumed; the matches must come in its
    // reverse.
    std::vector<std::string> listed = getFileIndex().engineFiles;
    std::reverse(listed.begin(), listed.end());
    EXPECT_EQ(find("knight.png"), listed);
    // One line for the name, with the two paths in match order.
    EXPECT_EQ(countContaining(console, "Files have the same name!"), 1u);
    EXPECT_EQ(countContaining(console, "Files have the same name! (rename for safety) " + listed[0] + " - " + listed[1]), 1u);
}

TEST_F(FileMatcherTest, ManyFilesOfOneNameGiveOneLinePerName)
{
    // 300 files of one name and 20 names shared by two files each (with a
    // path that needs the file-name retry): one line per name, at most a
    // few names listed for one search, and the matches all there.
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i)
        files.push_back("Sprites/d" + std::to_string(i) + "/dup.png");
    for (int i = 0; i < 20; ++i)
        for (const char* folder : {"One", "Two"})
            files.push_back(std::string(folder) + "/shared" + std::to_string(i) + ".cfg");
    build(files);
    EXPECT_EQ(find("dup.png").size(), 300u);
    EXPECT_EQ(countContaining(console, "Files have the same name!"), 1u);
    EXPECT_EQ(countContaining(console, " (300 files of this name)"), 1u);

    console.lines.clear();
    // No path contains Elsewhere, so the search is repeated with shared.cfg. That fits shared0.cfg
    // to shared19.cfg in two folders, which makes 40 files.
    EXPECT_EQ(find("Elsewhere/shared.cfg").size(), 40u);
    // Eight names get a line of their own, and a ninth line sums up the other 12 of the 20.
    EXPECT_EQ(countContaining(console, "Files have the same name! (rename for safety) "), 9u);
    EXPECT_EQ(countContaining(console, "Files have the same name! (rename for safety) 12 more names are shared by "
                                       "several files"),
              1u);
    // A repeated search is answered from the cache and says nothing.
    console.lines.clear();
    EXPECT_EQ(find("dup.png").size(), 300u);
    EXPECT_EQ(countContaining(console, "Files have the same name!"), 0u);
}

TEST_F(FileMatcherTest, ModFilesHideBaseFilesOnlyOnExactNames)
{
    build({"Entities/knight.png", "Entities/archer.png"});
    // No file is written for these two paths; adding them to the index is enough for a search to
    // return them.
    CFileMatcher::AddModFile("Mods/m/knight.png");
    CFileMatcher::AddModFile("Mods/m/redarcher.png");
    EXPECT_EQ(find("knight.png"), std::vector<std::string>{"Mods/m/knight.png"});
    // redarcher.png only contains the name, so it neither hides the base file nor joins it in the
    // result.
    EXPECT_EQ(find("archer.png"), std::vector<std::string>{"Entities/archer.png"});

    CFileMatcher::ClearModFiles();
    // The same pattern was searched above with another result, so clearing the mod files must drop
    // the cached search too.
    EXPECT_EQ(find("knight.png"), std::vector<std::string>{"Entities/knight.png"});
}

TEST_F(FileMatcherTest, PathPatternsAndTheFileNameRetry)
{
    build({"Entities/Knight.cfg", "Rules/x.cfg"});
    EXPECT_EQ(find("entities/knight.cfg"), std::vector<std::string>{"Entities/Knight.cfg"});
    // There is no such folder, so the search falls back to knight.cfg. The pattern mixes both
    // kinds of slash, and the file name is still split off correctly.
    EXPECT_EQ(find("Other\\Place/knight.cfg"), std::vector<std::string>{"Entities/Knight.cfg"});
}

TEST_F(FileMatcherTest, RelativePathsOutsideModsAndCacheFallBackToTheFileName)
{
    build({"Sprites/a.png"});
    struct Case
    {
        const char* pattern;
        bool warned;
    } cases[] = {
        {"../Base/Sprites/a.png", true},
        {"../Mods/x/../a.png", true},
        {"../Mods/x/a.png", false},
        {"../Cache/x/a.png", false},
    };
    // The first pattern goes up to a folder other than Mods or Cache, the second has another step
    // upwards inside it. Both bring the warning and are then matched by their file name, a.png.
    for (const Case& c : cases)
    {
        console.lines.clear();
        CFileMatcher m(c.pattern);
        const size_t warnings = countContaining(console, "attempted to match illegal relative path");
        EXPECT_EQ(warnings, c.warned ? 1u : 0u) << c.pattern;
        if (c.warned)
        {
            EXPECT_EQ(m.getFirst(), "Sprites/a.png") << c.pattern;
        }
    }
    // The console is cleared before each case, so this looks only at the lines of the last
    // pattern.
    EXPECT_EQ(countContaining(console, "\"../Cache/x/a.png\""), 0u);
}

TEST_F(FileMatcherTest, WildcardFindsNumberedFilesForRandomPicks)
{
    build({"Sounds/step1.ogg", "Sounds/step2.ogg", "Sounds/steps/x.ogg", "Sounds/jump.ogg"});
    // The ? stands for the 1 and the 2 but does not stretch over a slash, so steps/x.ogg stays
    // out.
    std::vector<std::string> found = find("sounds/step?.ogg");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Sounds/step1.ogg", "Sounds/step2.ogg"}));

    CFileMatcher m("sounds/step?.ogg");
    // Each draw must be one of the two matches. That both turn up is not demanded, since chance
    // alone could break such a check.
    for (int i = 0; i < 20; ++i)
    {
        const std::string pick = m.getRandom();
        EXPECT_TRUE(pick == "Sounds/step1.ogg" || pick == "Sounds/step2.ogg") << pick;
    }
    CFileMatcher one("jump.ogg");
    EXPECT_EQ(one.getRandom(), "Sounds/jump.ogg");
    CFileMatcher none("nothing.ogg");
    // Without a match the pick is an empty string, so a caller can ask without checking hasMatch
    // first.
    EXPECT_EQ(none.getRandom(), "");
}

TEST_F(FileMatcherTest, MissesAreReportedOnceAndCached)
{
    build({"a.cfg"});
    find("missing.cfg");
    find("missing.cfg");
    EXPECT_EQ(console.count("Match not found for file missing.cfg"), 1u);

    // An empty pattern matches nothing, rather than every file.
    CFileMatcher empty("");
    EXPECT_FALSE(empty.hasMatch());
    EXPECT_EQ(empty.getFirst(), "");
}

// A script can search for any number of names: the cache stays within its
// bound, each miss is told once up to the bound of reported misses, then one
// line says that more go untold; a clear starts both again.
TEST_F(FileMatcherTest, ManyDistinctNamesKeepTheCacheAndTheMissLinesBounded)
{
    build({"a.cfg"});
    // Enough different names to go past the cache's bound twice.
    const size_t names = CFileMatcher::kMaxCachedSearches * 2 + 100;
    for (size_t i = 0; i < names; ++i)
        find("missing" + std::to_string(i) + ".cfg");
    EXPECT_LE(CFileMatcher::CachedSearches(), CFileMatcher::kMaxCachedSearches);
    // The cache goes on taking in searches after it has reached its bound; it is not switched off.
    EXPECT_GT(CFileMatcher::CachedSearches(), 0u);
    EXPECT_EQ(countContaining(console, "Match not found for file missing"), CFileMatcher::kMaxReportedMisses);
    EXPECT_EQ(console.count("Match not found for more than 1024 files; further files not found are not reported"),
              1u);
    // The first miss again, its search long gone from the cache: not told again.
    find("missing0.cfg");
    EXPECT_EQ(console.count("Match not found for file missing0.cfg"), 1u);
    // A file that exists is still found, the cache having started again.
    EXPECT_EQ(find("a.cfg"), std::vector<std::string>{"a.cfg"});

    // This also forgets which misses were reported, so missing0.cfg is told again. The console was
    // not cleared, hence the total of 2 below.
    CFileMatcher::ClearSearchCache();
    EXPECT_EQ(CFileMatcher::CachedSearches(), 0u);
    find("missing0.cfg");
    EXPECT_EQ(console.count("Match not found for file missing0.cfg"), 2u);
}

TEST_F(FileMatcherTest, IteratingWalksEveryMatch)
{
    build({"x/knight.png", "y/redknight.png"});
    CFileMatcher m("knight.png");
    EXPECT_TRUE(m.hasMatch());
    // A new matcher stands before its first match, so iterating has to be called before
    // getCurrent.
    EXPECT_EQ(m.getCurrent(), "");
    std::vector<std::string> walked;
    while (m.iterating())
        walked.push_back(m.getCurrent());
    EXPECT_EQ(walked, m.getMatches());
    // At the end the walk stays finished until reset is called; it does not start over by itself.
    EXPECT_FALSE(m.iterating());
    m.reset();
    EXPECT_TRUE(m.iterating());
    EXPECT_EQ(m.getCurrent(), walked.front());

    // Asking for the text just returned skips the index.
    CFileMatcher again(walked.front());
    // getCurrent returned this very text last, in the check above, so the new matcher takes it as
    // its only match. Another getCurrent call in between would change what this tests.
    EXPECT_EQ(again.getMatches(), std::vector<std::string>{walked.front()});
}

TEST_F(FileMatcherTest, ScriptTypeWalksMatches)
{
    build({"Scripts/a.as", "Scripts/b.as"});
    using namespace AngelScript;
    asIScriptEngine* engine = asCreateScriptEngine();
    // The string type is registered first, because the matcher's script functions take and return
    // strings.
    RegisterStdString(engine);
    RegisterCFileMatcherBindings(engine);
    asIScriptModule* mod = engine->GetModule("test", asGM_ALWAYS_CREATE);
    // Walks the matches as the C++ loop in the test above does and counts those that are not
    // empty. The pattern .as fits both files, so 2 is expected.
    mod->AddScriptSection("s", "int count() { CFileMatcher@ m = CFileMatcher(\".as\"); int n = 0;"
                               " while (m.iterating()) { if (m.getCurrent() != \"\") n++; } return n; }");
    // A script type or method that is registered wrongly shows up here, as a compile error with a
    // negative result.
    ASSERT_GE(mod->Build(), 0);
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(mod->GetFunctionByDecl("int count()"));
    ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(ctx->GetReturnDWord(), 2u);
    // The context is given back before the engine that created it is shut down.
    ctx->Release();
    engine->ShutDownAndRelease();
}

// The hashing threads: one per 256 KiB of data, at most one per file and one
// per processor the process may run on, at least one.
TEST(FileHashWorkers, AsManyAsTheDataJustifiesAndTheProcessorsAllow)
{
    struct Case
    {
        size_t files;
        u64 bytes;
        unsigned processors;
        unsigned workers;
    };
    const u64 step = CFileMatcher::kHashBytesPerWorker;
    // 495608 bytes are about 1.9 steps of 262144 and are rounded up to 2 workers; exactly one step
    // gives 1, and a single byte more gives 2. With 100 steps of data the number is held down by
    // the 15 or 4 processors or by the 3 files. No files, or 0 processors, still give one worker.
    for (const Case& c : {Case{0, 0, 15, 1}, Case{44, 495608, 15, 2}, Case{44, 495608, 1, 1},
                          Case{1000, 100 * step, 15, 15}, Case{1000, 100 * step, 4, 4}, Case{3, 100 * step, 15, 3},
                          Case{10, step, 15, 1}, Case{10, step + 1, 15, 2}, Case{10, 5 * step, 0, 1}})
        EXPECT_EQ(CFileMatcher::hashWorkerCount(c.files, c.bytes, c.processors), c.workers)
            << c.files << " files, " << c.bytes << " bytes, " << c.processors << " processors";
}

// Every file gets its own digest, whether the calling thread hashes them all
// (allowed one processor) or several threads share them.
TEST_F(FileMatcherTest, EveryFileHasItsDigestOnOneThreadOrOnSeveral)
{
    std::vector<std::string> names;
    // Six files of 300 KiB and 18 small ones come to about 1.85 million bytes, just over seven
    // steps of 256 KiB, so up to eight threads are justified.
    for (int i = 0; i < 24; ++i) {
        names.push_back("Sprites/s" + std::to_string(i) + ".png");
        // Some large enough that several threads share the work.
        filetest::writeFile(dir.path / names.back(),
                            std::string(i % 4 == 0 ? 300 * 1024 : 100, char('a' + i)) + names.back());
    }
    // build is not used here, because InitFiles has to run once under each of the two processor
    // masks.
    cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first processor this thread may use; number 0 need not be among them.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    for (const cpu_set_t* allowed : {&one, &all}) {
        // Threads inherit the mask of the thread that starts them, so it also binds the hashing
        // threads started by InitFiles.
        ASSERT_EQ(::sched_setaffinity(0, sizeof *allowed, allowed), 0);
        // The second call must replace the index and not add to it, or the list would hold each
        // file twice.
        CFileMatcher::InitFiles();
        const FileIndex& index = getFileIndex();
        std::vector<std::string> files = index.engineFiles;
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        ASSERT_EQ(index.engineFileHashes.size(), index.engineFiles.size());
        for (size_t i = 0; i < index.engineFiles.size(); ++i) {
            MD5Digest md5;
            EXPECT_EQ(index.engineFileHashes[i], md5.HashFile(index.engineFiles[i].c_str())) << index.engineFiles[i];
        }
    }
    // Leaves the full mask in place for the tests that run later in the same process.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}
