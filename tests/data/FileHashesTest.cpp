/*
 * Checks how the content cache notices files that changed on disk and reloads them. The reload
 * tests write files into a scratch folder, record their stamps, then edit, restamp or remove them
 * and call CheckFilesChanged often enough to pass every entry. What was reloaded is read from the
 * captured console, from the calls RecordingGraphics noted and from the cache's own maps. A stamp
 * must be recorded before the change, since the difference between the recorded and the present
 * stamp triggers the reload. The last test does the same with a real script host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utime.h>

#include "ConsoleCapture.h"
#include "FileFixtures.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"
#include "net/session/Net.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptTestHost.h"
#include "app/ProcessRole.h"

namespace fs = std::filesystem;

namespace {

// Ends with a newline, so a test can append further settings as whole lines.
const char* const kKnight = "$name = knight\n$sprite_factory = generic_sprite\n$shape_factory = box2d_shape\n"
                            "$inventory_name = Knight\n@$scripts = Knight.as;\nf32 health = 2.0\n";

// Sets the modification time to a fixed second, so that two writes in quick succession still get
// different stamps. A failed ASSERT leaves only this helper, not the test that called it.
void setStamp(const std::string& path, time_t seconds)
{
    utimbuf times{seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Notes texture and shader calls as text in the order they arrive, and plays a renderer that holds
// the one shader glow.
struct RecordingGraphics : CGraphics
{
    std::vector<std::string> calls;
    CPostProcessShader glow = makeGlow();
    static CPostProcessShader makeGlow()
    {
        CPostProcessShader shader("glow", 0.5f, 0.0f, 0.0f);
        shader.on = true;
        shader.material = 3;
        return shader;
    }
    // Cleared by RemoveShader and set by AddShader. While it is false findShader returns null, so
    // the shader's state can be looked up only before the removal or after the new add.
    bool glowExists = true;
    void ReloadTexture(const char* path) override { calls.push_back(std::string("texture ") + path); }
    bool RemoveShader(const char* name) override
    {
        calls.push_back(std::string("remove ") + name);
        const bool existed = glowExists;
        glowExists = false;
        return existed;
    }
    bool AddShader(const char* name, float parameter) override
    {
        // to_string prints six decimals, so 0.5 is noted as 0.500000.
        calls.push_back(std::string("add ") + name + " " + std::to_string(parameter));
        glowExists = true;
        // A newly added shader starts switched off. If it is on after a reload, the reload code
        // switched it on again.
        glow.on = false;
        return true;
    }
    CPostProcessShader* findShader(const char* name) override
    {
        return glowExists && std::string(name) == "glow" ? &glow : nullptr;
    }
};

class FileHashesTest : public testing::Test
{
protected:
    // dir is declared before cwd, so it is ready when the folder is entered, and the old working
    // directory is back before dir is destroyed.
    FileHashesTest() : cwd(dir.path) {}

    // Runs the watch long enough to pass every entry several times.
    void watchAll()
    {
        for (int i = 0; i < 50; ++i)
            CheckFilesChanged(cache);
    }

    ScratchDir dir;
    filetest::ScopedChdir cwd;
    ConsoleCapture console;
    CContentCache cache;
    RecordingGraphics graphics;
    CNet net;
};

} // namespace

TEST(FileHashes, HashFoldAndStripExtension)
{
    ScratchDir dir;
    const std::string empty = dir.write("empty.cfg", "");
    // An empty file has a hash other than 0, which sets it apart from a missing file.
    EXPECT_EQ(FileContentHash(empty), 2256236735u);
    EXPECT_EQ(FileContentHash(dir.file("missing.cfg")), 0u);
    EXPECT_EQ(FileStamp(dir.file("missing.cfg")), 0u);

    // The last four characters go, whatever they are: glow.vert keeps its dot because .vert is
    // five characters long, and abcde is cut to a although it has no dot.
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"abcd", ""}, {"abcde", "a"}, {"glow.vert", "glow."}, {"", ""}, {"Entities/x.cfg", "Entities/x"}};
    for (const auto& c : cases)
        EXPECT_STREQ(StripFileExtension(c.in).c_str(), c.out) << c.in;
}

TEST_F(FileHashesTest, EditedBlobConfigIsReloadedInPlace)
{
    filetest::writeFile("Entities/knight.cfg", kKnight);
    std::string archer = kKnight;
    archer.replace(archer.find("knight"), 6, "archer");
    filetest::writeFile("Entities/archer.cfg", archer);
    // Knight is loaded second and gets index 1, so a reload that put it elsewhere would show.
    cache.PreloadBlobConfig("Entities/archer.cfg", true);
    cache.PreloadBlobConfig("Entities/knight.cfg", true);
    const int index = cache.FindConfigIndex("Entities/knight.cfg");
    ASSERT_EQ(index, 1);
    const u32 bitsBefore = cache.GetConfigStream(index)->getBitsUsed();
    setStamp("Entities/knight.cfg", 1000);
    // Recorded after the stamp was set to 1000, so the first run of the watch finds no difference.
    cache.RecordFileStamp("Entities/knight.cfg");

    // Unchanged files are passed over.
    watchAll();
    EXPECT_EQ(cache.GetConfigStream(index)->getBitsUsed(), bitsBefore);

    // Two more settings make the config's stream longer, so the growth in bits shows that the new
    // text was read.
    filetest::writeFile("Entities/knight.cfg", std::string(kKnight) + "f32 speed = 3.5\nu8 lives = 3\n");
    setStamp("Entities/knight.cfg", 2000);
    testing::internal::CaptureStdout();
    watchAll();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("debug: file changed: Entities/knight.cfg stamp 2000"), std::string::npos) << out;
    EXPECT_EQ(cache.FindConfigIndex("Entities/knight.cfg"), index);
    // Still two streams: the reload replaced the old one and did not add a third.
    EXPECT_EQ(cache.getConfigStreamCount(), 2u);
    EXPECT_GT(cache.GetConfigStream(index)->getBitsUsed(), bitsBefore);
    EXPECT_EQ(cache.fileStamps.at("Entities/knight.cfg"), 2000u);
}

TEST_F(FileHashesTest, DedicatedServerReloadsScriptsButNotTexturesOrShaders)
{
    for (const char* f : {"Scripts/a.as", "Sprites/a.png", "Sounds/a.ogg", "Shaders/glow.vert", "Shaders/glow.frag"})
    {
        filetest::writeFile(f, "x");
        setStamp(f, 1000);
        // Recorded at 1000 and then moved to 2000, so each of the five files counts as changed
        // when the watch starts.
        cache.RecordFileStamp(f);
        setStamp(f, 2000);
    }
    processRole().hostsServer = true;
    testing::internal::CaptureStdout();
    watchAll();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.count("RELOAD SCRIPT: Scripts/a.as"), 1u);
    EXPECT_TRUE(graphics.calls.empty());

    // A server that is also a client with a real driver reloads them all.
    processRole().isClient = true;
    graphics.v_driver = 1;
    graphics.shadersUsable = true;
    testing::internal::CaptureStdout();
    // No file is touched between the two runs. The texture and the shaders must still count as
    // changed here, so the server-only run has to leave their recorded stamps alone.
    watchAll();
    testing::internal::GetCapturedStdout();
    // Both shader files belong to glow, so it is removed and added once for each of them. The
    // sound file leads to no graphics call.
    EXPECT_EQ(graphics.calls, (std::vector<std::string>{"remove glow", "add glow 1.000000", "remove glow",
                                                        "add glow 0.500000", "texture Sprites/a.png"}));
    EXPECT_TRUE(graphics.glow.on); // it existed before the reload
    EXPECT_EQ(console.count("RELOAD VERT: Shaders/glow.vert"), 1u);
    EXPECT_EQ(console.count("RELOAD FRAG: Shaders/glow.frag"), 1u);
}

TEST_F(FileHashesTest, VanishedFileIsReloadedOnceWithStampZero)
{
    filetest::writeFile("Scripts/gone.as", "x");
    cache.RecordFileStamp("Scripts/gone.as");
    fs::remove("Scripts/gone.as");
    testing::internal::CaptureStdout();
    // The first pass finds stamp 0 against the recorded one, reloads and stores 0. From then on 0
    // equals 0, so a hundred calls give a single reload.
    watchAll();
    watchAll();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("debug: file changed"), std::string::npos);
    EXPECT_EQ(console.count("RELOAD SCRIPT: Scripts/gone.as"), 1u);
    EXPECT_EQ(cache.fileStamps.at("Scripts/gone.as"), 0u);
}

TEST_F(FileHashesTest, ScheduleExaminesFilesOnWaitMultiples)
{
    for (const char* f : {"a.as", "b.as", "c.as"})
    {
        filetest::writeFile(f, "x");
        cache.RecordFileStamp(f);
    }
    // Off unless hosting a server with both settings at 1 or more.
    UpdateFileChangeWatch(cache, 5, false, 1, 5);
    UpdateFileChangeWatch(cache, 5, true, 0, 5);
    UpdateFileChangeWatch(cache, 5, true, 1, 0);
    EXPECT_TRUE(cache.watchAtEnd);

    std::vector<std::string> positions;
    // positions[i] is the state after tick i + 1, so index 4 is tick 5. The walk goes a.as, b.as
    // at tick 5, then c.as, end at tick 10, and a.as, b.as again at tick 15.
    for (u64 tick = 1; tick <= 20; ++tick)
    {
        UpdateFileChangeWatch(cache, tick, true, 1, 5);
        UpdateFileChangeWatch(cache, tick, true, 1, 5); // a second frame of the same tick
        positions.push_back(cache.watchAtEnd ? "end" : cache.watchPosition);
    }
    // Ticks 5, 10, 15 and 20, two frames each: first, then one entry per frame.
    EXPECT_EQ(positions[4], "b.as");
    EXPECT_EQ(positions[9], "end");
    EXPECT_EQ(positions[14], "b.as");
    // Tick 4 is no multiple of 5, so the watch has not started yet.
    EXPECT_EQ(positions[3], "end");
}

TEST_F(FileHashesTest, RecordedStampsAndHashes)
{
    filetest::writeFile("x.png", "");
    setStamp("x.png", 123456);
    EXPECT_EQ(cache.RecordFileStamp("x.png"), 123456u);
    cache.RecordFileHash("x.png");
    // The same value as for the empty file in the first test: the hash depends on the content, not
    // on the name.
    EXPECT_EQ(cache.fileHashes.at("x.png"), 2256236735u);
    cache.RecordFileHash("missing.png");
    // A missing file still gets an entry in the map, with hash 0.
    EXPECT_EQ(cache.fileHashes.at("missing.png"), 0u);
    EXPECT_EQ(cache.RecordFileStamp("missing.png"), 0u);
}

namespace {
// Adds nothing to the host fixture; it only gives the test a suite name of its own.
class ScriptHotReload : public scripttest::ScriptHostTest
{
};
} // namespace

TEST_F(ScriptHotReload, ChangedScriptIsRecompiledAndFlaggedForItsReloadHook)
{
    write("Scripts/counter.as", "void main() { record(1); }");
    start();
    CContentCache cache;
    CScriptFile* file = manager().FindOrCreateScript("Scripts/counter.as", true);
    ASSERT_NE(file, nullptr);
    setStamp("Scripts/counter.as", 1000);
    cache.RecordFileStamp("Scripts/counter.as");
    ASSERT_TRUE(file->CallByDecl("void main()"));

    write("Scripts/counter.as", "void main() { record(2); }");
    setStamp("Scripts/counter.as", 2000);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i)
        CheckFilesChanged(cache);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(console->has("RELOAD SCRIPT: Scripts/counter.as"));
    // Looked up again by name, so the check does not rest on the pointer from before the reload.
    CScriptFile* reloaded = manager().FindScript("Scripts/counter.as");
    ASSERT_NE(reloaded, nullptr);
    ASSERT_TRUE(reloaded->CallByDecl("void main()"));
    // The 1 comes from the call before the edit, the 2 from the recompiled script.
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1, 2}));
}
