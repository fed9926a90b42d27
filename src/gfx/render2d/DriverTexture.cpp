/*
 * Turns decoded ARGB pixels into a named driver texture by way of a temporary Irrlicht image,
 * returning null if any step fails.
 */
#include "gfx/render2d/DriverTexture.h"

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>

irr::video::ITexture* makeTextureFromImage(irr::video::IVideoDriver* driver, ArgbImage& image,
                                           const std::string& textureName)
{
    if (!driver || image.width == 0 || image.height == 0)
        return nullptr;
    // With ownForeignMemory false Irrlicht copies the pixels, so the caller's buffer may go
    // afterwards.
    irr::video::IImage* made = driver->createImageFromData(
        irr::video::ECF_A8R8G8B8, irr::core::dimension2d<irr::u32>(image.width, image.height), image.pixels.data(),
        /*ownForeignMemory=*/false, /*deleteMemoryWhenDropped=*/false);
    if (!made)
        return nullptr;
    irr::video::ITexture* texture = driver->addTexture(textureName.c_str(), made);
    // Releases the creation reference; the texture belongs to the driver and must not be dropped
    // by the caller.
    made->drop();
    return texture;
}
