#pragma once
// The type of a GUI event as a plain integer. The program's own GUI event
// types lie beyond the engine's enumeration (the range bar's release is 32,
// past its last value), where a value of the enumeration's type is not
// defined behaviour: such events are written and read through these two.
#include <cstring>

#include <IEventReceiver.h>

#include "app/CoreTypes.h"

inline s32 guiEventType(const irr::SEvent::SGUIEvent& event)
{
    static_assert(sizeof(event.EventType) == sizeof(s32));
    s32 type;
    std::memcpy(&type, &event.EventType, sizeof type);
    return type;
}

inline void setGuiEventType(irr::SEvent::SGUIEvent& event, s32 type)
{
    static_assert(sizeof(event.EventType) == sizeof(s32));
    std::memcpy(&event.EventType, &type, sizeof type);
}
