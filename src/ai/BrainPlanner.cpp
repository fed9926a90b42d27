// The brain's planner over script-defined states.
#include <algorithm>
#include <string>

#include "ai/AiScriptFiles.h"
#include "ai/Brain.h"
#include "blob/Blob.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
void printLine(const char* text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

CScriptFile* runningScriptFile()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->currentRunningFile() : nullptr;
}
} // namespace

// The mask oncePerPlan names the kind of refusal by one bit (1 and 2 are in use), and 0 prints
// each time. PlanBestStatePath clears the recorded bits, so each kind can be reported again in the
// next plan.
void CBrain::plannerRefusal(const char* text, u8 oncePerPlan)
{
    // A script that keeps adding in a loop gets one line per plan and kind.
    if (oncePerPlan && planner) {
        if (planner->refusalsReported & oncePerPlan)
            return;
        planner->refusalsReported |= oncePerPlan;
    }
    if (CConsole* console = getConsole())
        console->print(text, ConsoleColour::WARNING);
}

// Sets a plan up without searching; the work happens in later StatePathStep calls. A refused
// request leaves the running plan and the kept results untouched, because the lists are cleared
// only after all checks.
bool CBrain::PlanBestStatePath(PlannerState* start, PlannerState* end)
{
    if (isRetired())
        return false;
    g_plannerScriptFile = runningScriptFile();
    if (!start) {
        printLine("PlanBestStatePath: start is null");
        return false;
    }
    if (!end) {
        printLine("PlanBestStatePath: end is null");
        return false;
    }
    // A planner hook asking for a new plan while this one steps would
    // rewind the pool under the running step.
    if (planner && planner->stepping) {
        plannerRefusal("PlanBestStatePath: a plan cannot restart from inside its own hooks", 0);
        return false;
    }
    // Copied before the pool is rewound: start and end may be states of it.
    PlannerSlot startCopy, endCopy;
    *startCopy = *start;
    *endCopy = *end;
    plannerStates.clear();
    plannerSolution.clear();
    // A planner may already exist because AddPlannerState creates one before any plan has started.
    if (!planner)
        planner = std::make_unique<CPlannerSearch>();
    planner->refusalsReported = 0;
    // Raised around the setup too, so a hook reached from it cannot start or step a plan.
    planner->stepping = true;
    planner->SetStartAndGoal(startCopy, endCopy);
    planner->stepping = false;
    // From 0 up this counts the steps of the running plan; -1 means that no plan runs.
    plannerStep = 0;
    return true;
}

// Returns true while a plan runs and also on the call that ends it, solved or not. False means
// that there was nothing to step or that the call was refused.
bool CBrain::StatePathStep()
{
    if (plannerStep < 0 || isRetired())
        return false;
    if (!planner) {
        printLine("State not setup: use PlanStatePath()");
        return false;
    }
    if (planner->stepping) {
        plannerRefusal("StatePathStep: a plan cannot be stepped from inside its own hooks", 0);
        return false;
    }
    // One step more than the setting: the default 10 gives 11, zero or less gives 1, and the
    // largest values give 4096.
    const s32 steps = std::clamp(plannerSearchSteps, 0, kMaxPlannerStepsPerCall - 1) + 1;
    bool endedEarly = false;
    planner->stepping = true;
    for (s32 i = 0; i < steps && planner->getState() == CPlannerSearch::Searching; ++i) {
        planner->Step();
        const s32 before = plannerStep;
        if (plannerStep < INT32_MAX)
            ++plannerStep;
        // The count before the step is compared, so a limit of 50 ends the plan on its 51st step.
        // With 11 steps a call, that is the seventh step of the fifth call.
        if (before >= plannerMaxSteps) {
            endedEarly = true;
            break;
        }
    }
    // Lowered before FinishPlan, whose hooks may then start a new plan and add states to it.
    planner->stepping = false;
    if (!endedEarly && planner->getState() == CPlannerSearch::Searching)
        return true;
    FinishPlan(endedEarly);
    return true;
}

// Keeps what outlives the search, drops the planner and only then runs the hooks. A plan that
// fails within its step limit has no solution, so its states are kept but no hook runs.
void CBrain::FinishPlan(bool endedEarly)
{
    if (endedEarly)
        planner->EndAtBestOpen();
    const bool solved = planner->getState() == CPlannerSearch::Succeeded;
    const bool hasSolution = solved || endedEarly;
    if (solved) {
        // Bounded by the pool: a chain never has more links than nodes.
        size_t links = planner->nodeCapacity();
        for (const auto* n = planner->solutionStart(); n && links-- > 0; n = n->child) {
            // Flagged before the added states are copied below, so that the copies in
            // plannerStates carry the flag as well.
            n->state->solution = true;
            plannerSolution.emplace_back(n->state);
        }
    } else if (endedEarly && planner->startNode()) {
        // A plan cut off by the step limit without reaching its goal offers only its start state
        // as the solution.
        planner->startNode()->state->solution = true;
        plannerSolution.emplace_back(planner->startNode()->state);
    }
    for (const auto* n : planner->added)
        plannerStates.emplace_back(n->state);
    // From here getPlannerState finds nothing and listPlannerStates falls back to the kept copies,
    // until a hook or a later call creates a new planner.
    planner.reset();
    plannerStep = -1;
    // The hooks run once the plan is over, so that one may start the next.
    if (!hasSolution || !blob)
        return;
    // The count is read again on each pass and each entry is checked, since a hook may change the
    // list of scripts.
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        CScriptFile* file = data ? data->script : nullptr;
        if (file && file->getModule() && file->isActive())
            CallHook(file, file->hook(ScriptHook::Brain_onPlannerSolution));
    }
}

// Fills a local state and lets the planner copy it into a node. The pointer returned is the node's
// copy, so later changes by the caller reach the search; null means the state was refused.
PlannerState* CBrain::AddPlannerState(const std::string& name)
{
    if (isRetired())
        return nullptr;
    if (!planner)
        planner = std::make_unique<CPlannerSearch>();
    PlannerSlot made(name);
    made->setBlob(blob);
    made->setBrain(this);
    made->team = blob ? blob->teamNum : 255;
    // Adding is open before a plan, between steps and during an expansion, but not in the other
    // hooks of a running step.
    if (planner->stepping && !planner->expanding()) {
        plannerRefusal("AddPlannerState: while a plan steps, states are added only in onPlannerGetSuccessors", 1);
        return nullptr;
    }
    CPlannerSearch::Node* node = planner->AddState(*made);
    if (!node) {
        // Built once and kept, so the pointer handed on stays valid.
        static const std::string full = "AddPlannerState: a plan holds at most " +
                                        std::to_string(CPlannerSearch::kMaxBlocks * CPlannerSearch::kBlockNodes) +
                                        " states";
        plannerRefusal(full.c_str(), 2);
        return nullptr;
    }
    return node->state.get();
}

PlannerState* CBrain::getPlannerState(const std::string& name) const
{
    if (!planner)
        return nullptr;
    // If several added states share a name, the earliest one is returned.
    for (const auto* n : planner->added)
        if (n->state->name == name)
            return n->state.get();
    return nullptr;
}

std::vector<PlannerState*> CBrain::listPlannerStates() const
{
    std::vector<PlannerState*> out;
    // A planner made by AddPlannerState alone runs no plan yet, so the step count is tested as
    // well.
    if (planner && plannerStep >= 0) {
        for (const auto* n : planner->expansionSuccessors)
            out.push_back(n->state.get());
        return out;
    }
    // These pointers lead into plannerStates, which the next accepted PlanBestStatePath clears.
    for (const PlannerSlot& s : plannerStates)
        out.push_back(s.get());
    return out;
}

// Empty from the start of a plan until it ends; afterwards the states run from start to goal.
std::vector<PlannerState*> CBrain::listPlannerSolution() const
{
    std::vector<PlannerState*> out;
    for (const PlannerSlot& s : plannerSolution)
        out.push_back(s.get());
    return out;
}
