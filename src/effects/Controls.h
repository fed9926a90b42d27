#pragma once
// CControls: the input state of one player. Which of the 597 key codes are
// down, the mouse, the binding of the 20 action keys to key codes and the
// locks a menu puts on the camera and the buttons. A dedicated server has no
// device: its controls change only through scripts, the network and bots.
//
// Key codes run 0..596 (keyboard and mouse buttons, wheel, four joysticks,
// MIDI notes, extra mouse buttons); 0 is no key. Every operation that takes a
// key code treats a code above 596, or a negative one, as no key at all.
#include <array>
#include <string>

#include "app/CoreTypes.h"

class CBitStream;
class CCamera;
class CMainMenu;

enum E_ACTIONKEYS : s32 {
    AK_MOVE_LEFT = 0,
    AK_MOVE_RIGHT,
    AK_MOVE_UP,
    AK_MOVE_DOWN,
    AK_ACTION1,
    AK_ACTION2,
    AK_ACTION3,
    AK_INVENTORY,
    AK_USE,
    AK_PICKUP,
    AK_ZOOMIN,
    AK_ZOOMOUT,
    AK_BUBBLES,
    AK_EAT,
    AK_TAUNTS,
    AK_MAP,
    AK_MENU,
    AK_PARTY,
    AK_BUILD_MODIFIER,
    AK_PICKUP_MODIFIER,
    AK_NUM
};

constexpr s32 kKeyCodeCount = 597;
constexpr s32 kLastKeyCode = kKeyCodeCount - 1;

// A code that names a key: 0..596 (a negative code read as unsigned is huge).
inline bool isValidKeyCode(s32 key) { return u32(key) <= u32(kLastKeyCode); }

// The default key code of each action key.
s32 defaultActionKey(s32 actionKey);

// The display name of a key code: "UNKNOWN" outside 0..596.
std::string getKeyName(s32 key);

class CControls
{
public:
    CControls();
    virtual ~CControls();
    CControls(const CControls&) = delete;
    CControls& operator=(const CControls&) = delete;

    // The controls of local-player slot N (only slot 0 exists), or null.
    // They live as long as the process and are not counted in the instance
    // report; a player's own controls (makePlayerControls) are.
    static CControls* localControls(s32 slot);

    void SetDefaultBindings();
    // Applies one key change (press or release) by the lock rules.
    void SetKeyState(s32 key, bool down);
    void LockToKey(s32 key);

    bool isKeyPressed(s32 key) const;
    bool isKeyJustPressed(s32 key) const;
    bool isKeyJustReleased(s32 key) const;
    bool NoKeysPressed() const;
    void ClearKeys();

    bool ActionKeyPressed(s32 actionKey) const;
    bool ActionKeyReleased(s32 actionKey) const;
    // Binds the action key to the code and (unless told not to) writes the
    // bindings file.
    void MapActionKey(s32 actionKey, s32 key, bool save = true);
    s32 getActionKeyKey(s32 actionKey) const;
    std::string getActionKeyKeyName(s32 actionKey) const;

    void setCameraLock(bool locked) { cameraLocked = locked; }
    void setButtonsLock(bool locked) { buttonsLocked = locked; }
    void unlockCameraAndButtons() { cameraLocked = buttonsLocked = false; }
    bool isCameraLocked() const { return cameraLocked; }
    bool isButtonsLocked() const { return buttonsLocked; }
    bool isMenuOpened() const;

    // The bindings record (see ControlBindings.cpp).
    void SaveBindings(CBitStream& out) const;
    bool LoadBindings(CBitStream& in);
    bool SaveBindingsToFile(const std::string& path) const;
    bool LoadBindingsFromFile(const std::string& path);

    bool mousePressed1 = false;
    bool mousePressed2 = false;
    bool mouseMiddlePressed = false;
    bool mouseScrollUp = false;
    bool mouseScrollDown = false;
    core::vector2di mouseScreenPos{0, 0};
    core::vector2di lockMousePos{0, 0};
    Vec2f mouseWorldPos;
    // The positions of the tick before (the cursor steps of the view).
    core::vector2di prevMouseScreenPos{0, 0};
    Vec2f prevMouseWorldPos;
    // The joystick that steers this player's cursor: 0 none, else 1-based.
    s32 joystickNumber = 0;
    // Screen pixels a full deflection moves the cursor each tick, with the
    // camera unlocked (0) and locked (1).
    std::array<f32, 2> joystickCursorSpeed{30.0f, 14.0f};
    std::array<bool, kKeyCodeCount> keyState{};
    std::array<bool, kKeyCodeCount> prevKeyState{};
    std::array<s32, AK_NUM> actionKeys{};
    bool cameraLocked = false;
    bool buttonsLocked = false;
    bool bindingFlag1 = true;
    bool bindingFlag2 = true;
    bool bindingFlag3 = true;
    s32 lockedKey = 0;
    s32 suppressMouseButtons = 0;
    u32 menuCloseKey = 27;
    u32 reservedKey = 8;
    bool menuCloseKeyActive = false;
    std::string bindingsFile = "../Cache/player1.dat";
    std::array<f32, 12> joystickSettings{0.2f, 0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.5f, 0.5f, 30.0f, 14.0f, 30.0f, 14.0f};
    f32 hat1intensity = 1.0f;
    f32 hat2intensity = 1.0f;
    s32 rebindIndex = -1;
    s32 rebindElementId = -1;
    s32 lastKeyPressed = 0;
    bool externalControl = false;
    s32 index = 0;
    u32 lastKeyPressTime = 0;
    CCamera* camera = nullptr; // not owned
    // The main menu of these controls (owned through ControlsServices; null
    // while no maker is installed).
    CMainMenu* menu = nullptr;
};

// A player's own controls, counted in the instance report; freed by delete.
CControls* makePlayerControls();

// What the controls ask of the layers above them, handed in at start-up.
// Unset entries answer as a process without a video driver does: no menu
// toggles on a key, no menu is open, the mouse stays at (0, 0).
struct ControlsServices
{
    bool (*toggleMenuOnKey)(s32 key, bool down, CControls* controls) = nullptr;
    bool (*isMenuOpen)(const CControls* controls) = nullptr;
    Vec2f (*interpMouseScreenPos)() = nullptr;
    // Makes and destroys the main menu each controls object owns.
    CMainMenu* (*makeMenu)() = nullptr;
    void (*destroyMenu)(CMainMenu* menu) = nullptr;
};
ControlsServices& controlsServices();
