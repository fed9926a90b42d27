#pragma once
#include <string>

// Hands the controls to the layers below them: players make and free their
// own controls and take the local slot's, the movement reads action keys and
// the aim from them.
void installControlsServices();

// The world's first step with the controls: the default bindings of the
// first local player's controls, then "../Cache/player1.dat" loaded into
// them, or the defaults written there. True when the defaults were written.
bool loadFirstLocalControls();

class CInputEventStream;

// Loads a recording of device events (a saved bit stream below the data
// folder) into the stream and starts playing it; false, with a line, when
// the path leaves the data folder or the file cannot be loaded.
bool startInputPlayback(CInputEventStream& stream, const std::string& path);
