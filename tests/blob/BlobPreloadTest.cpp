// The throw-away blob of the start-up preload: the content cache builds one
// for each blob config, so that the scripts it names are compiled, the
// config each script came from is recorded and the blob's name leads to its
// config before play. The blob is gone at once and its scripts never run,
// also when a world with a map and rules is up (a config changed in play).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "blob/BlobPreload.h"
#include "blob/BlobScriptWorld.h"
#include "data/ContentCache.h"
#include "data/DataServices.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"

namespace {

using scripttest::recorded;

const char* const kProbe = R"as(
#include "ProbeCommon.as"
void onInit(CBlob@ this) { record(1); }
void onTick(CBlob@ this) { record(2); }
)as";

class BlobPreloadTest : public blobtest::BlobScriptWorldTest
{
protected:
    void SetUp() override
    {
        BlobScriptWorldTest::SetUp();
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("ProbeCommon.as", "const int probeValue = 3;\n");
        write("Probe.as", kProbe);
        write("Entities/probe.cfg", blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", "Probe.as"));
        previous = dataServices().buildThrowAwayBlob;
        dataServices().buildThrowAwayBlob = &PreloadThrowAwayBlob;
    }
    void TearDown() override
    {
        dataServices().buildThrowAwayBlob = previous;
        ClearBlobConfigNames();
        BlobScriptWorldTest::TearDown();
    }
    decltype(DataServices::buildThrowAwayBlob) previous;
};

TEST_F(BlobPreloadTest, TheConfigsScriptsAreBuiltAndRecordedTheNameKnownAndNoBlobStays)
{
    startWorld();
    loadRules();
    ClearBlobConfigNames();
    const size_t blobsBefore = CBlob::blobList.size();
    CContentCache cache;
    recorded().clear();

    cache.PreloadBlobConfig("Entities/probe.cfg", true);

    ASSERT_EQ(cache.preloadedBlobNames.size(), 1u);
    const std::string name = cache.preloadedBlobNames.front();
    // The script was built, and it and what it includes came from this config.
    auto configOf = [&](const std::string& file) {
        for (const auto& [script, config] : cache.scriptConfigs)
            if (script.size() >= file.size() && script.compare(script.size() - file.size(), file.size(), file) == 0)
                return config;
        return std::string("(none)");
    };
    EXPECT_EQ(configOf("Probe.as"), "Entities/probe.cfg");
    // Only scripts are recorded, not the config of the script's own name.
    for (const auto& [script, config] : cache.scriptConfigs)
        EXPECT_EQ(script.substr(script.size() - 3), ".as") << script;
    EXPECT_EQ(configOf("ProbeCommon.as"), "Entities/probe.cfg");
    bool built = false;
    for (const auto& file : getScriptManager()->getScriptFiles())
        if (file && file->path.find("Probe.as") != std::string::npos && file->getModule() && !file->broken)
            built = true;
    EXPECT_TRUE(built);
    // The blob's name leads to its config; the blob itself is gone, and no
    // hook of it ran though the world has a map and rules.
    ASSERT_EQ(blobConfigNames().count(name), 1u);
    EXPECT_EQ(blobConfigNames().at(name), "Entities/probe.cfg");
    EXPECT_EQ(CBlob::blobList.size(), blobsBefore);
    EXPECT_TRUE(recorded().empty());

    // A second config of the same name is refused, and a blob made by the
    // name alone is built from the first config, its scripts run.
    write("Entities/probe2.cfg", blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", "Probe.as"));
    cache.PreloadBlobConfig("Entities/probe2.cfg", true);
    EXPECT_EQ(cache.preloadedBlobNames.size(), 1u);
    CBlob* made = spawn(name, Vec2f(80, 80));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->configName, "Entities/probe.cfg");
    EXPECT_EQ(std::count(recorded().begin(), recorded().end(), 1), 1);
}

TEST_F(BlobPreloadTest, ClearingTheNamesForgetsEveryConfigByName)
{
    startWorld();
    CContentCache cache;
    cache.PreloadBlobConfig("Entities/probe.cfg", true);
    ASSERT_FALSE(blobConfigNames().empty());
    ClearBlobConfigNames();
    EXPECT_TRUE(blobConfigNames().empty());
}

} // namespace
