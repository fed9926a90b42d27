/*
 * Lets a whole graphics object draw without a display, through a console device with a software
 * renderer. startGraphics() hands factory() to the object before Start(), and the factory
 * overrides the requested device settings. The holder and the graphics object each have a
 * reference to the device, and the holder's is released in its destructor with standard output
 * muted. The remaining functions post input, draw a frame and compare pixels.
 */
#include "support/SoftwareDevice.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/DrawingPass.h"
#include <IVideoDriver.h>
#include <gtest/gtest.h>

#include <IImage.h>
#include <IrrlichtDevice.h>
#include <SIrrCreationParameters.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvtest {

std::unique_ptr<CGraphics> SoftwareDevice::startGraphics()
{
    auto graphics = std::make_unique<CGraphics>();
    graphics->setDeviceFactory(factory());
    if (!graphics->Start() || !graphics->getVideoDriver())
        return nullptr;
    graphics->v_driver = 1; // the device draws
    return graphics;
}

namespace {
// The real standard output while muted, else -1. Mutes do not nest: a second one does nothing, and
// the first unmute restores the output.
int savedStdout = -1;
} // namespace

void muteStdout(bool on)
{
    // Text still buffered would otherwise come out on the wrong side of the switch.
    std::fflush(stdout);
    if (on && savedStdout < 0) {
        savedStdout = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    } else if (!on && savedStdout >= 0) {
        ::dup2(savedStdout, 1);
        ::close(savedStdout);
        savedStdout = -1;
    }
}

SoftwareDevice::SoftwareDevice(unsigned width, unsigned height) : width(width), height(height) {}

SoftwareDevice::~SoftwareDevice()
{
    if (made)
        withStdoutMuted([&] { made->drop(); });
}

GraphicsDeviceFactory SoftwareDevice::factory()
{
    // The lambda keeps a pointer to this holder, so the holder must outlive whatever may still
    // call it.
    return [this](const irr::SIrrlichtCreationParameters& given) -> irr::IrrlichtDevice* {
        irr::SIrrlichtCreationParameters params = given;
        params.DeviceType = irr::EIDT_CONSOLE;
        params.DriverType = irr::video::EDT_BURNINGSVIDEO;
        params.WindowSize = irr::core::dimension2d<irr::u32>(width, height);
        params.Bits = 32;
        irr::IrrlichtDevice* device = nullptr;
        withStdoutMuted([&] { device = createGraphicsDevice(params); });
        if (device) {
            // A further device replaces the one held, so the reference to the old one is given up
            // first.
            if (made)
                withStdoutMuted([&] { made->drop(); });
            made = device;
            made->grab(); // ours, dropped last and muted
        }
        return device;
    };
}

unsigned pixelAt(irr::video::IImage& image, unsigned x, unsigned y)
{
    return image.getPixel(x, y).color;
}

bool sameColour(unsigned a, unsigned b, unsigned tolerance)
{
    // The shifts pick blue, green and red. With a tolerance of 2, 0x102030 matches 0x122030 (red
    // 16 against 18) but not 0x132030 (19).
    for (int shift : {0, 8, 16}) {
        const int ca = int((a >> shift) & 0xFF);
        const int cb = int((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > int(tolerance))
            return false;
    }
    return true;
}

void postMouse(irr::IrrlichtDevice* device, irr::EMOUSE_INPUT_EVENT kind, int x, int y, unsigned buttons)
{
    // Zeroed first, so the mouse fields not set below, such as the wheel, read as zero.
    irr::SEvent event{};
    event.EventType = irr::EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = kind;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    event.MouseInput.ButtonStates = buttons;
    device->postEventFromUser(event);
}

irr::video::IImage* drawPassFrame(CGraphics& graphics, unsigned clearColour, bool shot)
{
    irr::video::IVideoDriver* driver = graphics.getVideoDriver();
    EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(clearColour)));
    render2d::beginFrame();
    runDrawingPass(graphics, *driver);
    return shot ? driver->createScreenShot() : nullptr;
}

} // namespace orvtest
