/*
 * Holds a list of frame numbers with a current index, which the setters here move only within the
 * list's bounds. Room for more frames is asked of the script memory budget before the list grows,
 * and the object deletes itself with its last reference.
 */
#include "components/Animation.h"

#include <algorithm>
#include <cmath>

namespace {
long long live = 0;
}

Animation::Animation() { ++live; }
Animation::~Animation() { --live; }

bool Animation::TakeFrame(u16 index)
{
    if (frames.size() == frames.capacity()) {
        // From a capacity of 8 the room becomes 16, and the 8 added entries, 16 bytes, are asked
        // for.
        const size_t room = std::max<size_t>(8, 2 * frames.capacity());
        if (!admitScriptMemory((room - frames.capacity()) * sizeof(u16), "an animation's frames"))
            return false;
        frames.reserve(room);
    }
    frames.push_back(index);
    countMemory();
    return true;
}

long long Animation::liveCount() { return live; }

void Animation::Release()
{
    if (--refCount == 0)
        delete this;
}

bool Animation::ended() const
{
    // Signed arithmetic turns a time of 0 into a limit of -1. An empty list never counts as ended.
    return static_cast<s32>(frames.size()) == static_cast<s32>(frame) + 1 &&
           static_cast<s32>(timer) >= static_cast<s32>(time) - 1;
}

void Animation::SetFrameIndex(int index)
{
    if (index >= 0 && index < getFramesCount())
        frame = static_cast<u16>(index);
}

u16 Animation::getFrame(int index) const
{
    return index >= 0 && index < getFramesCount() ? frames[static_cast<size_t>(index)] : 0;
}

void Animation::setFrameFromRatio(f32 ratio)
{
    const int count = getFramesCount();
    if (count == 0)
        return;
    // Four frames at 0.5 give index 2; at 1.0 the result is held to 3.
    const f32 at = static_cast<f32>(count) * ratio;
    // Not a number, or beyond the ends: clamp (converting first would be undefined).
    int index = 0;
    if (at >= static_cast<f32>(count))
        index = count - 1;
    else if (at > 0.0f)
        index = static_cast<int>(at);
    frame = static_cast<u16>(std::clamp(index, 0, count - 1));
}

void Animation::RemoveFrame(int index)
{
    if (index >= 0 && index < getFramesCount())
        frames.erase(frames.begin() + index);
}
