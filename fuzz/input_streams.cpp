// Fuzzes the readers of both input recordings on a clock and a tick count
// that move with the input. Whatever the bytes, every call returns, the
// reading never runs past the recording, a replayed event is of a type the
// recording can hold, and no more events are replayed than the bytes hold.
#include <cstdint>
#include <cstdio>

#include "console/Console.h"
#include "data/BitStream.h"
#include "effects/InputStreams.h"

namespace {
struct QuietConsole : CConsole
{
    void writeLine(std::string_view, SColor) override {}
};

u64 g_clock = 0;
u64 g_ticks = 0;
u32 g_delivered = 0;

void deliver(const irr::SEvent& e)
{
    if (e.EventType != irr::EET_MOUSE_INPUT_EVENT && e.EventType != irr::EET_KEY_INPUT_EVENT &&
        e.EventType != irr::EET_JOYSTICK_INPUT_EVENT)
        __builtin_trap();
    if (e.EventType == irr::EET_MOUSE_INPUT_EVENT && e.MouseInput.Event >= irr::EMIE_COUNT)
        __builtin_trap();
    ++g_delivered;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole console;
    setConsole(&console);
    InputStreamServices& services = inputStreamServices();
    services.wallClockMs = [] { return g_clock; };
    services.tickCount = [] { return g_ticks; };
    services.deliver = &deliver;
    g_delivered = 0;
    // The first byte steers the clock's steps; the rest is the recording.
    const u32 step = size > 0 ? data[0] * 97u : 1;
    const uint8_t* bytes = size > 0 ? data + 1 : data;
    const size_t count = size > 0 ? size - 1 : 0;

    CInputEventStream events;
    CInputStateStream states;
    for (size_t i = 0; i < count; ++i) {
        events.stream.write_u8(bytes[i]);
        states.stream.write_u8(bytes[i]);
    }
    events.stream.ResetBitIndex();
    states.stream.ResetBitIndex();
    events.playing = states.playing = true;
    g_clock = 1;
    g_ticks = 1;
    // Later calls move the clock on by a large step, so most recordings play
    // to their end within these calls.
    for (size_t call = 0; call < count + 2 && (events.playing || states.playing); ++call) {
        if (events.playing && !events.Read())
            events.playing = false;
        if (states.playing && !states.Read())
            states.playing = false;
        if (events.stream.getBitIndex() > events.stream.getBitsUsed() ||
            states.stream.getBitIndex() > states.stream.getBitsUsed())
            __builtin_trap();
        g_clock += step + (call > count / 2 ? (u64(1) << 40) : 0);
        g_ticks += 1;
    }
    if (g_delivered * 72ull > u64(count) * 8)
        __builtin_trap(); // more events than the bytes could hold
    inputStreamServices() = InputStreamServices{};
    return 0;
}
