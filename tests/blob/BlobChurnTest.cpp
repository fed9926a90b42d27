// A rules script that makes blobs every tick and kills the oldest: whole
// world ticks, so that the deferred deletions and the script garbage
// collection run as on a server. The dictionaries of the dead blobs must go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <angelscript.h>

#include "blob/BlobScriptWorld.h"

namespace blob_churn_test {

namespace {

// Each blob keeps an untyped value, so it has a dictionary with content.
const char* const kChurnRules = R"as(
CBlob@[] made;
void onTick(CRules@ this)
{
	for (int i = 0; i < 5; i++)
	{
		CBlob@ blob = server_CreateBlob("churned.cfg", -1, Vec2f(16 + (made.length() % 30) * 9, 16));
		if (blob !is null)
		{
			blob.set("made at", getGameTime());
			made.push_back(blob);
		}
	}
	if (made.length() > 100)
	{
		const uint over = made.length() - 100;
		for (uint i = 0; i < over; i++)
			made[i].server_Die();
		made.removeRange(0, over);
	}
}
)as";

class BlobChurnTest : public blobtest::BlobScriptWorldTest
{
};

} // namespace

TEST_F(BlobChurnTest, TheScriptHeapStaysBoundedWhileBlobsAreMadeAndKilledEveryTick)
{
    write("Rules/gamemode.cfg", "gamemode_name = Test\nscripts = Churn.as\n");
    write("Churn.as", kChurnRules);
    write("churned.cfg", blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", ""));
    startWorld();
    loadRules();
    const int ticks = 400; // 2,000 blobs made, 100 alive at a time
    AngelScript::asUINT size = 0, largest = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        world->Update();
        engine()->GetGCStatistics(&size);
        largest = std::max(largest, size);
    }
    EXPECT_GE(CBlob::blobList.size(), 100u) << console->joined();
    // The live blobs' dictionaries and what the scripts hold; the dead ones'
    // may wait a few sweeps of the collector, not for ever.
    EXPECT_LT(largest, 1200u) << "the dead blobs' dictionaries stay with the collector";
}

} // namespace blob_churn_test
