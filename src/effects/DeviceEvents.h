#pragma once
// The controls' side of the graphics object's event receiver: what a mouse
// device event changes in the first local player's controls. Keyboard
// events do not reach the controls.
#include <IEventReceiver.h>

class CControls;

// Mouse buttons press and release codes 1 (left), 2 (right) and 4 (middle)
// by the controls' key rule and set the three button flags (unless the
// controls suppress them); every mouse event moves the mouse position.
// Wheel and joystick events change nothing here yet.
void ApplyDeviceEventToControls(const irr::SEvent& event, CControls& controls);
