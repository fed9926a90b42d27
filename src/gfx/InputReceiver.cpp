/*
 * Receives the engine's events and turns them into game input. OnEvent first serves log text, the
 * tool window hook and the console; then, with a world present, it answers GUI events or sends
 * them to the menu, while mouse and joystick events update the shared input record and the local
 * controls. These two may also yield a key code, which goes to the screen elements, or, from the
 * mouse, to a controls dialog waiting for a binding. An active recording gets such events before
 * they are applied.
 */
#include "gfx/InputReceiver.h"

#include <cmath>

#include "console/Console.h"
#include "effects/Controls.h"
#include "effects/InputStreams.h"
#include "gfx/Graphics.h"
#include "gfx/GuiEventType.h"
#include "gfx/GuiHeaders.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"

const char* const kDoubleBoundTitle = "Keys Double-Bound";
const char* const kDoubleBoundText =
    "This key is being used by another action or is reserved; results may not be as you expected!\n\n"
    "You have been warned!";

// The static is built on the first call, so hooks can be filled in whatever the order of static
// initialisation. A hook may stay unset: the wrappers below test for it before calling, and a
// missing question counts as no.
InputReceiverServices& inputReceiverServices()
{
    static InputReceiverServices services;
    return services;
}

namespace {

InputReceiverServices& services() { return inputReceiverServices(); }

bool mainMenuPresent() { return services().mainMenuPresent && services().mainMenuPresent(); }
bool menuHasWindow() { return services().menuHasWindow && services().menuHasWindow(); }
bool menuWindowClosing() { return services().menuWindowClosing && services().menuWindowClosing(); }
bool isMenuOpen() { return services().isMenuOpen && services().isMenuOpen(); }
void closeMenu()
{
    if (services().closeMenu)
        services().closeMenu();
}
void deliverToScreenElements(s32 code)
{
    if (services().screenElementsKey)
        services().screenElementsKey(code);
    else if (CGraphics* graphics = getGraphics())
        graphics->keyWindows(0, code, false, false);
}

// The world task exists while its input streams are published.
bool worldExists() { return worldInputStreams().events != nullptr; }

// Local input: this process has a player of its own (not a bot).
bool hasLocalInput()
{
    CPlayerManager* players = getPlayerManager();
    if (!players)
        return false;
    for (s32 i = 0; i < players->getPlayersCount(); ++i)
        if (CPlayer* player = players->getPlayer(i); player && player->isMyPlayer())
            return true;
    return false;
}

void recordEvent(const irr::SEvent& event)
{
    CInputEventStream* stream = worldInputStreams().events;
    if (stream && stream->recording)
        stream->WriteEvent(event);
}

// True while recorded input states play back; the mouse handler then leaves the cursor, the wheel
// and the held-button key states alone, so that live input does not overwrite them.
bool statesPlaying()
{
    CInputStateStream* states = worldInputStreams().states;
    return states && states->playing;
}

// The joystick buttons' shorter rule (no release bookkeeping beyond it).
void setJoystickButton(CControls& controls, s32 code, bool down)
{
    const size_t k = size_t(code);
    // A key used by the menu and the key the camera is locked to are stored directly, ahead of the
    // lock below, so their press and release still register while other buttons are locked.
    if (menuKeyHook(code, down, &controls) ||
        (controls.cameraLocked && code == controls.lockedKey)) {
        controls.keyState[k] = down;
        return;
    }
    if (controls.buttonsLocked) {
        controls.keyState.fill(false);
        return;
    }
    // The rest of the controls' own rule: previous state, state, time.
    controls.SetKeyState(code, down);
}

// The key the controls dialog waits for: conflicts with the reserved keys,
// the other actions and the chat keys only warn.
bool capturesBinding(irr::gui::IGUIEnvironment* gui, CControls& controls, s32 code, const core::vector2di& cursor)
{
    if (!gui || controls.rebindIndex < 0 || !isMenuOpen())
        return false;
    irr::gui::IGUIElement* root = gui->getRootGUIElement();
    irr::gui::IGUIElement* dialog = root ? root->getElementFromId(kBindingDialogId, true) : nullptr;
    if (!dialog)
        return false;
    // A left click inside the dialog belongs to the dialog's own controls, so it binds nothing and
    // the wait goes on.
    if (code == 1 && dialog->getAbsolutePosition().isPointInside(cursor))
        return false;
    const s32 action = controls.rebindIndex;
    bool conflict = code == 9 || (code >= 112 && code <= 123) || code == 36;
    for (s32 other = 0; other < AK_NUM; ++other)
        if (other != action && controls.actionKeys[size_t(other)] == code)
            conflict = true;
    if (services().chatKey && (services().chatKey(false) == code || services().chatKey(true) == code))
        conflict = true;
    // The dialog offers one button more than there are action keys: a
    // binding outside the table is not stored.
    if (action < AK_NUM)
        controls.actionKeys[size_t(action)] = code;
    if (irr::gui::IGUIElement* button = root->getElementFromId(controls.rebindElementId, true)) {
        std::string label;
        if (services().actionLabel) {
            label = services().actionLabel(action);
        } else {
            // Without a label hook the name is recovered from the button's text: "Fire [X]" is cut
            // at " [" to "Fire", and the new key's name is appended in fresh brackets.
            const core::stringc shown = button->getText();
            label = shown.c_str();
            if (const size_t bracket = label.find(" ["); bracket != std::string::npos)
                label.resize(bracket);
        }
        const std::string text = label + " [" + getKeyName(code) + "]";
        button->setText(core::stringw(text.c_str()).c_str());
    }
    controls.rebindIndex = -1;
    dialog->remove();
    if (conflict)
        gui->addMessageBox(core::stringw(kDoubleBoundTitle).c_str(), core::stringw(kDoubleBoundText).c_str(), true,
                           irr::gui::EMBF_OK);
    return true;
}

} // namespace

// Returns true when the key is used up. Opening happens on the press, closing on the release, and
// menuCloseKeyActive joins the two: the press that opens the menu clears it, so its own release
// closes nothing; the next press finds the menu open and sets it, and that release closes the
// menu.
bool ToggleMenuOnKey(s32 code, bool pressed, CControls* controls)
{
    if (!controls || !mainMenuPresent())
        return false;
    // A window already on its way out is closed by whatever key comes next, and that key still
    // counts as ordinary input.
    if (menuHasWindow() && menuWindowClosing()) {
        closeMenu();
        return false;
    }
    if (code != s32(controls->menuCloseKey))
        return false;
    if (pressed) {
        if (isMenuOpen()) {
            controls->menuCloseKeyActive = true;
            return true;
        }
        if (!menuHasWindow()) {
            controls->menuCloseKeyActive = false;
            if (services().showMenu)
                services().showMenu(controls);
            if (menuHasWindow()) {
                // Menu mode: the camera and the keys stay where they are, no key passes.
                controls->LockToKey(0);
            }
        }
        return true;
    }
    if (!controls->menuCloseKeyActive)
        return false;
    if (menuHasWindow())
        controls->unlockCameraAndButtons();
    closeMenu();
    return true;
}

bool menuKeyHook(s32 code, bool pressed, CControls* controls)
{
    return controls && !controls->externalControl && ToggleMenuOnKey(code, pressed, controls);
}

// The return value tells the engine whether the event is used up; on false the engine goes on to
// offer input to its own GUI.
bool CGraphics::OnEvent(const irr::SEvent& event)
{
    // Log text comes first and needs no world, so engine messages reach the console even before a
    // world exists.
    if (event.EventType == irr::EET_LOG_TEXT_EVENT) {
        if (CConsole* console = getConsole())
            console->printEngineString(event.LogEvent.Level, event.LogEvent.Text ? event.LogEvent.Text : "");
        return true;
    }
    if ((event.EventType == irr::EET_MOUSE_INPUT_EVENT || event.EventType == irr::EET_KEY_INPUT_EVENT) &&
        services().toolWindowInput)
        services().toolWindowInput(event);
    // An open console or chat box takes the typing.
    if (event.EventType == irr::EET_KEY_INPUT_EVENT && consoleKeyInput(event.KeyInput))
        return true;
    if (!worldExists())
        return false;
    switch (event.EventType) {
    case irr::EET_GUI_EVENT: {
        const s32 id = event.GUIEvent.Caller ? event.GUIEvent.Caller->getID() : -1;
        // (The program's own GUI event types lie beyond the engine's enumeration.)
        const s32 type = guiEventType(event.GUIEvent);
        if (type == irr::gui::EGET_ELEMENT_HOVERED)
            input.mouseOverGUI = true;
        else if (type == irr::gui::EGET_ELEMENT_LEFT)
            input.mouseOverGUI = false;
        if (id >= 10000)
            return mainMenuPresent() && services().menuGuiEvent && services().menuGuiEvent(id, event);
        switch (type) {
        case irr::gui::EGET_BUTTON_CLICKED:
        case irr::gui::EGET_CHECKBOX_CHANGED:
        case irr::gui::EGET_LISTBOX_CHANGED:
        case irr::gui::EGET_FILE_SELECTED:
        case irr::gui::EGET_EDITBOX_ENTER:
        case irr::gui::EGET_MENU_ITEM_SELECTED:
        case irr::gui::EGET_COMBO_BOX_CHANGED:
            return true;
        default:
            return false;
        }
    }
    case irr::EET_MOUSE_INPUT_EVENT: {
        // While the recording plays, only the events it posts itself count.
        CInputEventStream* stream = worldInputStreams().events;
        // A replay marks its own events with dispatching; live mouse events change nothing here
        // until it ends.
        if (stream && stream->playing && !stream->dispatching)
            return false;
        return OnMouseEvent(event);
    }
    case irr::EET_JOYSTICK_INPUT_EVENT:
        OnJoystickEvent(event);
        return false;
    case irr::EET_KEY_INPUT_EVENT:
        // Key presses reach the windows (a context menu's text entry); the
        // controls' key states are the controls' own keyboard path.
        if (event.KeyInput.PressedDown)
            keyWindows(u32(event.KeyInput.Char), s32(event.KeyInput.Key), event.KeyInput.Shift,
                       event.KeyInput.Control);
        return false;
    default:
        return false;
    }
}

// The event kind updates the pressed flags, cursor and wheel; the button mask sent along then sets
// the key states, so even a mouse move corrects them after a missed press. A code of 0 at the end
// means that there is nothing to deliver.
bool CGraphics::OnMouseEvent(const irr::SEvent& event)
{
    recordEvent(event);
    const irr::SEvent::SMouseInput& mouse = event.MouseInput;
    CControls* controls = CControls::localControls(0);
    const bool local = controls && hasLocalInput();
    // A non-zero suppressMouseButtons keeps presses and releases from the controls' flags, while
    // input goes on following the real buttons.
    const bool unblocked = local && controls->suppressMouseButtons == 0;
    const bool playingStates = statesPlaying();
    s32 code = 0;
    auto closeChat = [] {
        if (services().closeChat)
            services().closeChat();
    };
    switch (mouse.Event) {
    case irr::EMIE_LMOUSE_PRESSED_DOWN:
        input.mouseLeft = true;
        if (unblocked)
            controls->mousePressed1 = true;
        closeChat();
        break;
    case irr::EMIE_RMOUSE_PRESSED_DOWN:
        input.mouseRight = true;
        if (unblocked)
            controls->mousePressed2 = true;
        closeChat();
        break;
    case irr::EMIE_MMOUSE_PRESSED_DOWN:
        input.mouseMiddle = true;
        if (unblocked)
            controls->mouseMiddlePressed = true;
        break;
    case irr::EMIE_LMOUSE_LEFT_UP:
        input.mouseLeft = false;
        if (unblocked)
            controls->mousePressed1 = false;
        break;
    case irr::EMIE_RMOUSE_LEFT_UP:
        input.mouseRight = false;
        if (unblocked)
            controls->mousePressed2 = false;
        break;
    case irr::EMIE_MMOUSE_LEFT_UP:
        input.mouseMiddle = false;
        if (unblocked)
            controls->mouseMiddlePressed = false;
        break;
    case irr::EMIE_MOUSE_MOVED:
        if (!playingStates) {
            input.cursor = core::vector2di(mouse.X, mouse.Y);
            // The controls' screen position follows the cursor (the per-tick
            // cursor step of the view is not part of this program yet).
            if (controls)
                controls->mouseScreenPos = input.cursor;
        }
        break;
    case irr::EMIE_MOUSE_WHEEL:
        if (!playingStates) {
            code = mouse.Wheel > 0 ? kMouseScrollUpKey : kMouseScrollDownKey;
            if (local) {
                controls->SetKeyState(code, true);
                (code == kMouseScrollUpKey ? controls->mouseScrollUp : controls->mouseScrollDown) = true;
            }
        }
        break;
    default:
        break;
    }
    if (!playingStates) {
        const std::pair<u32, s32> buttons[] = {
            {irr::EMBSM_LEFT, 1}, {irr::EMBSM_MIDDLE, 4}, {irr::EMBSM_RIGHT, 2}};
        // Later entries win: with left and right both held, code ends as 2, with left and middle
        // as 4. A held button also replaces a wheel code.
        for (const auto& [mask, key] : buttons) {
            const bool held = (mouse.ButtonStates & mask) != 0;
            if (local)
                controls->SetKeyState(key, held);
            if (held)
                code = key;
        }
    }
    if (code == 0)
        return false;
    // A waiting binding comes before the screen elements, so the click that sets a key does not
    // also act on them.
    if (controls && capturesBinding(guiEnvironment, *controls, code, core::vector2di(mouse.X, mouse.Y)))
        return true;
    deliverToScreenElements(code);
    return false;
}

// Keeps the raw record, then derives two stick strengths and a block of virtual keys for the
// joystick. The hat and the first stick share the four direction keys; the buttons follow them.
void CGraphics::OnJoystickEvent(const irr::SEvent& event)
{
    recordEvent(event);
    const irr::SEvent::SJoystickEvent& joystick = event.JoystickEvent;
    if (joystick.Joystick >= input.joysticks.size())
        return;
    JoystickRecord& record = input.joysticks[joystick.Joystick];
    record.buttons = joystick.ButtonStates;
    record.axes.fill(0);
    for (size_t i = 0; i < irr::SEvent::SJoystickEvent::NUMBER_OF_AXES && i < record.axes.size(); ++i)
        record.axes[i] = joystick.Axis[i];
    record.pov = joystick.POV;
    record.joystick = joystick.Joystick;

    CControls* controls = CControls::localControls(0);
    if (!controls)
        return;
    const u16 pov = joystick.POV;
    bool up = false, right = false, down = false, left = false;
    // POV angles are in hundredths of a degree, and larger values mean a centred hat. Neighbouring
    // sectors overlap by 100 values, which makes the diagonals: 4500 gives up and right, 9000 only
    // right, 0 only up.
    if (pov <= 35999) {
        up = pov < 4600 || pov > 31499;
        right = pov >= 4500 && pov <= 13599;
        down = pov >= 13500 && pov <= 22599;
        left = pov >= 22500 && pov <= 31599;
    }
    const f32 x = joystick.Axis[0] / 32767.0f;
    const f32 y = joystick.Axis[1] / 32767.0f;
    const f32 u = joystick.Axis[4] / 32767.0f;
    const f32 r = joystick.Axis[3] / 32767.0f;
    const f32 d1 = controls->joystickSettings[0];
    const f32 d2 = controls->joystickSettings[1];
    // When either axis passes its threshold the larger deflection counts, otherwise the result is
    // 1, not 0. With both thresholds at 0.2, deflections 0.5 and 0.1 give 0.5, while 0.1 and 0.1
    // give 1.
    auto magnitude = [&](f32 a, f32 b) {
        return std::fabs(a) > d1 || std::fabs(b) > d2 ? std::fmax(std::fabs(a), std::fabs(b)) : 1.0f;
    };
    controls->hat1intensity = magnitude(x, y);
    controls->hat2intensity = magnitude(u, r);
    // Only joysticks 0 to 3 have key blocks; higher ones still update the record and the strengths
    // above.
    if (joystick.Joystick >= 4)
        return;
    // Within a block, offsets 0 to 3 are left, right, up and down, and 4 to 19 the buttons,
    // counted from 0: button 2 of joystick 1 is kFirstJoystickKey + kJoystickKeyBlock + 6.
    const s32 base = kFirstJoystickKey + kJoystickKeyBlock * s32(joystick.Joystick);
    const f32 h = left ? -1.0f : right ? 1.0f : 0.0f;
    const f32 v = up ? -1.0f : down ? 1.0f : 0.0f;
    const bool directions[4] = {h < -d1 || x < -d1, h > d1 || x > d1, v < -d2 || y < -d2, v > d2 || y > d2};
    s32 active = 0;
    for (s32 i = 0; i < 4; ++i) {
        controls->SetKeyState(base + i, directions[i]);
        if (directions[i])
            active = base + i;
    }
    for (s32 i = 0; i < 16; ++i) {
        const s32 code = base + 4 + i;
        const bool held = (joystick.ButtonStates & (1u << i)) != 0;
        // The stored state is compared with the new one, so lastKeyPressed changes only where the
        // two differ; a release clears it only if no other key has taken its place.
        const bool state = controls->keyState[size_t(code)];
        if (held && !state)
            controls->lastKeyPressed = code;
        else if (!held && state && controls->lastKeyPressed == code)
            controls->lastKeyPressed = 0;
        if (held != state)
            setJoystickButton(*controls, code, held);
        if (held)
            active = code;
    }
    // Buttons were scanned after the directions, so a held button wins over a direction, and the
    // highest held button over the others. The delivery repeats on every event while something is
    // held.
    if (active != 0)
        deliverToScreenElements(active);
}
