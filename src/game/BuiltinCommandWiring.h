#pragma once
// Hands the console's built-in commands what they reach above the console:
// the network session's sides, the world's map, rules and players, the net
// objects. Called once by the game module at start-up.
void wireBuiltinCommands();
