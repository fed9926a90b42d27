#pragma once
// Sets the world painter (app/WorldPainter.h) on the video driver for as
// long as it lives: the frame's drawing pass holds one while it draws.
class CGraphics;
class CWorldPainter;
namespace irr::video { class IVideoDriver; }

class WorldPainting
{
public:
    WorldPainting(CGraphics& graphics, irr::video::IVideoDriver& driver);
    ~WorldPainting();
    WorldPainting(const WorldPainting&) = delete;
    WorldPainting& operator=(const WorldPainting&) = delete;

private:
    CWorldPainter* previous = nullptr;
};
