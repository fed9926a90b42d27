// The search hook files are plain pointers shared by every brain: each is
// cleared when its script file is destroyed, so none outlives its file.
#include <gtest/gtest.h>

#include <memory>

#include "ai/AiScriptFiles.h"
#include "ai/HighLevelMap.h"
#include "script/ScriptFile.h"

TEST(AiScriptFiles, EachHookFileIsForgottenWhenItsFileGoes)
{
    auto path = std::make_unique<CScriptFile>("PathHooks.as");
    auto zone = std::make_unique<CScriptFile>("ZoneHooks.as");
    auto other = std::make_unique<CScriptFile>("Other.as");
    g_pathScriptFile = path.get();
    g_zoneScriptFile = zone.get();
    g_plannerScriptFile = path.get();
    other.reset();
    EXPECT_EQ(g_pathScriptFile, path.get());
    EXPECT_EQ(g_zoneScriptFile, zone.get());
    path.reset();
    EXPECT_EQ(g_pathScriptFile, nullptr);
    EXPECT_EQ(g_plannerScriptFile, nullptr);
    EXPECT_EQ(g_zoneScriptFile, zone.get());
    zone.reset();
    EXPECT_EQ(g_zoneScriptFile, nullptr);
    // A file without a module runs no hook.
    CScriptFile bare("Bare.as");
    EXPECT_FALSE(aiHookAvailable(&bare, ScriptHook::Free_onPathGetCost));
    EXPECT_FALSE(aiHookAvailable(nullptr, ScriptHook::Free_onPathGetCost));
}
