#pragma once
// What the blob tests with scripts share: blob configs of the test data with
// scripts of ours, and a fixture with a script host, a world, a small map
// and rules, driven tick by tick.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "map/Map.h"
#include "net/NetObject.h"
#include "script/ScriptTestHost.h"
#include "support/TestPaths.h"

namespace blobtest {

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A config of the test data (a path under the data files) whose script list
// line `line` becomes the list of our scripts.
inline std::string configWithScripts(const std::string& dataFile, const std::string& line, const std::string& scripts)
{
    std::string text = readWhole(orvtest::dataFile(dataFile));
    const size_t at = text.find(line);
    if (at != std::string::npos)
        text.replace(at, line.size(), "@$scripts = " + scripts);
    return text;
}

class BlobScriptWorldTest : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        CNetObject::setAssignsIds(true);
    }
    void TearDown() override
    {
        CNetObject::setAssignsIds(false);
        if (world) {
            world->Stop();
            world.reset();
        }
        ScriptHostTest::TearDown();
    }

    // Starts the script host and a world with a 40 by 20 map and the rules of
    // Rules/gamemode.cfg (written by the caller first).
    void startWorld()
    {
        start();
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = new CMap();
        world->map->CreateTileMap(40, 20, 8, "");
        world->mapLoaded = true;
    }
    void loadRules()
    {
        world->LoadRules("Rules/gamemode.cfg");
        ASSERT_NE(world->rules, nullptr);
    }

    CBlob* spawn(const std::string& config, Vec2f at)
    {
        CBlob* blob = server_CreateBlob(config, true);
        EXPECT_NE(blob, nullptr) << config;
        if (blob)
            blob->setPosition(at);
        return blob;
    }

    // One world tick: the map steps its world and delivers the contacts, then
    // every blob updates.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            world->map->Update();
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateObject();
        }
    }

    std::unique_ptr<CWorldTask> world;
};

} // namespace blobtest
