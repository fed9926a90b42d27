/*
 * Translates one mouse event into position, button flag and key state. The position is taken
 * first, so moves and wheel events, which leave at the default case, still update it.
 */
#include "effects/DeviceEvents.h"

#include "effects/Controls.h"

void ApplyDeviceEventToControls(const irr::SEvent& event, CControls& controls)
{
    if (event.EventType != irr::EET_MOUSE_INPUT_EVENT)
        return;
    const irr::SEvent::SMouseInput& mouse = event.MouseInput;
    controls.mouseScreenPos = core::vector2di(mouse.X, mouse.Y);
    s32 key = 0;
    bool down = false;
    bool* flag = nullptr;
    switch (mouse.Event) {
    case irr::EMIE_LMOUSE_PRESSED_DOWN:
    case irr::EMIE_LMOUSE_LEFT_UP:
        key = 1;
        down = mouse.Event == irr::EMIE_LMOUSE_PRESSED_DOWN;
        flag = &controls.mousePressed1;
        break;
    case irr::EMIE_RMOUSE_PRESSED_DOWN:
    case irr::EMIE_RMOUSE_LEFT_UP:
        key = 2;
        down = mouse.Event == irr::EMIE_RMOUSE_PRESSED_DOWN;
        flag = &controls.mousePressed2;
        break;
    case irr::EMIE_MMOUSE_PRESSED_DOWN:
    case irr::EMIE_MMOUSE_LEFT_UP:
        key = 4;
        down = mouse.Event == irr::EMIE_MMOUSE_PRESSED_DOWN;
        flag = &controls.mouseMiddlePressed;
        break;
    default:
        return;
    }
    // Suppression holds back only the flag: the key change below still runs, so isKeyPressed sees
    // the button either way.
    if (controls.suppressMouseButtons == 0)
        *flag = down;
    controls.SetKeyState(key, down);
}
