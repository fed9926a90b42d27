#pragma once
// Hands the join what it needs of the game (mod list, build number, the
// world's map reset) and installs the join's packet handlers.
void installJoinServices();
