#pragma once
// The graphics object as the device's event receiver (CGraphics::OnEvent and
// its two handlers live in InputReceiver.cpp). GUI events go to the main
// menu; mouse buttons, the wheel and joysticks become key codes of the first
// local player's controls (by the controls' own key rule); the object keeps
// the cursor, the button states and each joystick's last event; events are
// recorded while the world's event stream records; the controls dialog
// catches a new binding; the engine's log lines go to the console.
//
// A dedicated server's null driver produces no input events, only log lines.
#include <IEventReceiver.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CControls;

// One joystick's last event.
struct JoystickRecord
{
    u32 buttons = 0;
    std::array<s16, 18> axes{};
    u16 pov = 65535; // hundredths of a degree; above 35999: centred
    u8 joystick = 0;
};

// What the event receiver keeps in the graphics object.
struct GraphicsInputState
{
    bool mouseLeft = false;
    bool mouseRight = false;
    bool mouseMiddle = false;
    core::vector2di cursor{0, 0};
    bool mouseOverGUI = false;
    // The settings' mouse-button mode (0 or 1).
    s32 mouseButtonMode = 0;
    // One record per joystick number; events of other numbers are dropped.
    std::vector<JoystickRecord> joysticks;
};

// Key codes the receiver produces.
constexpr s32 kMouseScrollUpKey = 255;
constexpr s32 kMouseScrollDownKey = 256;
constexpr s32 kFirstJoystickKey = 257;
constexpr s32 kJoystickKeyBlock = 21;
// The controls dialog while it waits for a key.
constexpr s32 kBindingDialogId = 13250;
extern const char* const kDoubleBoundTitle;
extern const char* const kDoubleBoundText;

// What the layers above offer the receiver: the main menu, the window list
// and the chat console, handed in at start-up (game/MenuWiring.cpp,
// game/ControlsWiring.cpp). Unset entries answer as a process without them
// (no main menu, no menu open, no dialog, no screen elements, chat keys 0).
struct InputReceiverServices
{
    // The main-menu object exists.
    std::function<bool()> mainMenuPresent;
    // The menu's handling of a GUI event of an element with id 10000 or above.
    std::function<bool(s32 id, const irr::SEvent& event)> menuGuiEvent;
    // A menu window or the server browser is open.
    std::function<bool()> isMenuOpen;
    // The main menu has a current window / that window is flagged for closing.
    std::function<bool()> menuHasWindow;
    std::function<bool()> menuWindowClosing;
    // Builds the menu that fits the game state / closes the current menu.
    std::function<void(CControls* controls)> showMenu;
    std::function<void()> closeMenu;
    // The label of an action's button in the controls dialog (unset: the
    // button's text before its " [").
    std::function<std::string(s32 action)> actionLabel;
    // Every screen element of the window list gets OnKey with the code.
    std::function<void(s32 code)> screenElementsKey;
    // Closes the chat console when it is open.
    std::function<void()> closeChat;
    // cc_key and cc_key_team.
    std::function<s32(bool team)> chatKey;
    // The scripts' ImGui windows see every mouse and key event first (they
    // take none away from the game).
    std::function<void(const irr::SEvent& event)> toolWindowInput;
};
InputReceiverServices& inputReceiverServices();

// The menu key's hook in the controls' key rule (ControlsServices): opens the
// menu on the menu key's press, closes it at the release when it was open
// already. True when it consumed the key.
bool ToggleMenuOnKey(s32 code, bool pressed, CControls* controls);
// The hook the controls' key rule calls: ToggleMenuOnKey unless the
// controls block the menu key (externalControl).
bool menuKeyHook(s32 code, bool pressed, CControls* controls);
