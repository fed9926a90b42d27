#pragma once
// Makes the graphics object's HUD and hands it to the blobs as theirs.
#include <memory>

class CGraphics;
class CHUD;

std::unique_ptr<CHUD> makeHud(CGraphics& graphics);
