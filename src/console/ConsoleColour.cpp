/*
 * Holds the console's shared colours as mutable globals and gives them their real values in one
 * function. Values read alpha, red, green, blue from the top byte: 0xfff52d2d is opaque with red
 * 245, green 45 and blue 45.
 */
#include "console/ConsoleColour.h"

namespace ConsoleColour {
SColor ERROR(0xffffffff);
SColor WARNING(0xffffffff);
SColor GENERIC(0xffffffff);
SColor INFO(0xffffffff);
SColor CRAZY(0xffffffff);
SColor SCRIPT(0xffffffff);
SColor GAME(0xffffffff);
SColor CHATSPEC(0xffffffff);
SColor TEAMCHAT(0xffffffff);
SColor PRIVCHAT(0xffffffff);
SColor RCON(0xffffffff);
SColor SILENT(0xffffffff);
} // namespace ConsoleColour

void resetConsoleColours()
{
    using namespace ConsoleColour;
    ERROR = SColor(0xfff52d2d);
    WARNING = SColor(0xfff5f52d);
    GENERIC = SColor(0xffafafaf);
    INFO = SColor(0xff2d2d2d);
    CRAZY = SColor(0xfff52d91);
    SCRIPT = SColor(0xff9191e1);
    GAME = SColor(0xff167016);
    CHATSPEC = SColor(0xff414141);
    TEAMCHAT = SColor(0xff6b155b);
    PRIVCHAT = SColor(0xffa402ff);
    RCON = SColor(0xffb455e6);
    SILENT = SColor(0xffbe0064);
}
