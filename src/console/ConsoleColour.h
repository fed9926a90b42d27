#pragma once
#include "app/CoreTypes.h"

// Process-wide console colours. All are white until the first console is
// constructed; every CConsole constructor sets them (resetConsoleColours).
namespace ConsoleColour {
extern SColor ERROR;
extern SColor WARNING;
extern SColor GENERIC;
extern SColor INFO;
extern SColor CRAZY;
extern SColor SCRIPT;
extern SColor GAME;
extern SColor CHATSPEC;
extern SColor TEAMCHAT;
extern SColor PRIVCHAT;
extern SColor RCON;
extern SColor SILENT; // texts printed in it are dropped
} // namespace ConsoleColour

void resetConsoleColours();
