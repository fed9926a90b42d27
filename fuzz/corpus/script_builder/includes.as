#include "shared"
#include "lib/flags.as"
#include "../Mods/m/modded.as"
#include "/Scripts/other.as"
void f() { shared(); }
