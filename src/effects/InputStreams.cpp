/*
 * Records local input into bit streams and plays it back at the pace it was recorded. Device
 * events carry a wall-clock stamp and are replayed by the gaps between stamps, while mouse state
 * carries a scheduler tick and is replayed by a tick offset fixed at the first record. Both
 * readers look at the next record, rewind the cursor if it is not due, and return false once
 * nothing more can be read. PlayWorldInputStreams drives both and clears their playing flags. Each
 * writer's field order and widths must match its reader's.
 */
#include "effects/InputStreams.h"

#include <bit>
#include <chrono>

#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "effects/Controls.h"

u64 systemWallClockMs()
{
    using namespace std::chrono;
    return u64(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

u64 schedulerTickCount()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    // Without a scheduler the tick reads as 0, so callers need no null check of their own.
    return scheduler ? scheduler->tickCount : 0;
}

namespace {
u64 wallClockMs()
{
    const auto clock = inputStreamServices().wallClockMs;
    return clock ? clock() : systemWallClockMs();
}

u64 schedulerTicks()
{
    const auto clock = inputStreamServices().tickCount;
    return clock ? clock() : schedulerTickCount();
}

// The bits left to read after the cursor.
u64 bitsLeft(const CBitStream& s) { return s.getBitIndex() < s.getBitsUsed() ? s.getBitsUsed() - s.getBitIndex() : 0; }

bool readBits(CBitStream& s, u32& out) { return s.saferead_u32(out); }
} // namespace

InputStreamServices& inputStreamServices()
{
    // Built on the first call and shared from then on, so a hook set here takes effect at the next
    // clock read or delivery.
    static InputStreamServices services;
    return services;
}

void CInputEventStream::WriteEvent(const irr::SEvent& e)
{
    const u64 now = wallClockMs();
    // The high word goes first, and Read joins the halves in that order: a time of 4294967301
    // (2^32 + 5) is stored as 1, then 5.
    stream.write_u32(u32(now >> 32));
    stream.write_u32(u32(now));
    stream.write_u8(u8(e.EventType));
    switch (e.EventType) {
    case irr::EET_MOUSE_INPUT_EVENT:
        stream.write_u32(u32(e.MouseInput.X));
        stream.write_u32(u32(e.MouseInput.Y));
        // The bit pattern is stored, not the converted number, which would lose fractions and has
        // no defined result for negative values: -1.0 is written as 0xBF800000 and comes back
        // exactly.
        stream.write_u32(std::bit_cast<u32>(e.MouseInput.Wheel));
        stream.write_u32(e.MouseInput.ButtonStates);
        stream.write_u8(u8(e.MouseInput.Event));
        stream.write_bool(e.MouseInput.Control);
        stream.write_bool(e.MouseInput.Shift);
        break;
    case irr::EET_KEY_INPUT_EVENT:
        // Stored as 32 bits whatever the platform's wchar_t width, so the record's layout stays
        // the same.
        stream.write_u32(u32(e.KeyInput.Char));
        stream.write_u8(u8(e.KeyInput.Key));
        stream.write_bool(e.KeyInput.PressedDown);
        stream.write_bool(e.KeyInput.Control);
        stream.write_bool(e.KeyInput.Shift);
        break;
    case irr::EET_JOYSTICK_INPUT_EVENT:
        stream.write_u32(e.JoystickEvent.ButtonStates);
        stream.write_u16(e.JoystickEvent.POV);
        stream.write_u8(e.JoystickEvent.Joystick);
        break;
    default:
        break;
    }
}

bool CInputEventStream::readEvent()
{
    u8 type = 0;
    if (!stream.saferead_u8(type))
        return false;
    // Clears what the previous event left behind. The cases below fill in fields only after the
    // whole record has been read, so a failed read leaves this blank event.
    event = irr::SEvent{};
    // The case numbers are the irr::EEVENT_TYPE values that WriteEvent stores as a byte: 1 mouse,
    // 2 key, 3 joystick.
    switch (type) {
    case 1: {
        u32 x = 0, y = 0, wheel = 0, buttons = 0;
        u8 kind = 0;
        bool control = false, shift = false;
        if (!readBits(stream, x) || !readBits(stream, y) || !readBits(stream, wheel) || !readBits(stream, buttons) ||
            !stream.saferead_u8(kind) || !stream.saferead_bool(control) || !stream.saferead_bool(shift))
            return false;
        // A kind the mouse does not have is no mouse event.
        if (kind >= u8(irr::EMIE_COUNT))
            return false;
        event.EventType = irr::EET_MOUSE_INPUT_EVENT;
        // Undoes the unsigned cast of the writer, so negative positions survive: -5 is stored as
        // 4294967291 and becomes -5 again.
        event.MouseInput.X = s32(x);
        event.MouseInput.Y = s32(y);
        event.MouseInput.Wheel = std::bit_cast<f32>(wheel);
        event.MouseInput.ButtonStates = buttons;
        event.MouseInput.Event = irr::EMOUSE_INPUT_EVENT(kind);
        event.MouseInput.Control = control;
        event.MouseInput.Shift = shift;
        return true;
    }
    case 2: {
        u32 character = 0;
        u8 key = 0;
        bool down = false, control = false, shift = false;
        if (!readBits(stream, character) || !stream.saferead_u8(key) || !stream.saferead_bool(down) ||
            !stream.saferead_bool(control) || !stream.saferead_bool(shift))
            return false;
        event.EventType = irr::EET_KEY_INPUT_EVENT;
        event.KeyInput.Char = wchar_t(character);
        event.KeyInput.Key = irr::EKEY_CODE(key);
        event.KeyInput.PressedDown = down;
        event.KeyInput.Control = control;
        event.KeyInput.Shift = shift;
        return true;
    }
    case 3: {
        u32 buttons = 0;
        u16 pov = 0;
        u8 joystick = 0;
        if (!readBits(stream, buttons) || !stream.saferead_u16(pov) || !stream.saferead_u8(joystick))
            return false;
        event.EventType = irr::EET_JOYSTICK_INPUT_EVENT;
        event.JoystickEvent.ButtonStates = buttons;
        event.JoystickEvent.POV = pov;
        event.JoystickEvent.Joystick = joystick;
        return true;
    }
    default:
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Unknown event type in reading controls %i", int(type));
        return false;
    }
}

bool CInputEventStream::Read()
{
    // Every due event is played in this call; the loop ends with the
    // recording (true when this call played an event, so that the end is
    // told by the next call), at an event not yet due, or at one that cannot
    // be decoded (false).
    bool played = false;
    for (;;) {
        if (stream.getBitsUsed() <= 8)
            return false;
        const u32 start = stream.getBitIndex();
        u32 high = 0, low = 0;
        // The event after the time stamp must be whole (the decoder checks
        // each field); a short last event, a key's or a joystick's, is still
        // played.
        if (!stream.saferead_u32(high) || !stream.saferead_u32(low) || bitsLeft(stream) < 8) {
            // Puts the cursor back before the partial record, so the next call meets the same end,
            // has played nothing and returns false.
            stream.SetBitIndex(start);
            return played;
        }
        const u64 t = (u64(high) << 32) | low;
        // Zero means nothing has been played yet. The first event becomes its own reference, which
        // makes its gap 0 and lets it play at once, whatever the date of the recording.
        if (lastEventMs == 0) {
            lastEventMs = t;
            lastPlayWallMs = 0;
        }
        const u64 now = wallClockMs();
        // A time stamp before the last one played is due at once: the gap
        // would otherwise wrap to an age of the world and stall the playback.
        if (t >= lastEventMs && now - lastPlayWallMs + 4 < t - lastEventMs) {
            // The stamp has already been consumed; without the rewind the next call would take the
            // event's body for a time stamp. The wait ends 4 ms early: with events stamped 1000
            // and 1050 and the first played at 5000, the second is due from 5046.
            stream.SetBitIndex(start);
            return true;
        }
        lastEventMs = t;
        // The next gap is measured from when this event was really played, so a late event moves
        // the later ones back instead of bunching them up.
        lastPlayWallMs = wallClockMs();
        if (!readEvent())
            return false;
        dispatching = true;
        if (inputStreamServices().deliver)
            inputStreamServices().deliver(event);
        dispatching = false;
        played = true;
    }
}

void CInputStateStream::Write()
{
    CControls* first = CControls::localControls(0);
    stream.write_u32(u32(schedulerTicks()));
    // Zeros stand in when there is no first local player, which keeps every record at five 32-bit
    // words.
    stream.write_u32(u32(first ? first->mouseScreenPos.X : 0));
    stream.write_u32(u32(first ? first->mouseScreenPos.Y : 0));
    stream.write_u32(std::bit_cast<u32>(first ? first->mouseWorldPos.X : 0.0f));
    stream.write_u32(std::bit_cast<u32>(first ? first->mouseWorldPos.Y : 0.0f));
}

bool CInputStateStream::Read()
{
    if (stream.getBitsUsed() <= 8 || bitsLeft(stream) < 32)
        return false;
    u32 tick = 0;
    if (!stream.saferead_u32(tick))
        return false;
    const u64 now = schedulerTicks();
    if (lastTick == 0) {
        lastTick = tick;
        // Ties the recording's ticks to the current ones, modulo 2^32. If the first record has
        // tick 500 and the scheduler is at 2000, the offset is -1500, and the record for tick 501
        // is due at 2001.
        tickOffset = s32(tick - u32(now));
    }
    // The match is exact, so playback relies on a read during each recorded tick. A further read
    // in the same tick finds the next record not yet due and leaves the mouse fields alone.
    if (tick != u32(u32(now) + u32(tickOffset))) {
        // Steps back over the 32-bit tick just read, so that the whole record is read again later.
        stream.SetBitIndex(stream.getBitIndex() - 32);
        return true;
    }
    lastTick = tick;
    u32 x = 0, y = 0, wx = 0, wy = 0;
    if (!stream.saferead_u32(x) || !stream.saferead_u32(y) || !stream.saferead_u32(wx) || !stream.saferead_u32(wy))
        return false;
    // The record is consumed even without a first local player, which keeps the stream in step
    // with the ticks.
    if (CControls* first = CControls::localControls(0)) {
        first->mouseScreenPos = core::vector2di(s32(x), s32(y));
        first->mouseWorldPos = Vec2f(std::bit_cast<f32>(wx), std::bit_cast<f32>(wy));
    }
    return true;
}

WorldInputStreams& worldInputStreams()
{
    static WorldInputStreams streams;
    return streams;
}

bool PlayWorldInputStreams()
{
    WorldInputStreams& world = worldInputStreams();
    // Events go first, so where both streams touch the mouse fields, the state record has the last
    // word. The end of the event stream does not affect the result.
    if (world.events && world.events->playing && !world.events->Read())
        world.events->playing = false;
    if (!world.states || !world.states->playing)
        return false;
    // Also true while the next state record is still waiting for its tick.
    if (world.states->Read())
        return true;
    world.states->playing = false;
    return false;
}
