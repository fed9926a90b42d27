#pragma once
// Body of the script function "void PrincessSaved(bool alive)". Stand-in
// until the Steam manager lands: no achievement is unlocked.
void PrincessSaved(bool alive);
