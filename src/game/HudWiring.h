#pragma once
// Makes the graphics object's HUD and hands it to the blobs as theirs (and
// to the inventories for their grid menus), and the help text box.
#include <memory>

class CGraphics;
class CHelpText;
class CHUD;

std::unique_ptr<CHUD> makeHud(CGraphics& graphics);
std::unique_ptr<CHelpText> makeHelpText(CGraphics& graphics);
