#pragma once
// The base of the six blob components (shape, movement, sprite, inventory,
// brain, attachment): its own script holder, the owning blob, an active flag
// whose changes are announced at a fixed point of the blob's update, that
// flag as the first bit of the component's delta, and the hand-over of
// script commands to the component's scripts.
#include <string>

#include "app/CoreTypes.h"
#include "script/ScriptHolder.h"

class CBitStream;
class CBlob;
struct _ENetPeer;

namespace AngelScript { class asIScriptFunction; }

class CBlobComponent : public CScriptHolder
{
public:
    // Appends the component to the blob's component list.
    explicit CBlobComponent(CBlob* owner);
    ~CBlobComponent() override;

    bool shouldRemoveScript(ScriptData* data) override;
    // A component's scripts start with its blob's: once the world has a map and rules.
    bool worldHasMapAndRules() override;

    virtual bool HandleMessage(u16 id, CBitStream& params) = 0;
    virtual void ProcessActivation();
    virtual void RenderDebug() {}
    // A steering component's debug drawing of its paths: the low-level one,
    // and with `highLevel` also the high-level one. Others draw nothing.
    virtual void RenderPaths(bool highLevel) { (void)highLevel; }
    virtual bool HandleCommand(u8 wireId, CBitStream& params);
    virtual void SetActive(bool on);
    virtual void server_SetActive(bool on);
    // Not overridden: the contact listener asks it of every shape it meets
    // in a step, and a call through the table would read the shape's first
    // line for nothing else.
    bool isActive() const { return active; }
    // The blob went while scripts still held it (CBlob::Detach): the
    // component lets go of everything it holds in the world and of its
    // scripts, and stays an inert, empty component until the blob is
    // deleted with its last script handle. Overrides call this one too.
    virtual void Retire();
    bool isRetired() const { return retired; }
    virtual void onActivate() {}
    virtual void onDeactivate() {}
    virtual bool canRunScript(ScriptData* data);
    // A change of the component's scripts gives its blob work again.
    void onScriptsChanging() override;
    virtual void WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference);
    // Asks the processor for what WriteDelta reads beyond the component
    // itself (the replication step's look ahead).
    virtual void prefetchForReplication() const {}
    // Then for what the fields that one fetched point to.
    virtual void prefetchPointedForReplication() const {}
    virtual bool ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changed);
    // Asks the processor for what ReadDelta reads, in two stages (0, then 1
    // reading only what 0 asked for): the component's class and marks.
    virtual void prefetchForDeltaRead(int stage) const
    {
        if (stage == 0) {
            __builtin_prefetch(this);
            __builtin_prefetch(&active);
        }
    }
    virtual void WriteCreateData(CBitStream& out) {}
    virtual bool ReadCreateData(CBitStream& in, bool newObject) { return true; }

    // Runs one script's create-data hook with the stream; false (with the
    // mismatch line) when the run failed or the hook answered false.
    bool RunReceiveCreateData(CBitStream& stream, CScriptFile* file, AngelScript::asIScriptFunction* hook);
    // The create-data hooks of one kind over the component's script files in
    // order: every send hook with the stream; the receive hooks until the
    // first that fails (false).
    void RunSendCreateDataHooks(CBitStream& out, int slot);
    bool RunReceiveCreateDataHooks(CBitStream& in, int slot);

    // The flags beside the blob pointer, in one cache line with it (the
    // contact listener reads both of a shape), the name after them.
    CBlob* blob;
    bool active = true;
    bool activationPending = false;
    bool deactivationPending = false;
    bool requestedActive = true;

private:
    bool retired = false;

public:
    std::string className;
};
