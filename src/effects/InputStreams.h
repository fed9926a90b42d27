#pragma once
// Recordings of local input: the device events with their wall-clock time
// (CInputEventStream) and, once a tick, the tick number with the first local
// player's mouse fields (CInputStateStream). Each writes records into its own
// bit stream while recording and reads them back while playing. A recording
// is hostile input like any file: a record that cannot be decoded ends the
// playback, never the process.
#include <IEventReceiver.h>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

class CInputStream
{
public:
    virtual ~CInputStream() = default;
    // Appends one input record.
    virtual void Write() {}
    // True while the playback goes on.
    virtual bool Read() = 0;

    bool recording = false;
    bool playing = false;
    // Set only while a replayed event is handed to the event receiver.
    bool dispatching = false;
    CBitStream stream;
};

// The two clocks the streams read, both from layers below this one: the
// wall clock (milliseconds since 1970) and the task scheduler's tick count.
u64 systemWallClockMs();
u64 schedulerTickCount();

// What the streams read of the rest of the game, handed in at start-up: the
// two clocks (the program hands in the real ones above, a test clocks of its
// own; unset, the real ones are read) and the event receiver.
struct InputStreamServices
{
    u64 (*wallClockMs)() = nullptr;
    u64 (*tickCount)() = nullptr;
    // The graphics object's event receiver, which replayed events go to.
    void (*deliver)(const irr::SEvent& event) = nullptr;
};
InputStreamServices& inputStreamServices();

class CInputEventStream : public CInputStream
{
public:
    // Appends one device event, time-stamped from the wall clock.
    void WriteEvent(const irr::SEvent& event);
    // Plays every recorded event whose time has come; false when the
    // recording is used up or cannot be decoded.
    bool Read() override;

    irr::SEvent event{};
    u64 lastPlayWallMs = 0;
    u64 lastEventMs = 0;

private:
    bool readEvent();
};

class CInputStateStream : public CInputStream
{
public:
    // Appends the tick header of the current tick.
    void Write() override;
    // Applies the header of the current tick; false when used up.
    bool Read() override;

    u64 lastTick = 0;
    s32 tickOffset = 0;
};

// The world's two streams while the world exists (null otherwise), for the
// graphics object's frame step.
struct WorldInputStreams
{
    CInputEventStream* events = nullptr;
    CInputStateStream* states = nullptr;
};
WorldInputStreams& worldInputStreams();

// The frame step's playback: reads each playing stream and ends its playback
// when the read says it is over. True when the state stream was read (the
// first local player's mouse fields are then the recording's).
bool PlayWorldInputStreams();
