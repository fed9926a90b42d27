#pragma once
// A named list of sprite-sheet frames shown one after the other, each for
// `time` layer updates, looping or not, forwards or backwards. Each sprite
// layer owns a table of them by name hash.
//
// Animations are counted: the layer's table holds one reference, the layer's
// current animation another, and every script handle one, so a handle a
// script keeps after its layer went still points at a live (orphaned)
// animation.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "script/ScriptLibraryMemory.h"

class Animation
{
public:
    Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    void AddRef() { ++refCount; }
    void Release();

    // On the last index with its time spent (a time of 0 ends at once).
    bool ended() const;
    int getFramesCount() const { return static_cast<int>(frames.size()); }
    // One more frame; refused (the script's exception) when the frames' room
    // does not fit the script memory budget.
    void AddFrame(u16 frame) { (void)TakeFrame(frame); }
    // The same, false when refused: a caller adding many frames in one call
    // stops there (past a refusal the budget lets everything in while the
    // script's exception is on its way out).
    bool TakeFrame(u16 frame);
    // Sets the index when it is within the frames.
    void SetFrameIndex(int index);
    // frames[index], 0 outside.
    u16 getFrame(int index) const;
    // The index at that share of the frames, clamped to them.
    void setFrameFromRatio(f32 ratio);
    void RemoveFrame(int index);

    u16 time = 0;
    std::vector<u16> frames;
    bool loop = false;
    std::string name;
    u16 frame = 0;
    u16 timer = 0;
    bool backward = false;

    // The references held: the table's, the layer's as its current one, and
    // the scripts' handles.
    int refCount = 1;

    // The animation's record, name and frames, counted against the script
    // memory budget while it lives: a script adding animations or frames
    // without end meets the budget's refusal.
    static constexpr size_t kRecordBytes = 128;
    ScriptMemoryShare memoryShare;
    void countMemory() { memoryShare.hold(kRecordBytes + name.size() + frames.capacity() * sizeof(u16)); }

    // Live animations, for the balance in tests.
    static long long liveCount();

private:
    ~Animation();
};
