#pragma once
// The brain: the blob component that lets a blob steer itself. It runs one
// zone search over the high-level map and one tile search, turns their
// results into a path of tiles, follows it tick by tick, reports its
// progress as a state, notices being stuck, can press the movement keys
// toward the next path position and runs its own scripts. Server only; a
// brain starts inactive until a script (or a bot taking the blob) turns it on.
#include <memory>
#include <string>
#include <vector>

#include "ai/PlannerState.h"
#include "ai/TilePathSearch.h"
#include "components/BlobComponent.h"

class CBlob;
class CHighMapNode;
class CMap;
class CHighLevelPathSearch;

// Script-visible scratch values (a 16-bit word, then two vectors).
struct BrainVars
{
    u16 word = 0;
    Vec2f lastPathPos{0.0f, 0.0f};
    Vec2f lastPathPos2{0.0f, 0.0f};
};

// One simulated shot: its aim point relative to the blob when simulated, the
// 8-unit cells its flight passed and whether it was a hard shot.
struct ShotTrace
{
    Vec2f aimOffset{0.0f, 0.0f};
    std::vector<TilePos> trajectory;
    bool hard = false;
};

class CBrain : public CBlobComponent
{
public:
    enum BrainState : s32 { idle = 0, searching = 1, wrong_path = 2, has_path = 3, stuck = 4 };

    CBrain(CBitStream& config, CBlob* owner);
    ~CBrain() override;

    bool HandleMessage(u16 id, CBitStream& params) override { return false; }
    // Drops its searches, plan and path; a retired brain takes no requests.
    void Retire() override;
    void InitScript(CScriptFile* file) override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;

    void Update();
    // Debug drawing: the path being followed, from the node approached, and
    // with highLevel the zone path.
    void RenderPaths(bool highLevel) override;
    void CheckStuck();
    void SetSuggestedKeys();

    // Path requests.
    void SetPathTo(const Vec2f& endpoint, bool ignoreGravity);
    void SetPathTo(const Vec2f& endpoint, s32 style);
    void SetPathToPosition(const Vec2f& endpoint);
    bool SetHighLevelPath(const Vec2f& start, const Vec2f& end);
    void SetLowLevelPath(const Vec2f& start, const Vec2f& end);
    void ResetLowLevelPath();
    void EndPath();

    // Path reading (world units).
    s32 getPathSize() const { return s32(path.size()); }
    Vec2f getPathPositionAtIndex(s32 index) const;
    Vec2f getPathPosition() const { return getPathPositionAtIndex(pathIndex); }
    Vec2f getNextPathPosition() const;
    Vec2f getPreviousPathPosition(s32 index) const;
    s32 getHighPathSize() const { return s32(highPath.size()); }
    Vec2f getHighPathPositionAtIndex(s32 index) const;
    Vec2f getClosestNodeAtPosition(const Vec2f& pos) const;

    // The shooting aim: where to aim so that a shot hits the target.
    Vec2f getShootAimPosition(const Vec2f& target, bool hardShot, bool& worthShooting, f32 heightModifier);
    void SimulateShot(const Vec2f& aim, bool hard, f32 heightModifier, ShotTrace& out);
    // Smallest distance of the trajectory's cells to the target (1e8 when empty).
    static f32 shotDistance(const ShotTrace& shot, const Vec2f& target);

    // State planning: PlanBestStatePath starts a plan, StatePathStep steps
    // it (a bounded number of steps per call) and, once it ends, keeps the
    // solution and copies of every added state and runs "onPlannerSolution".
    bool PlanBestStatePath(PlannerState* start, PlannerState* end);
    bool StatePathStep();
    PlannerState* AddPlannerState(const std::string& name);
    PlannerState* getPlannerState(const std::string& name) const;
    // The successors of the last expansion while a plan runs, else the
    // copies kept from the last plan; the solution's copies, start first.
    std::vector<PlannerState*> listPlannerStates() const;
    std::vector<PlannerState*> listPlannerSolution() const;
    // Steps one call makes at most, whatever plannerSearchSteps says.
    static constexpr s32 kMaxPlannerStepsPerCall = 4096;

    BrainState getState() const { return state; }
    static const char* stateString(s32 state);

    CBlob* getTarget() const;
    void SetTarget(CBlob* blob);

    BrainVars vars;
    u16 stuckCheckInterval = 120;
    std::vector<TilePos> path;
    s32 pathIndex = 0;
    std::unique_ptr<CTilePathSearch> tileSearch;
    s32 searchState = 0;
    s32 searchSteps = 0;
    std::unique_ptr<CHighLevelPathSearch> zoneSearch;
    std::vector<TilePos> highPath;
    bool endBlocked = false;
    s32 offNodeTicks = 0;
    s32 failtime_end = 60;
    s32 lowLevelSteps = 10;
    s32 lowLevelMaxSteps = 150;
    s32 plannerMaxSteps = 50;
    s32 plannerSearchSteps = 10;
    s32 plannerStep = -1;
    std::unique_ptr<CPlannerSearch> planner;
    std::vector<PlannerSlot> plannerStates;
    std::vector<PlannerSlot> plannerSolution;
    s32 searchStyle = 0;
    Vec2f lastSamplePos{0.0f, 0.0f};
    BrainState state = idle;
    TilePos requestStart, requestEnd;
    s32 pathFoundTick = 0;
    bool followHighPath = false;
    std::vector<ShotTrace> shots;
    s32 nextShot = 0;
    s32 currentShot = 0;
    // The zone map the running zone search walks (its serial); the search is
    // dropped when the map has been replaced since.
    u64 zoneSearchMap = 0;

private:
    u16 targetId = 0;
    // Counts the requests that replace or end the searches.
    u32 requestSerial = 0;

    CMap* currentMap() const;
    Vec2f blobPosition() const;
    Vec2f blobVelocity() const;
    TilePos worldToTile(const Vec2f& world) const;
    Vec2f tileCentre(const TilePos& t) const;
    Vec2f tileCorner(const TilePos& t) const;
    void StartPathSearch(TilePos start, TilePos end);
    void StartTileSearch(const TilePos& start, const TilePos& goal);
    void TickZoneSearch();
    void TickTileSearch(s32 budget);
    void RunTickScripts();
    void FinishPlan(bool endedEarly);
    void plannerRefusal(const char* text, u8 oncePerPlan);
};

CBlobComponent* CreateBrain(CBitStream& config, CBlob* owner);

// Where a blob's brain stands: whether it steers now (active on a server)
// and its update; the blob's tick calls them through its narrow hooks.
bool blobBrainSteers(CBlob* blob);
void blobBrainUpdate(CBlob* blob);
void blobBrainSetActive(CBlob* blob, bool on);
