#pragma once
// The one Dear ImGui context of a client with a drawing driver: its frame
// within the drawing pass, its input from the device's events, its drawing
// through the video driver, and the handler of ImGui's assertions.
//
// The context is made at the first drawing pass (which runs only with a
// drawing driver: a dedicated server, on the null driver, never has one) and
// goes with the device (CGraphics::dropDevice). Its frame opens before the
// pass's first script layer and closes after the last one: scripts reach
// ImGui from the render callbacks and hooks that run inside the pass; a
// script call outside it, or without a context, gets neutral answers.
namespace irr {
struct SEvent;
namespace video { class IVideoDriver; }
} // namespace irr

class CGraphics;

namespace imguihost {

// A context exists and its frame is open: ImGui's functions may be called.
bool frameOpen();
bool contextExists();

// Opens the frame: makes the context (and its font texture) when there is
// none, hands it the screen size, the time since the last frame and the
// input, and starts ImGui's frame.
void beginFrame(CGraphics& graphics, irr::video::IVideoDriver& driver);
// Closes the frame: what scripts left open (windows, pushed styles and ids)
// is closed, ImGui renders and its draw lists are drawn over the screen.
void endFrame(CGraphics& graphics, irr::video::IVideoDriver& driver);
// Destroys the context and its font texture (the device is going).
void release();

// The device's input events while a context exists: the pointer, its
// buttons and wheel, keys and typed characters.
void onEvent(const irr::SEvent& event);

// Frames that ended in a failed ImGui assertion outside script calls and were
// mended by making the context anew.
unsigned contextResets();

} // namespace imguihost
