#pragma once
// Objects of the engine that scripts hold by handle: a handle a script keeps
// (in a global, a class member, an array) never reaches freed memory.
//
// Such a class has a public member `ScriptHandleCount scriptHandles`; its
// script type counts every handle (jit/KeptHandleTypes.h registers it). Its
// owner never deletes it directly but lets go of it (letGoOf, or a
// KeptPtr): an object no script holds is deleted at once; one that scripts
// still hold stays whole, with its last state, unlisted by its owner, and is
// deleted with its last handle. A script thus reads what the object was when
// its owner let go, never another object that now lies in its memory.
#include <memory>

#include "app/CoreTypes.h"

struct ScriptHandleCount
{
    s32 handles = 0;
    // The owner has let go: the last handle deletes the object.
    bool ownerLetGo = false;

    ScriptHandleCount() = default;
    // A copy of an object is another object, held by no script.
    ScriptHandleCount(const ScriptHandleCount&) {}
    ScriptHandleCount& operator=(const ScriptHandleCount&) { return *this; }
};

template <class T>
void addScriptHandle(T* object)
{
    if (object)
        ++object->scriptHandles.handles;
}

template <class T>
void releaseScriptHandle(T* object)
{
    if (!object)
        return;
    ScriptHandleCount& count = object->scriptHandles;
    // A handle given back more often than it was handed out keeps the count
    // at zero rather than free what something still holds.
    if (count.handles <= 0)
        return;
    if (--count.handles == 0 && count.ownerLetGo)
        delete object;
}

template <class T>
bool heldByScripts(const T* object)
{
    return object && object->scriptHandles.handles > 0;
}

// The owner's delete: now, or with the last script handle.
template <class T>
void letGoOf(T* object)
{
    if (!object)
        return;
    if (object->scriptHandles.handles <= 0) {
        delete object;
        return;
    }
    object->scriptHandles.ownerLetGo = true;
}

// The same for an object that scripts still hold: it first leaves what it
// was part of (`leave`), so that only the scripts reach it.
template <class T, class Leave>
void letGoOf(T* object, Leave leave)
{
    if (!object)
        return;
    if (heldByScripts(object))
        leave(*object);
    letGoOf(object);
}

template <class T>
struct LetGoOf
{
    LetGoOf() = default;
    // An owning pointer of a made object moves in.
    LetGoOf(const std::default_delete<T>&) {}
    void operator()(T* object) const { letGoOf(object); }
};

// An owning pointer that lets go instead of deleting.
template <class T>
using KeptPtr = std::unique_ptr<T, LetGoOf<T>>;
