#pragma once
// A graphics device that renders with no display: Irrlicht's console device
// with the software renderer (32-bit colour), for tests that make the whole
// graphics object and read back its frames.
//
//   orvtest::SoftwareDevice software(160, 120);
//   std::unique_ptr<CGraphics> graphics = software.startGraphics();
//   ... draw between beginScene and screenshot(), never endScene ...
//
// Two habits of the console device are kept off standard output: making and
// dropping it writes terminal codes (both happen with standard output
// muted: the holder keeps a reference of its own and drops it last), and
// endScene prints the frame as text (tests never present: they read the
// frame with screenshot() before any endScene).
#include <IEventReceiver.h>

#include <memory>
#include <string>

#include "gfx/Graphics.h"

namespace irr::video { class IImage; class IVideoDriver; }

namespace orvtest {

class SoftwareDevice
{
public:
    SoftwareDevice(unsigned width, unsigned height);
    // Drops the last reference, muted. Declare the holder before the graphics
    // object so that it goes after it.
    ~SoftwareDevice();
    SoftwareDevice(const SoftwareDevice&) = delete;
    SoftwareDevice& operator=(const SoftwareDevice&) = delete;

    // Makes the device with the graphics object's parameters, changed to the
    // console device, the software renderer and this holder's size.
    GraphicsDeviceFactory factory();
    // The last device made, or null.
    irr::IrrlichtDevice* device() const { return made; }
    // A graphics object started on this device, drawing (v_driver 1); null
    // when it does not start or has no video driver.
    std::unique_ptr<CGraphics> startGraphics();

private:
    unsigned width;
    unsigned height;
    irr::IrrlichtDevice* made = nullptr;
};

// Points file descriptor 1 at /dev/null, or back (stdio flushed on both sides).
void muteStdout(bool on);
// Runs fn with standard output muted.
template <typename Fn> void withStdoutMuted(Fn&& fn)
{
    muteStdout(true);
    fn();
    muteStdout(false);
}

// One pixel of an A8R8G8B8 image as 0xAARRGGBB.
unsigned pixelAt(irr::video::IImage& image, unsigned x, unsigned y);
// True when red, green and blue of the two colours differ by at most tolerance each (alpha ignored).
bool sameColour(unsigned a, unsigned b, unsigned tolerance = 2);

// Posts one mouse event (a move, a press or a release) to the device.
void postMouse(irr::IrrlichtDevice* device, irr::EMOUSE_INPUT_EVENT kind, int x, int y, unsigned buttons);
// One frame of the graphics object's drawing pass over a cleared screen of
// the colour (never presented); the frame's image when asked for (the
// caller drops it), else null.
irr::video::IImage* drawPassFrame(CGraphics& graphics, unsigned clearColour, bool shot);

} // namespace orvtest
