#pragma once
// Driver textures made from images that the image reader produced: the one
// way outside pixels become textures (the engine's own loaders never see
// outside bytes).
#include <string>

#include "data/ImageReader.h"

namespace irr::video {
class ITexture;
class IVideoDriver;
} // namespace irr::video

// A driver texture of the image under the name (the image is not kept);
// null without a driver or for an empty image.
irr::video::ITexture* makeTextureFromImage(irr::video::IVideoDriver* driver, ArgbImage& image,
                                           const std::string& textureName);
