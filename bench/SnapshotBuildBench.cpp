// Snapshot building on the running Base game: p50 and p99 of the server's
// replication step per tick (choosing, preparing, writing and framing one
// snapshot for each of 32 peers in game) on a wide map with 2,000 Base blobs,
// and the bytes each peer is sent per second at steady state, with what one
// snapshot carries. The peers are pumps whose packets are counted, not sent:
// the step is measured alone. Once with the blobs as they fell (a heap that
// keeps moving), once with every blob static; each both with the deltas of
// unchanged blobs kept (as the server runs) and written afresh every tick
// (as it ran before), in one run. The ticks are spaced 33 ms apart as the
// main loop spaces them, and the step's processor time on its thread is
// given beside its wall time, as is the whole world tick's (world update and
// replication).
//
// What the heap's blobs do in the measured ticks is printed beside the
// figure: how many are awake and how many move faster than 1 px/s at the
// first, middle and last measured tick. The blobs are laid in towers 12 px
// apart, 11 high (every third a tower of crates, the others of wood, which
// topple): the heap they make is about 10 blobs deep. In the ticks measured
// after it has settled (12 to 22 s after the drop) few of them still move,
// and the awake ones fall asleep as the measure goes on (from most of the
// 2,000 to a few hundred or fewer): that case measures a heap going to rest.
// The heap differs a little from case to case (a few wood blobs pressed into
// the ground break, as a blob stuck in solid map does), so the cases' blob
// and awake counts are printed with each. The heap's fall itself, with the
// peers in game before the blobs are made, is measured too: its ticks are
// the first 10 s after the drop, when every blob is awake and most of them
// move.
//
// The peers' object sections are written together, object by object; the
// settled heap and the fall run once more with each written after the one
// before, as the step wrote them before; and once more with a blob's delta
// kept only when its key is the same (a body awake but as good as still,
// whose values moved within their thresholds, had its delta written afresh
// every tick before). The resting world, the settled heap and the fall run
// once more with the records of every object walked for every peer, as
// before an object steady for every peer (its records left as they are by
// the tick) was listed without its records walked.
//
// Each measured tick's processor time is also split into its stretches (the
// map's update with the physics step, the entity pass, the attachment pass,
// the replication step and the rest), with how many deltas a tick were kept
// and written.
//
// The loop's tick counter goes on by one a tick, as in the server. This
// bench used to tick the world without it, so that the counter stood at 0
// and work meant for one tick in many ran on every tick: the stale-touch
// check of every awake shape (every 45th tick in the server) was a tenth of
// the world tick. The heap's first case runs once more that way, for the
// figure as it was measured before (22.7 ms p50 for the world tick on a
// quiet machine).
//
// The fall runs once more with what the step writes alike for many peers
// (an object's announcement, its stored states' room for the peers written
// together, the run of records a peer shares with the first peer, a once
// section the same as the first peer's) made for each peer alone, as the
// step made it before: the packets' fingerprint is the same. The step's
// slowest ticks are printed with each case (the fall's are its first few,
// when every new blob is announced and written whole to every peer).
//
// After each case, the allocator's heap as the kernel reports it: its size
// and how much of it the world tick has had gathered into large pages
// (HeapLargePages).
//
// The peers acknowledge their snapshots as clients in game do, a tick or
// two after each was sent, so that the server keeps for each of them only
// the states it may still need. They used to acknowledge none: every object
// kept up to 300 states for every peer (the heap at the end 101 MiB against
// 31 with acknowledgements), and the states' drop on acknowledgement never
// ran. ORV_BENCH_SILENT_PEERS=1 runs them silent as before; the packets'
// fingerprint is the same either way.
#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <time.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "QuickMode.h"
#include "StateFingerprint.h"
#include "app/Entity.h"
#include "app/HeapLargePages.h"
#include "blob/Blob.h"
#include "components/Shape.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/NetPump.h"
#include "net/session/Net.h"
#include "net/session/ServerReplication.h"
#include "rules/Player.h"
#include "script/ScriptSystem.h"

using namespace orvbench;

namespace {

constexpr int kPeers = 32;
// Quick mode (QuickMode.h): 20 blobs, 5 ticks to settle, to join and timed.
const int kBlobs = quickOr(2000, 20);
constexpr u32 kWidth = 300;
constexpr u32 kHeight = 150;
constexpr u32 kGroundRow = 100;
const int kJoinTicks = quickOr(60, 5);
const int kSettleTicks = quickOr(300, 5);

// Counts the bytes sent and, from the decompressed snapshots, what they
// carry: the once groups' bits and the object records of the object section.
// A packet is only copied when sent (as the transport copies it into its own
// packet); it is read, counted and taken into the fingerprint by settle(),
// which the measured loop calls after the step's timed part: the step is
// measured without the sink's own decompression.
struct CountingSink : PacketSink
{
    u64 bytes = 0;
    u64 snapshots = 0;
    u64 onceBits = 0;
    u64 objectBits = 0;
    u64 objectRecords = 0;
    // Every packet sent in the case (the join's too), as sent: to which peer
    // and its bytes. A change meant to leave what the peers receive as it
    // was must leave it the same.
    Fingerprint sent;
    void reset() { bytes = snapshots = onceBits = objectBits = objectRecords = 0; }
    void sendPacket(_ENetPeer* peer, const CBitStream& packet, u8, bool) override
    {
        if (waiting == pending.size())
            pending.emplace_back();
        Pending& copy = pending[waiting++];
        copy.port = u16(peer ? peer->address.port : 0);
        copy.packet = packet;
    }
    // Reads the packets sent since the last call, in their order.
    void settle()
    {
        for (size_t i = 0; i < waiting; ++i)
            read(pending[i]);
        waiting = 0;
    }

private:
    struct Pending
    {
        u16 port = 0;
        CBitStream packet;
    };
    std::vector<Pending> pending;
    size_t waiting = 0;

    void read(const Pending& sentPacket)
    {
        const CBitStream& packet = sentPacket.packet;
        bytes += packet.getBytesUsed();
        sent.add(sentPacket.port);
        sent.add(u32(packet.getBitsUsed()));
        sent.add(packet.getBytes(), packet.getBytesUsed());
        CBitStream copy;
        copy.writeBitStream(&packet, 0, static_cast<s32>(packet.getBitsUsed()));
        copy.Decompress();
        copy.ResetBitIndex();
        u8 type = 0;
        u32 counter = 0, ack = 0, bodyBits = 0;
        if (!copy.saferead_u8(type) || !copy.saferead_u32(counter) || !copy.saferead_u32(ack) ||
            !copy.saferead_u32(bodyBits))
            return;
        ++snapshots;
        const u64 end = u64(copy.getBitIndex()) + bodyBits;
        u8 section = 0;
        while (copy.getBitIndex() < end && copy.saferead_u8(section)) {
            if (section == CNetPump::kOnceSection) {
                u32 tick = 0, bits = 0;
                u16 count = 0;
                if (!copy.saferead_u32(tick) || !copy.saferead_u32(bits) || !copy.saferead_u16(count))
                    return;
                onceBits += 8 + 80 + bits;
                copy.SetBitIndex(copy.getBitIndex() + bits);
            } else if (section == CNetPump::kObjectSection) {
                u16 count = 0;
                if (!copy.saferead_u16(count))
                    return;
                objectRecords += count;
                objectBits += end - copy.getBitIndex() + 24;
                return;
            } else {
                return;
            }
        }
    }
};

// The calling thread's processor time, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// A world tick with the loop's clock going on, or (as this bench ran
// before) standing at 0, so that work meant for one tick in many (the stale
// touch checks every 45th tick, periodic relevance) runs on every tick.
void tick(CTaskScheduler& scheduler, CWorldTask& world, bool clock)
{
    if (clock)
        tickWorld(scheduler, world);
    else
        world.Update();
}

const char* blobConfig(int i) { return i % 3 == 0 ? "Entities/Crate.cfg" : "Entities/Wood.cfg"; }

// The heap's blobs at one tick: how many are awake, how many move faster
// than 1 px/s (a velocity is in pixels a tick, 30 ticks a second).
struct HeapState
{
    size_t awake = 0;
    size_t moving = 0;
    // The entities the next entity pass walks (the others rest).
    size_t busy = 0;
};
HeapState heapState()
{
    HeapState state;
    state.busy = busyEntityCount();
    for (CBlob* blob : CBlob::blobList) {
        if (!blob->shape || !blob->shape->isAwake())
            continue;
        ++state.awake;
        const Vec2f velocity = blob->getVelocity();
        if (std::sqrt(velocity.X * velocity.X + velocity.Y * velocity.Y) * 30.0f > 1.0f)
            ++state.moving;
    }
    return state;
}

// The ordinary allocator's heap (the program break's mapping) as the
// kernel reports it: its size and how much of it is in large pages, in KiB.
struct HeapPages
{
    long sizeKiB = 0;
    long largeKiB = 0;
};
HeapPages heapPages()
{
    HeapPages pages;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inHeap = false;
    while (std::getline(smaps, line)) {
        // A mapping's first line starts with its address range; its fields
        // follow, each a name and a colon.
        const std::string first = line.substr(0, line.find(' '));
        if (first.find('-') != std::string::npos) {
            inHeap = line.find("[heap]") != std::string::npos;
            continue;
        }
        if (!inHeap)
            continue;
        if (line.rfind("Size:", 0) == 0)
            pages.sizeKiB += std::strtol(line.c_str() + 5, nullptr, 10);
        else if (line.rfind("AnonHugePages:", 0) == 0)
            pages.largeKiB += std::strtol(line.c_str() + 14, nullptr, 10);
    }
    return pages;
}

// Makes the heap's blobs: towers 12 px apart, 11 high, over the ground.
void dropBlobs(f32 ground)
{
    for (int i = 0; i < kBlobs; ++i)
        if (CBlob* blob = server_CreateBlob(blobConfig(i), true))
            blob->setPosition(Vec2f(f32(40 + (i % 180) * 12), ground - 24 - f32(i / 180) * 12));
}

} // namespace

void BM_SnapshotBuild(benchmark::State& state)
{
    ScratchBase scratch("snapshots");
    {
        // The loop's tick counter goes on as in the running server: periodic
        // work (stale touch checks, periodic relevance) runs when it falls due.
        CTaskScheduler scheduler(30);
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CWorldTask world;
        world.Start();
        world.LoadRules("Rules/Base/gamemode.cfg");
        world.map = new CMap();
        world.map->CreateTileMap(kWidth, kHeight, 8, "");
        layFlatGround(*world.map, kWidth, kHeight, kGroundRow);
        world.map->BuildStaticEdges(0, 0, kWidth - 1, kHeight - 1);
        world.mapLoaded = true;
        const bool clock = state.range(2) != 0;
        for (int i = 0; i < 3; ++i)
            tick(scheduler, world, clock);
        const f32 ground = f32(kGroundRow * 8);
        // The fall is measured from the drop, the peers being in game
        // before it; otherwise the blobs settle first, as in a game that
        // has run for a while, and the peers join the settled world.
        const bool falling = state.range(3) != 0;
        if (!falling) {
            dropBlobs(ground);
            for (int i = 0; i < kSettleTicks; ++i)
                tick(scheduler, world, clock);
        }
        // The resting variant makes every blob static, so that what is
        // measured is what a world at rest costs.
        const bool resting = state.range(0) != 0;
        const bool keep = state.range(1) != 0;
        setDeltaKeep(keep);
        const bool within = state.range(5) != 0;
        setDeltaKeepWithinThresholds(within);
        const bool together = state.range(4) != 0;
        setObjectSectionsTogether(together);
        const bool steadySkip = state.range(6) != 0;
        setSteadyObjectsSkipped(steadySkip);
        const bool sharedWrites = state.range(7) != 0;
        setSharedWrites(sharedWrites);
        const u64 steadyBefore = steadyObjectCount();
        if (resting)
            for (CBlob* blob : CBlob::blobList)
                if (blob->shape)
                    blob->shape->SetStatic(true);
        // 32 peers in game, their views spread along the map.
        static ENetPeer peers[kPeers] = {};
        CountingSink sink;
        std::vector<std::unique_ptr<CPlayer>> players;
        std::vector<std::unique_ptr<CNetPump>> pumps;
        for (int i = 0; i < kPeers; ++i) {
            peers[i].address.host = 0x7f000001;
            peers[i].address.port = static_cast<enet_uint16>(20000 + i);
            players.push_back(std::make_unique<CPlayer>(&peers[i]));
            players.back()->viewPosition = Vec2f(f32(i) * f32(kWidth * 8) / kPeers, ground - 40);
            pumps.push_back(std::make_unique<CNetPump>(&peers[i], true, &sink));
            pumps.back()->inGame = true;
            serverPumps().push_back(pumps.back().get());
        }
        // By the next step each peer has acknowledged the snapshot before the
        // last one it was sent (a round trip of one to two ticks).
        const bool silentPeers = std::getenv("ORV_BENCH_SILENT_PEERS") != nullptr;
        const auto acknowledge = [&] {
            if (silentPeers)
                return;
            for (auto& pump : pumps)
                if (pump->sendCounter > 1)
                    pump->acknowledgedCounter = pump->sendCounter - 1;
        };
        // The join: every peer receives the world; then the world settles.
        const auto joinStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kJoinTicks; ++i) {
            tick(scheduler, world, clock);
            server_Replicate(serverPumps(), false);
            sink.settle();
            acknowledge();
        }
        const double joinMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - joinStart).count();
        if (falling)
            dropBlobs(ground);
        sink.reset();
        HeapState states[3];
        const size_t middle = size_t(state.max_iterations / 2);
        std::vector<double> ticks, worldTicks, cpuTicks, worldCpuTicks;
        const auto spacing = std::chrono::microseconds(33333);
        auto next = std::chrono::steady_clock::now();
        // Each measured tick's stretches: the map's update (the physics
        // step), the entity pass, the attachment pass, the replication step
        // and the rest of the world tick.
        CWorldTask::PhaseTimes phases;
        std::vector<double> mapTicks, entityTicks, attachmentTicks, otherTicks;
        world.phaseTimes = &phases;
        const DeltaKeepCounts keptBefore = deltaKeepCounts();
        // ORV_BENCH_PROFILE_TICKS=n (or from-to): the profile window
        // (BenchSupport.h) holds the replication step of the first n
        // measured ticks (or of ticks from to to, counted from 0) alone: the
        // fall's slowest ticks are a few; otherwise every measured tick whole.
        const char* profileTicks = std::getenv("ORV_BENCH_PROFILE_TICKS");
        size_t profiledFrom = 0, profiledTicks = 0;
        if (profileTicks) {
            char* rest = nullptr;
            profiledTicks = size_t(std::strtoul(profileTicks, &rest, 10));
            if (rest && *rest == '-') {
                profiledFrom = profiledTicks;
                profiledTicks = size_t(std::strtoul(rest + 1, nullptr, 10)) + 1;
            }
        }
        const auto profiledTick = [&](size_t at) { return at >= profiledFrom && at < profiledTicks; };
        std::optional<ProfileWindow> profiled;
        if (profiledTicks == 0)
            profiled.emplace();
        for (auto _ : state) {
            next += spacing;
            std::this_thread::sleep_until(next);
            const auto tickStart = std::chrono::steady_clock::now();
            const double worldCpuStart = threadCpuMs();
            const CWorldTask::PhaseTimes before = phases;
            tick(scheduler, world, clock);
            const auto start = std::chrono::steady_clock::now();
            if (profiledTick(ticks.size()))
                profiled.emplace();
            const double cpuStart = threadCpuMs();
            server_Replicate(serverPumps(), false);
            const double cpuEnd = threadCpuMs();
            if (profiledTick(ticks.size()))
                profiled.reset();
            const auto end = std::chrono::steady_clock::now();
            // The packets are read, and acknowledged, outside the timed part.
            sink.settle();
            acknowledge();
            ticks.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            cpuTicks.push_back(cpuEnd - cpuStart);
            worldTicks.push_back(std::chrono::duration<double, std::milli>(end - tickStart).count());
            worldCpuTicks.push_back(cpuEnd - worldCpuStart);
            mapTicks.push_back((phases.mapUs - before.mapUs) / 1000.0);
            entityTicks.push_back((phases.entitiesUs - before.entitiesUs) / 1000.0);
            attachmentTicks.push_back((phases.attachmentsUs - before.attachmentsUs) / 1000.0);
            otherTicks.push_back(cpuStart - worldCpuStart - mapTicks.back() - entityTicks.back() -
                                 attachmentTicks.back());
            if (end > next)
                next = end;
            // Read outside the timed part; the next tick's spacing absorbs it.
            if (ticks.size() == 1 || ticks.size() == middle + 1 || ticks.size() == size_t(state.max_iterations))
                states[ticks.size() == 1 ? 0 : (ticks.size() == middle + 1 ? 1 : 2)] = heapState();
        }
        profiled.reset();
        world.phaseTimes = nullptr;
        const DeltaKeepCounts keptAfter = deltaKeepCounts();
        setDeltaKeep(true);
        setDeltaKeepWithinThresholds(true);
        setObjectSectionsTogether(true);
        setSteadyObjectsSkipped(true);
        setSharedWrites(true);
        const u64 steadyAfter = steadyObjectCount();
        const double p50 = percentile(ticks, 0.50), p99 = percentile(ticks, 0.99);
        const double cpuP50 = percentile(cpuTicks, 0.50), cpuP99 = percentile(cpuTicks, 0.99);
        const double tickP50 = percentile(worldTicks, 0.50), tickP99 = percentile(worldTicks, 0.99);
        const double tickCpuP50 = percentile(worldCpuTicks, 0.50), tickCpuP99 = percentile(worldCpuTicks, 0.99);
        const double seconds = double(ticks.size()) / 30.0;
        const double kbitPerPeer = seconds > 0 ? double(sink.bytes) * 8.0 / 1000.0 / seconds / kPeers : 0.0;
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["kbit_per_peer_s"] = kbitPerPeer;
        size_t awake = 0;
        for (CBlob* blob : CBlob::blobList)
            if (blob->shape && blob->shape->isAwake())
                ++awake;
        state.counters["cpu_p50_ms"] = cpuP50;
        state.counters["cpu_p99_ms"] = cpuP99;
        // When the measured ticks ran, counted from the drop.
        char window[96] = "";
        if (falling)
            std::snprintf(window, sizeof window, " from the drop (the heap's fall)");
        else if (!resting)
            std::snprintf(window, sizeof window, " %.1f to %.1f s after the drop",
                          double(kSettleTicks + kJoinTicks) / 30.0,
                          double(kSettleTicks + kJoinTicks + int(ticks.size())) / 30.0);
        std::printf("[ figure ] snapshot build for %d peers, %zu blobs (%zu awake%s), unchanged deltas %s, %zu ticks "
                    "33 ms apart%s%s%s%s%s%s: p50 %.3f ms, p99 %.3f ms per tick; processor time p50 %.3f ms, p99 %.3f "
                    "ms\n",
                    kPeers, CBlob::blobList.size(), awake, resting ? ", all static" : "",
                    keep ? "kept" : "written afresh", ticks.size(),
                    window, together ? "" : ", the peers' object sections written one after another as before",
                    sharedWrites ? "" : ", what the peers share (announcements, stored states' room, runs of "
                                        "records and once sections alike) made for each peer alone as before",
                    keep && !within ? ", kept only for the same key (a shape's values within their thresholds "
                                      "written afresh) as before"
                                    : "",
                    clock ? "" : ", the loop's clock standing at 0 as this bench ran before",
                    silentPeers ? ", the peers never acknowledging as before" : "", p50, p99, cpuP50, cpuP99);
        if (!ticks.empty())
            std::printf("[ figure ] objects a tick whose records were left unwalked (steady for every peer): %.1f%s\n",
                        double(steadyAfter - steadyBefore) / double(ticks.size()),
                        steadySkip ? "" : " (walked as any other, as before)");
        if (!resting)
            std::printf("[ figure ] the heap in the measured ticks: awake %zu, %zu, %zu and moving faster than 1 px/s "
                        "%zu, %zu, %zu (first, middle, last tick)\n",
                        states[0].awake, states[1].awake, states[2].awake, states[0].moving, states[1].moving,
                        states[2].moving);
        if (!resting)
            std::printf("[ figure ] entities the entity pass walks: %zu, %zu, %zu (first, middle, last tick)\n",
                        states[0].busy, states[1].busy, states[2].busy);
        if (resting)
            std::printf("[ figure ] the step's processor time per resting blob: %.3f us (p50 over %zu blobs)\n",
                        cpuP50 * 1000.0 / double(std::max<size_t>(1, CBlob::blobList.size())), CBlob::blobList.size());
        state.counters["world_tick_p99_ms"] = tickP99;
        if (!cpuTicks.empty()) {
            // The slowest ticks of the step, by processor time: which ticks
            // (counted from the first measured) make the p99.
            std::vector<size_t> slowest(cpuTicks.size());
            for (size_t i = 0; i < slowest.size(); ++i)
                slowest[i] = i;
            const size_t shown = std::min<size_t>(6, slowest.size());
            std::partial_sort(slowest.begin(), slowest.begin() + shown, slowest.end(),
                              [&](size_t a, size_t b) { return cpuTicks[a] > cpuTicks[b]; });
            std::string line;
            for (size_t i = 0; i < shown; ++i) {
                char one[48];
                std::snprintf(one, sizeof one, "%s tick %zu %.2f ms", i ? "," : "", slowest[i], cpuTicks[slowest[i]]);
                line += one;
            }
            std::printf("[ figure ] the step's slowest ticks (processor time):%s\n", line.c_str());
        }
        std::printf("[ figure ] world tick with the %d peers (world update and replication): p50 %.3f ms, p99 %.3f "
                    "ms; processor time p50 %.3f ms, p99 %.3f ms (goal: p99 under 5 ms on one core)\n",
                    kPeers, tickP50, tickP99, tickCpuP50, tickCpuP99);
        std::printf("[ figure ] the world tick's processor time by stretch (p50 of each): map update with the "
                    "physics step %.3f ms, entity pass %.3f ms, attachment pass %.3f ms, replication %.3f ms, the "
                    "rest %.3f ms\n",
                    percentile(mapTicks, 0.50), percentile(entityTicks, 0.50), percentile(attachmentTicks, 0.50),
                    cpuP50, percentile(otherTicks, 0.50));
        if (keep && !ticks.empty())
            std::printf("[ figure ] deltas a tick: %.1f kept from the tick before, %.1f written\n",
                        double(keptAfter.kept - keptBefore.kept) / double(ticks.size()),
                        double(keptAfter.written - keptBefore.written) / double(ticks.size()));
        std::printf("[ figure ] steady state: %.1f kbit/s per peer (compressed, goal under 30); the first %d ticks "
                    "(the join of all %d peers) took %.1f ms\n",
                    kbitPerPeer, kJoinTicks, kPeers, joinMs);
        {
            const HeapPages pages = heapPages();
            const orv::HeapLargePages::Stats gathered = orv::HeapLargePages::processHeapStats();
            std::printf("[ figure ] the allocator's heap at the end: %.1f MiB, %.1f MiB of it in large pages (%zu "
                        "blocks gathered, %zu not at once%s)\n",
                        double(pages.sizeKiB) / 1024.0, double(pages.largeKiB) / 1024.0, gathered.gathered,
                        gathered.notNow, gathered.stopped ? "; gathering off on this system or build" : "");
        }
        std::printf("[ figure ] the packets sent to the peers in this case, join included: fingerprint %016llx\n",
                    static_cast<unsigned long long>(sink.sent.value()));
        if (sink.snapshots > 0)
            std::printf("[ figure ] per snapshot (before compression): %.1f object records in %.1f bytes, once "
                        "groups %.1f bytes\n",
                        double(sink.objectRecords) / double(sink.snapshots),
                        double(sink.objectBits) / 8.0 / double(sink.snapshots),
                        double(sink.onceBits) / 8.0 / double(sink.snapshots));
        for (auto& pump : pumps)
            pump.reset();
        players.clear();
        world.Stop();
    }
}

BENCHMARK(BM_SnapshotBuild)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(quickOr(300, 5))
    ->ArgNames({"resting", "keep", "clock", "falling", "together", "within", "steady", "shared"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1}, {0}, {1}, {1}, {1}, {1}})
    // As this bench ran before its clock went on: periodic work on every tick.
    ->Args({0, 1, 0, 0, 1, 1, 1, 1})
    // The heap's fall: every blob awake; then with what the peers share
    // made for each peer alone, as the step made it before.
    ->Args({0, 1, 1, 1, 1, 1, 1, 1})
    ->Args({0, 1, 1, 1, 1, 1, 1, 0})
    // The settled heap and the fall with each peer's object section written
    // after the one before, as the step wrote them before.
    ->Args({0, 1, 1, 0, 0, 1, 1, 1})
    ->Args({0, 1, 1, 1, 0, 1, 1, 1})
    // The settled heap and the fall with a delta kept only for the same key,
    // as before a shape's values within their thresholds kept it too.
    ->Args({0, 1, 1, 0, 1, 0, 1, 1})
    ->Args({0, 1, 1, 1, 1, 0, 1, 1})
    // The resting world, the settled heap and the fall with every object's
    // records walked, as before steady objects were left unwalked.
    ->Args({1, 1, 1, 0, 1, 1, 0, 1})
    ->Args({0, 1, 1, 0, 1, 1, 0, 1})
    ->Args({0, 1, 1, 1, 1, 1, 0, 1});
