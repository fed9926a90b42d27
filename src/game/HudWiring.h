#pragma once
// Makes the graphics object's HUD and hands it to the blobs as theirs (and
// to the inventories for their grid menus, to the chat bubbles for their
// cursor rule), the help text box and the scoreboard.
#include <memory>

class CGraphics;
class CHelpText;
class CHUD;

std::unique_ptr<CHUD> makeHud(CGraphics& graphics);
std::unique_ptr<CHelpText> makeHelpText(CGraphics& graphics);
// The scoreboard of the window-list overlay: the rules scripts' own
// (onRenderScoreboard), else the player manager's built-in list.
void installScoreboard();
