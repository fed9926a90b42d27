// Hits, damage and healing with recording scripts of our own; the hit record
// on the wire and a client's reading of it; the inventory access test; the
// respawn point a blob offers; a command sent to one player.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>

#include <enet/enet.h>

#include "app/Entity.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "blob/BlobHitRecord.h"
#include "map/Map.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptTestHost.h"
#include "support/RepeatedRefusal.h"

namespace {

using scripttest::recorded;
using scripttest::ScriptHostTest;

std::string config(const std::string& scripts, f32 health)
{
    return "$sprite_factory =\n$shape_factory =\n$movement_factory =\n$brain_factory =\n$attachment_factory =\n"
           "$inventory_factory =\n$name = dummy\n@$scripts = " +
           scripts + "\nf32 health = " + std::to_string(health) +
           "\n$inventory_name = Dummy\n$inventory_icon = -\nu8 inventory_icon_frame = 0\n"
           "u8 inventory_icon_frame_width = 0\nu8 inventory_icon_frame_height = 0\nu8 inventory_used_width = 1\n"
           "u8 inventory_used_height = 1\nu8 inventory_max_stacks = 1\n";
}

// Records the damage each onHit sees (in thousandths), passes it on.
const char* const kRecordHit = R"as(
f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	record(int(damage * 1000));
	return damage;
}
)as";
// Doubles the damage.
const char* const kDouble = R"as(
f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	record(1000000 + int(damage * 1000));
	return damage * 2;
}
)as";
// Throws before it can return.
const char* const kThrow = R"as(
f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	record(2000000 + int(damage * 1000));
	CBlob@ none;
	return none.getHealth();
}
)as";
// Adds one; cancels a hit with custom data 7.
const char* const kAddOne = R"as(
f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	record(3000000 + int(damage * 1000));
	return customData == 7 ? 0 : damage + 1;
}
)as";
// The hitter hears what the hit took.
const char* const kHitter = R"as(
void onHitBlob(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitBlob, u8 customData)
{
	record(4000000 + int(damage * 1000));
}
void onHitMap(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData)
{
	record(5000000 + int(worldPoint.x) * 1000 + int(velocity.y) * 100 + int(damage * 10) + customData);
}
)as";
const char* const kRulesHook = R"as(
f32 onBlobTakeDamage(CRules@ this, CBlob@ victim, CBlob@ attacker, f32 DamageScale)
{
	record(6000000 + int(DamageScale * 1000));
	return DamageScale;
}
)as";
const char* const kAccess = R"as(
bool isInventoryAccessible(CBlob@ this, CBlob@ forBlob)
{
	record(7000000);
	return this.hasTag("open");
}
)as";
const char* const kAccessThrows = R"as(
bool isInventoryAccessible(CBlob@ this, CBlob@ forBlob)
{
	CBlob@ none;
	return none.hasTag("open");
}
)as";

class BlobDamageTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        CNetObject::setAssignsIds(true);
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        queuedOnceMessages().clear();
        CNetObject::setAssignsIds(false);
        if (world) {
            world->Stop();
            world.reset();
        }
        ScriptHostTest::TearDown();
    }

    // A world with a small map and rules whose scripts are given.
    void startWorld(const std::string& rulesScripts = "")
    {
        write("Rules/gamemode.cfg", "gamemode_name = Test\n" +
                                        (rulesScripts.empty() ? std::string() : "scripts = " + rulesScripts + "\n"));
        for (auto [name, text] : {std::pair{"RecordHit.as", kRecordHit}, {"Double.as", kDouble}, {"Throw.as", kThrow},
                                  {"AddOne.as", kAddOne}, {"Hitter.as", kHitter}, {"RulesHook.as", kRulesHook},
                                  {"Access.as", kAccess}, {"AccessThrows.as", kAccessThrows}, {"None.as", "void nothing() {}\n"}})
            write(name, text);
        start();
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = new CMap();
        world->map->CreateTileMap(40, 20, 8, "");
        world->mapLoaded = true;
        world->LoadRules("Rules/gamemode.cfg");
        ASSERT_NE(world->rules, nullptr);
        world->rules->attackdamage_modifier = 1.0f;
        world->rules->friendlydamage_modifier = 0.5f;
    }

    CBlob* blob(const std::string& scripts, f32 health, u8 team = 0)
    {
        const std::string name = "dummy" + std::to_string(++configs) + ".cfg";
        write(name, config(scripts, health));
        CBlob* made = server_CreateBlob(name, true);
        EXPECT_NE(made, nullptr) << console->joined();
        if (made)
            made->teamNum = team;
        return made;
    }

    // The hit records (engine command 8) queued so far, as their parameters.
    std::vector<CBitStream> hitRecords()
    {
        std::vector<CBitStream> found;
        for (OnceMessage& m : queuedOnceMessages()) {
            if (m.type != 70)
                continue;
            CBitStream& s = m.payload;
            s.ResetBitIndex();
            s.read_u16();
            const u32 bits = s.read_u32();
            if (s.read_u8() != 8)
                continue;
            CBitStream params;
            params.writeBitStream(&s, s32(s.getBitIndex()), s32(bits));
            params.ResetBitIndex();
            found.push_back(params);
        }
        return found;
    }

    int dieMessages(CBlob* b)
    {
        return int(std::count_if(b->messages.begin(), b->messages.end(),
                                 [](const BlobMessageRecord& m) { return m.id == MSG_DIE; }));
    }

    std::unique_ptr<CWorldTask> world;
    int configs = 0;
};

TEST_F(BlobDamageTest, FriendlyDamageScalesOnlySameTeamsBelow200AndNeverSelf)
{
    startWorld();
    struct Case
    {
        u8 hitterTeam, hitTeam;
        bool self, hurtTeamMate;
        int seen; // thousandths of the damage the onHit hook sees for 2.0
    };
    const Case cases[] = {
        {3, 3, false, false, 1000},     // same team: scaled by 0.5
        {3, 4, false, false, 2000},     // other team
        {3, 3, false, true, 2000},      // hurtTeamMate
        {200, 200, false, false, 2000}, // teams of 200 and more never
        {255, 255, false, false, 2000},
        {199, 199, false, false, 1000},
        {3, 3, true, false, 2000}, // a blob hitting itself
    };
    for (const Case& c : cases) {
        recorded().clear();
        CBlob* hit = blob("RecordHit.as", 100.0f, c.hitTeam);
        CBlob* hitter = c.self ? hit : blob("None.as", 1.0f, c.hitterTeam);
        ASSERT_TRUE(hit && hitter);
        hitter->server_Hit(hit, Vec2f(1, 2), Vec2f(0, 0), 2.0f, 0, c.hurtTeamMate);
        ASSERT_EQ(recorded().size(), 1u) << int(c.hitterTeam) << " " << int(c.hitTeam);
        EXPECT_EQ(recorded()[0], c.seen) << int(c.hitterTeam) << " " << int(c.hitTeam) << " self " << c.self;
    }
}

TEST_F(BlobDamageTest, SmallDamageIsNotAppliedAndNegativeDamageHeals)
{
    startWorld();
    world->rules->attackdamage_modifier = 2.0f;
    CBlob* hit = blob("None.as", 2.0f, 1);
    CBlob* hitter = blob("None.as", 1.0f, 2);
    ASSERT_TRUE(hit && hitter);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 0.0005f, 0, false);
    EXPECT_FLOAT_EQ(hit->health, 2.0f);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), -0.5f, 0, false);
    EXPECT_FLOAT_EQ(hit->health, 3.0f); // above the initial health: hits do not cap
    EXPECT_FLOAT_EQ(hit->lastHealth, 3.0f);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 0.25f, 0, false);
    EXPECT_FLOAT_EQ(hit->health, 2.5f);

    // Healing is scaled too and stops at the initial health; setting does not.
    hit->server_Heal(10.0f);
    EXPECT_FLOAT_EQ(hit->health, 2.0f);
    hit->server_SetHealth(7.0f);
    EXPECT_FLOAT_EQ(hit->health, 7.0f);
    // Each hit by another blob was recorded for the damage record.
    EXPECT_EQ(hit->damagePlayers.size(), 2u);
    EXPECT_EQ(hit->recentDamageCountdown, 300);
    // Direct damage: scaled, no hooks and no death; no damager, no record.
    hit->Damage(4.0f, nullptr);
    EXPECT_FLOAT_EQ(hit->health, -1.0f);
    EXPECT_EQ(dieMessages(hit), 0);
    EXPECT_EQ(hit->playerOfRecentDamage, nullptr);
    EXPECT_EQ(hit->damagePlayers.size(), 2u);

    // A client changes nothing.
    setServer(false);
    hit->server_SetHealth(1.0f);
    hit->server_Heal(1.0f);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 5.0f, 0, false);
    EXPECT_FLOAT_EQ(hit->health, -1.0f);
}

TEST_F(BlobDamageTest, TheOnHitChainPassesDamageOnAndAThrowingHookChangesNothing)
{
    startWorld("RulesHook.as");
    CBlob* hit = blob("Double.as; Throw.as; AddOne.as", 10.0f, 1);
    CBlob* hitter = blob("Hitter.as", 1.0f, 2);
    ASSERT_TRUE(hit && hitter);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 1.0f, 0, false);
    // 1 doubled to 2; the throwing hook sees 2 and leaves it; 2 + 1 = 3; the
    // rules' hook sees 3; the hitter hears that 3 was taken.
    EXPECT_EQ(recorded(), (std::vector<long long>{1001000, 2002000, 3002000, 6003000, 4003000}));
    EXPECT_FLOAT_EQ(hit->health, 7.0f);
    // Three hooks: a record of five entries.
    const auto records = hitRecords();
    ASSERT_EQ(records.size(), 1u);
    CBitStream record = records[0];
    HitRecordHeader header;
    std::vector<HitRecordPair> pairs;
    ASSERT_EQ(readHitRecord(record, header, pairs), nullptr);
    ASSERT_EQ(pairs.size(), 5u);
    const f32 expected[5][2] = {{10, 1}, {10, 2}, {10, 2}, {10, 3}, {7, 3}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(pairs[i].health, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(pairs[i].damage, expected[i][1]) << i;
    }
    EXPECT_EQ(header.hitBlob, hit->netId);

    // A hook that returns 0 cancels: no rules hook, no health change, N + 1
    // entries, and the hitter hears 0. (The file that threw is broken now,
    // and the server skips broken files: two hooks run.)
    recorded().clear();
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 1.0f, 7, false);
    EXPECT_EQ(recorded(), (std::vector<long long>{1001000, 3002000, 4000000}));
    EXPECT_FLOAT_EQ(hit->health, 7.0f);
    CBitStream second = hitRecords().at(1);
    ASSERT_EQ(readHitRecord(second, header, pairs), nullptr);
    EXPECT_EQ(pairs.size(), 3u);
    EXPECT_EQ(hit->lastHitData, 7u);
}

TEST_F(BlobDamageTest, TheRecordOfAPlainHitHasItsBytes)
{
    startWorld();
    CBlob* hit = blob("None.as", 2.0f, 1);
    CBlob* hitter = blob("None.as", 1.0f, 2);
    ASSERT_TRUE(hit && hitter);
    queuedOnceMessages().clear(); // what the blobs' creation sent
    hitter->server_Hit(hit, Vec2f(1.5f, -2.0f), Vec2f(0.25f, 4.0f), 1.0f, 9, false);
    EXPECT_FLOAT_EQ(hit->health, 1.0f);

    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    OnceMessage& m = queuedOnceMessages()[0];
    EXPECT_EQ(m.type, 70);
    EXPECT_EQ(m.netId, hitter->netId);
    CBitStream& s = m.payload;
    s.ResetBitIndex();
    EXPECT_EQ(s.read_u16(), hitter->netId);
    // 4 x 32, the count, two new entries of 1 + 64 bits, the blob and the data.
    EXPECT_EQ(s.read_u32(), 128u + 8u + 65u + 65u + 16u + 8u);
    EXPECT_EQ(s.read_u8(), 8);
    EXPECT_EQ(s.read_u32(), 0x3FC00000u); // 1.5
    EXPECT_EQ(s.read_u32(), 0xC0000000u); // -2.0
    EXPECT_EQ(s.read_u32(), 0x3E800000u); // 0.25
    EXPECT_EQ(s.read_u32(), 0x40800000u); // 4.0
    EXPECT_EQ(s.read_u8(), 2);
    EXPECT_TRUE(s.read_bool());
    EXPECT_EQ(s.read_u32(), 0x40000000u); // health 2
    EXPECT_EQ(s.read_u32(), 0x3F800000u); // damage 1
    EXPECT_TRUE(s.read_bool());
    EXPECT_EQ(s.read_u32(), 0x3F800000u); // health 1
    EXPECT_EQ(s.read_u32(), 0x3F800000u); // damage 1
    EXPECT_EQ(s.read_u16(), hit->netId);
    EXPECT_EQ(s.read_u8(), 9);
    EXPECT_EQ(s.getBitIndex(), s.getBitsUsed());

    // An entry equal to the one before takes one bit.
    CBitStream out;
    writeHitRecord(out, {Vec2f(), Vec2f(), 5, 1}, {{2.0f, 1.0f}, {2.0f, 1.0000001f}, {1.0f, 1.0f}});
    EXPECT_EQ(out.getBitsUsed(), 128u + 8u + 65u + 1u + 65u + 24u);
}

TEST_F(BlobDamageTest, AShortOrOverlongRecordIsRefusedWithALine)
{
    startWorld();
    CBitStream whole;
    writeHitRecord(whole, {Vec2f(1, 2), Vec2f(3, 4), 77, 5}, {{2.0f, 1.0f}, {1.0f, 1.0f}});
    HitRecordHeader header;
    std::vector<HitRecordPair> pairs;
    whole.ResetBitIndex();
    ASSERT_EQ(readHitRecord(whole, header, pairs), nullptr);
    EXPECT_EQ(header.hitBlob, 77);
    EXPECT_EQ(header.customData, 5);

    auto cut = [&](u32 bits) {
        CBitStream s;
        s.writeBitStream(&whole, 0, s32(bits));
        s.ResetBitIndex();
        const char* fault = readHitRecord(s, header, pairs);
        return std::string(fault ? fault : "whole");
    };
    const u32 all = whole.getBitsUsed();
    EXPECT_EQ(cut(all - 1), "short trailer");
    EXPECT_EQ(cut(all - 24), "short trailer");
    EXPECT_EQ(cut(all - 25), "short entries");
    EXPECT_EQ(cut(100), "short header");
    EXPECT_EQ(cut(0), "short header");
    // Every cut is refused, however short.
    for (u32 bits = 0; bits < all; ++bits)
        EXPECT_NE(cut(bits), "whole") << bits;

    CBitStream longer;
    longer.writeBitStream(&whole, 0, s32(all));
    longer.write_bool(false);
    longer.ResetBitIndex();
    EXPECT_STREQ(readHitRecord(longer, header, pairs), "overlong");

    // A count larger than the entries that follow.
    CBitStream lying;
    writeHitRecord(lying, {Vec2f(), Vec2f(), 1, 0}, {{1.0f, 1.0f}});
    lying.overwrite_at_bit_u8(128, 200);
    lying.ResetBitIndex();
    EXPECT_NE(readHitRecord(lying, header, pairs), nullptr);

    // Values that are not numbers.
    CBitStream nan;
    writeHitRecord(nan, {Vec2f(), Vec2f(), 1, 0}, {{std::bit_cast<f32>(0x7FC00000u), 1.0f}});
    nan.ResetBitIndex();
    EXPECT_STREQ(readHitRecord(nan, header, pairs), "values not finite");

    // A client refuses a bad record with a line and replays nothing.
    CBlob* hit = blob("RecordHit.as", 2.0f);
    CBlob* hitter = blob("None.as", 1.0f);
    ASSERT_TRUE(hit && hitter);
    setServer(false);
    CBitStream bad;
    writeHitRecord(bad, {Vec2f(), Vec2f(), hit->netId, 0}, {{2.0f, 1.0f}, {1.0f, 1.0f}});
    bad.write_u8(0);
    bad.ResetBitIndex();
    recorded().clear();
    EXPECT_TRUE(hitter->HandleEngineCommand(8, bad));
    EXPECT_TRUE(console->has("Bad hit record from blob dummy [" + std::to_string(hitter->netId) + "]: overlong"))
        << console->joined();
    EXPECT_TRUE(recorded().empty());
    EXPECT_FLOAT_EQ(hit->health, 2.0f);
}

// A server (or a server's script hitting every tick) may send hit records
// that do not fit as often as it likes: each kind of fault is said at once,
// then held back.
TEST_F(BlobDamageTest, BadHitRecordsSentEveryTickPrintABoundedLine)
{
    startWorld();
    CBlob* hit = blob("RecordHit.as", 1000000.0f);
    CBlob* hitter = blob("None.as", 1.0f);
    ASSERT_TRUE(hit && hitter);
    setServer(false);
    const auto replayed = [&](std::vector<HitRecordPair> pairs, bool overlong) {
        return [&, pairs, overlong] {
            CBitStream record;
            writeHitRecord(record, {Vec2f(), Vec2f(), hit->netId, 0}, pairs);
            if (overlong)
                record.write_u8(0);
            record.ResetBitIndex();
            hitter->HandleEngineCommand(8, record);
        };
    };
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"an overlong record", "Bad hit record from blob dummy [" + std::to_string(hitter->netId) + "]: overlong",
         replayed({{2.0f, 1.0f}}, true)},
        {"a record without healths", "No healths in onHit() dummy", replayed({}, false)},
        {"a record with pairs left over",
         "hits count mismatch in blob dummy (left 2) - is an onHit() function only on server?\n",
         replayed({{5.0f, 0.0f}, {5.0f, 0.0f}, {5.0f, 0.0f}, {5.0f, 0.0f}}, false)},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded(
            [&] {
                std::vector<std::string> texts;
                for (const auto& line : console->lines)
                    texts.push_back(line.text);
                return texts;
            },
            refusal, 2000);
}

TEST_F(BlobDamageTest, AClientReplaysTheServersValues)
{
    startWorld();
    CBlob* hit = blob("RecordHit.as", 5.0f);
    CBlob* hitter = blob("Hitter.as", 1.0f);
    ASSERT_TRUE(hit && hitter);
    setServer(false);
    // The server saw the hook with damage 2 and health 5, and left health 3.
    CBitStream record;
    writeHitRecord(record, {Vec2f(), Vec2f(), hit->netId, 3}, {{5.0f, 2.0f}, {5.0f, 2.0f}, {3.0f, 2.0f}});
    record.ResetBitIndex();
    EXPECT_TRUE(hitter->HandleEngineCommand(8, record));
    EXPECT_EQ(recorded(), (std::vector<long long>{2000, 4002000}));
    EXPECT_FLOAT_EQ(hit->health, 3.0f);
    EXPECT_EQ(hit->lastHitData, 3u);

    // Pairs left over are reported.
    CBitStream more;
    writeHitRecord(more, {Vec2f(), Vec2f(), hit->netId, 3},
                   {{3.0f, 1.0f}, {3.0f, 1.0f}, {2.0f, 1.0f}, {1.0f, 1.0f}});
    more.ResetBitIndex();
    hitter->HandleEngineCommand(8, more);
    EXPECT_TRUE(console->has("hits count mismatch in blob dummy (left 1) - is an onHit() function only on server?\n"))
        << console->joined();

    // A dead blob replays nothing.
    hit->SetDead(true, 90);
    const f32 before = hit->health;
    recorded().clear();
    more.ResetBitIndex();
    hitter->HandleEngineCommand(8, more);
    EXPECT_TRUE(recorded().empty());
    EXPECT_FLOAT_EQ(hit->health, before);
}

TEST_F(BlobDamageTest, ALethalHitQueuesOneDeathAndTheDyingBlobTakesNoMoreHits)
{
    startWorld();
    CBlob* hit = blob("RecordHit.as", 1.0f, 1);
    CBlob* hitter = blob("Hitter.as", 1.0f, 2);
    ASSERT_TRUE(hit && hitter);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 1.5f, 4, false);
    EXPECT_FLOAT_EQ(hit->health, -0.5f);
    EXPECT_EQ(dieMessages(hit), 1);
    EXPECT_EQ(recorded(), (std::vector<long long>{1500, 4001500}));
    // While its death waits, and once dead, it is not hit again.
    recorded().clear();
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 1.0f, 0, false);
    EXPECT_EQ(dieMessages(hit), 1);
    EXPECT_TRUE(recorded().empty());
    EXPECT_FLOAT_EQ(hit->health, -0.5f);
    EXPECT_EQ(hitRecords().size(), 1u);

    hit->SetDead(true, 90);
    hitter->server_Hit(hit, Vec2f(), Vec2f(), 1.0f, 0, false);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(hit->lastHitData, 4u);

    // The suicide command: a self-hit of 10 with custom data 11.
    CBlob* self = blob("RecordHit.as", 3.0f, 5);
    ASSERT_NE(self, nullptr);
    recorded().clear();
    CBitStream none;
    self->SendRawCommand(14, none, true);
    EXPECT_EQ(recorded(), (std::vector<long long>{10000}));
    EXPECT_EQ(self->lastHitData, 11u);
    EXPECT_EQ(dieMessages(self), 1);
}

TEST_F(BlobDamageTest, AMapHitRunsTheHooksAndIsRelayed)
{
    startWorld();
    CBlob* hitter = blob("Hitter.as", 1.0f);
    ASSERT_NE(hitter, nullptr);
    hitter->server_HitMap(Vec2f(7, 1), Vec2f(0, 3), 0.5f, 2);
    EXPECT_EQ(recorded(), (std::vector<long long>{5000000 + 7000 + 300 + 5 + 2}));
    // Relayed as command 9 with its 168 parameter bits.
    const auto commands = std::count_if(queuedOnceMessages().begin(), queuedOnceMessages().end(), [](OnceMessage& m) {
        return m.type == 70 && m.payload.getBitsUsed() == 56 + 168 && m.payload.read_at_bit_u8(48) == 9;
    });
    EXPECT_EQ(commands, 1);
    // A short command runs nothing.
    recorded().clear();
    CBitStream shortParams;
    shortParams.write_u32(0);
    shortParams.ResetBitIndex();
    EXPECT_FALSE(hitter->HandleEngineCommand(9, shortParams));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(BlobDamageTest, InventoryAccess)
{
    startWorld();
    CBlob* hooked = blob("Access.as", 1.0f);
    CBlob* plain = blob("None.as", 1.0f);
    CBlob* throwing = blob("AccessThrows.as", 1.0f);
    CBlob* other = blob("None.as", 1.0f);
    ASSERT_TRUE(hooked && plain && throwing && other);
    // The access test only asks whether there is an inventory.
    alignas(16) static char storage[16];
    auto* inventory = reinterpret_cast<CInventory*>(storage);

    EXPECT_FALSE(plain->isInventoryAccessible(other)); // no inventory
    EXPECT_FALSE(plain->isInventoryAccessible(plain));
    for (CBlob* b : {hooked, plain, throwing})
        b->inventory = inventory;
    EXPECT_TRUE(plain->isInventoryAccessible(other)); // no hook, in no inventory
    EXPECT_FALSE(hooked->isInventoryAccessible(other)); // the hook says no
    EXPECT_TRUE(hooked->isInventoryAccessible(hooked)); // but a blob may always use its own
    EXPECT_EQ(recorded(), (std::vector<long long>{7000000}));
    hooked->Tag("open");
    EXPECT_TRUE(hooked->isInventoryAccessible(other));
    EXPECT_FALSE(throwing->isInventoryAccessible(other)); // a failing hook grants nothing

    // No hook: a blob that lies in an inventory, or that holds a player's
    // controls, is not accessible.
    plain->inventoryBlob = other;
    EXPECT_FALSE(plain->isInventoryAccessible(other));
    plain->inventoryBlob = nullptr;
    CPlayer player;
    CControls* controls = reinterpret_cast<CControls*>(storage);
    plain->controllerPlayer = &player;
    plain->controls = controls;
    EXPECT_FALSE(plain->isInventoryAccessible(other));
    plain->controls = nullptr;
    EXPECT_TRUE(plain->isInventoryAccessible(other));
    plain->controllerPlayer = nullptr;
    for (CBlob* b : {hooked, plain, throwing})
        b->inventory = nullptr;
}

TEST_F(BlobDamageTest, ASecondRespawnPointCallRenamesAndMovesTheOffsetOnly)
{
    startWorld();
    ASSERT_NE(world->respawn, nullptr);
    CBlob* tent = blob("None.as", 1.0f, 2);
    ASSERT_NE(tent, nullptr);
    tent->setPosition(Vec2f(40, 16));
    EXPECT_TRUE(tent->CreateRespawnPoint("tent", Vec2f(4, -8)));
    ASSERT_EQ(world->respawn->getPoints().size(), 1u);
    CRespawnPoint* point = world->respawn->getPoints()[0].get();
    EXPECT_EQ(tent->respawnPoint, point);
    EXPECT_EQ(point->name, "tent");
    EXPECT_EQ(point->team, 2);
    EXPECT_TRUE(tent->hasTag("_respawn"));
    // Not facing left: the offset is mirrored.
    EXPECT_EQ(tent->getRespawnPosition(), Vec2f(36, -8 + 16));

    tent->teamNum = 5;
    EXPECT_TRUE(tent->CreateRespawnPoint("camp", Vec2f(10, 1)));
    ASSERT_EQ(world->respawn->getPoints().size(), 1u);
    EXPECT_EQ(point->name, "camp");
    EXPECT_EQ(point->team, 2);
    EXPECT_EQ(point->position, Vec2f(0, 0)); // a shapeless blob offers (0, 0)
    EXPECT_EQ(tent->getRespawnPosition(), Vec2f(30, 17));

    // The point follows the blob's team and, each tick, its respawn position.
    tent->setTeamNum(6);
    EXPECT_EQ(point->team, 6);
    UpdateEntities(world->entities);
    EXPECT_EQ(point->position, Vec2f(30, 17));

    // The point goes with the blob's death on the server.
    tent->SetDead(true, 30);
    EXPECT_TRUE(world->respawn->getPoints().empty());
    EXPECT_EQ(tent->respawnPoint, nullptr);

    // And the blob's field is emptied when the manager lets its points go.
    CBlob* flag = blob("None.as", 1.0f);
    ASSERT_NE(flag, nullptr);
    flag->CreateRespawnPoint("flag", Vec2f());
    world->respawn->Clear();
    EXPECT_EQ(flag->respawnPoint, nullptr);
}

TEST_F(BlobDamageTest, ACommandToOnePlayerRunsHereAndGoesToThatPeerOnly)
{
    startWorld();
    write("Pinged.as", R"as(
void onCommand(CBlob@ this, u8 cmd, CBitStream @params) { record(8000000 + cmd); }
)as");
    CBlob* target = blob("None.as; Pinged.as", 1.0f);
    ASSERT_NE(target, nullptr);
    // Connected peers (with an address) that the players do not own.
    ENetPeer peers[2] = {};
    peers[0].address.port = 1;
    peers[1].address.port = 2;
    _ENetPeer* peer = &peers[0];
    _ENetPeer* strangerPeer = &peers[1];
    CNetPump pump(peer, false), strangerPump(strangerPeer, false);
    serverPumps() = {&pump, &strangerPump};
    target->setKnownTo(pump.pumpId, true);
    CPlayer player(peer), stranger(strangerPeer), bot;
    queuedOnceMessages().clear(); // what the blob's creation sent
    CBitStream params;
    params.write_u8(42);
    target->server_SendCommandToPlayer(5, params, &player);
    EXPECT_EQ(recorded(), (std::vector<long long>{8000005}));
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(queuedOnceMessages()[0].pumpId, pump.pumpId);
    EXPECT_EQ(pump.queuedOnceCount(), 1u);
    EXPECT_EQ(strangerPump.queuedOnceCount(), 0u);
    EXPECT_EQ(queuedOnceMessages()[0].type, 70);
    CBitStream& s = queuedOnceMessages()[0].payload;
    s.ResetBitIndex();
    EXPECT_EQ(s.read_u16(), target->netId);
    EXPECT_EQ(s.read_u32(), 8u);
    EXPECT_EQ(s.read_u8(), 24);
    EXPECT_EQ(s.read_u8(), 42);

    // A peer that does not know the blob, a player without a peer: run here only.
    target->server_SendCommandToPlayer(5, params, &stranger);
    target->server_SendCommandToPlayer(5, params, &bot);
    EXPECT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(recorded().size(), 3u);
    // No player, an id out of range, a client: nothing at all.
    target->server_SendCommandToPlayer(5, params, nullptr);
    target->server_SendCommandToPlayer(236, params, &player);
    EXPECT_TRUE(console->has("Cmd numbers count exceeded or cmd not initialized"));
    setServer(false);
    target->server_SendCommandToPlayer(5, params, &player);
    EXPECT_EQ(recorded().size(), 3u);
    EXPECT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(pump.queuedOnceCount(), 1u);
}

TEST_F(BlobDamageTest, PresentationStateWithoutAVideoDriver)
{
    startWorld();
    CBlob* b = blob("None.as", 1.0f);
    ASSERT_NE(b, nullptr);
    b->Chat("hello");
    EXPECT_FALSE(b->isChatBubbleVisible());
    EXPECT_FLOAT_EQ(b->getLightRadius(), 64.0f);
    b->lightRadiusSq = 64.0f; // SetLightRadius(-8)
    EXPECT_FLOAT_EQ(b->getLightRadius(), 8.0f);
    EXPECT_FALSE(b->isLight());
    b->lightOn = true;
    EXPECT_TRUE(b->isLight());
    b->activeFlag = false;
    EXPECT_FALSE(b->isLight());
    EXPECT_FALSE(b->isOnScreen());

    b->SetMinimapVars("marker.png", 3, Vec2f(8, 8));
    b->SetMinimapOutsideBehaviour(2);
    b->UnsetMinimapVars();
    EXPECT_FALSE(b->minimapMarker);
    EXPECT_EQ(b->minimapTexture, "marker.png");
    EXPECT_EQ(b->minimapFrame, 3);
    EXPECT_EQ(b->minimapOutsideBehaviour, 2);
    b->SetMinimapVars("other.png", 1, Vec2f(4, 4));
    EXPECT_TRUE(b->minimapMarker);
    EXPECT_EQ(b->minimapTexture, "other.png");
    EXPECT_EQ(b->minimapFrameSize, Vec2f(4, 4));

    b->CreateBubbleMenu();
    EXPECT_TRUE(console->has("CreateBubbleMenu() was deprecated - please use scripted bubbles instead"));
}

} // namespace
