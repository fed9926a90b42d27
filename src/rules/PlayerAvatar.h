#pragma once
// Drawing a player's account picture (the script method drawAvatar). The
// start-up root installs the drawing for a process with a drawing driver;
// unset (always on the dedicated server) nothing is drawn.
#include <functional>

#include "app/CoreTypes.h"

class CPlayer;

std::function<void(CPlayer& player, const Vec2f& position, f32 scale)>& playerAvatarDrawer();
