/*
 * Takes a game module through shutdown and restart in a scratch working folder, with one idle task
 * in its scheduler. The fixture hooks the scheduler up before each case and unhooks it afterwards.
 * The cases then judge the result from outside: the autoconfig.cfg on disk, the task's stop count
 * and the restart reason left on the application.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "game/Application.h"
#include "game/GameModule.h"
#include "app/Task.h"
#include "app/TaskScheduler.h"
#include "console/AppConsole.h"
#include "support/OrvProcess.h"

namespace fs = std::filesystem;

namespace {

class IdleTask : public CTask
{
public:
    bool Start() override { return true; }
    void Update() override {}
    void Stop() override { ++stops; }
    int stops = 0;
};

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GameModuleShutdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = scratch.path();
        app.workingDir = (dir.string() + "/").c_str();
        game.scheduler = &scheduler;
        scheduler.AddTask(&task);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the scheduler goes before the module;
        // clearing the pointer keeps the module from holding a dangling one.
        game.scheduler = nullptr;
    }

    orvtest::TempDir scratch; // this case's own folder, removed afterwards
    fs::path dir;
    CApplication app;
    CAppConsole console;
    CGameModule game;
    CTaskScheduler scheduler{30};
    IdleTask task;
};

TEST_F(GameModuleShutdownTest, WritesTheSettingsAndStopsEveryTask)
{
    game.Shutdown();
    EXPECT_TRUE(task.stopped);
    // rfind from position 0 can match just at the start, so 0 means the file opens with the
    // header; a missing file reads as empty and gives npos.
    EXPECT_EQ(readWhole(dir / "autoconfig.cfg").rfind("# BEGIN CONFIG VARIABLES", 0), 0u);
    // A second shutdown is harmless.
    game.Shutdown();
    EXPECT_EQ(scheduler.Run(), 0);
    EXPECT_EQ(task.stops, 1);
}

TEST_F(GameModuleShutdownTest, AfterAFailedStartUpNothingIsWritten)
{
    const std::string settings = "sv_port = 50400 # mine\n";
    std::ofstream(dir / "autoconfig.cfg") << settings;
    game.startupFailed = true;
    game.Shutdown();
    EXPECT_TRUE(task.stopped);
    EXPECT_EQ(readWhole(dir / "autoconfig.cfg"), settings);
}

TEST_F(GameModuleShutdownTest, RestartLeavesItsReasonForTheProcessEntry)
{
    game.Restart();
    EXPECT_EQ(app.restartReason, core::stringc("restart"));
    EXPECT_TRUE(task.stopped);
    game.ResetStarted();
    EXPECT_FALSE(game.started);
}

} // namespace
