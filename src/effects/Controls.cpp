/*
 * Turns single key changes into the state that the key and action-key queries read. SetKeyState
 * takes each change past the menu hook and the locks before it reaches keyState; action-key
 * queries first translate through actionKeys and then look there. Code 0 means no key throughout,
 * and an index is range-checked before it touches an array. The layers above are reached through
 * the function pointers in controlsServices, each tested before its call.
 */
#include "effects/Controls.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/InstanceReport.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {
// The action key is the index, so the entries must keep the order of E_ACTIONKEYS. Two action keys
// may share a code, as both modifiers do with 160.
constexpr std::array<s32, AK_NUM> kDefaultActionKeys = {
    65,  // move left: A
    68,  // move right: D
    87,  // move up: W
    83,  // move down: S
    1,   // action1: mouse left
    2,   // action2: mouse right
    32,  // action3: space
    70,  // inventory: F
    69,  // use: E
    67,  // pickup: C
    255, // zoom in: wheel up
    256, // zoom out: wheel down
    81,  // bubbles: Q
    86,  // eat: V
    66,  // taunts: B
    77,  // map: M
    8,   // menu: backspace
    82,  // party: R
    160, // build modifier: left shift
    160, // pickup modifier: left shift
};

// One unsigned compare covers both ends: -1 becomes 4294967295 and fails like 20 does.
bool isActionKey(s32 actionKey) { return u32(actionKey) < u32(AK_NUM); }

// Names of the codes 0..256; codes without a name read "-".
const std::array<std::string, 257>& keyNameTable()
{
    // Built on the first call and kept, so later lookups only index it.
    static const std::array<std::string, 257> table = [] {
        std::array<std::string, 257> t;
        t.fill("-");
        const std::pair<int, const char*> named[] = {
            {1, "MOUSE LEFT"}, {2, "MOUSE RIGHT"}, {3, "CANCEL"}, {4, "MOUSE MIDDLE"}, {5, "MOUSE X 1"},
            {6, "MOUSE X 2"}, {8, "BACKSPACE"}, {9, "TAB"}, {12, "CLEAR"}, {13, "ENTER"}, {16, "SHIFT"},
            {17, "CTRL"}, {18, "ALT"}, {19, "PAUSE"}, {20, "CAPS LOCK"}, {21, "KANA"}, {23, "JUNJA"},
            {24, "FINAL"}, {25, "KANJI"}, {27, "ESCAPE"}, {28, "CONVERT"}, {29, "NONCONVERT"}, {30, "ACCEPT"},
            {31, "MODE CHANGE"}, {32, "SPACE"}, {33, "PRIOR"}, {34, "NEXT"}, {35, "END"}, {36, "HOME"},
            {37, "LEFT"}, {38, "UP"}, {39, "RIGHT"}, {40, "DOWN"}, {41, "SELECT"}, {42, "PRINT"},
            {43, "EXECUTE"}, {44, "SNAPSHOT"}, {45, "INSERT"}, {46, "DELETE"}, {47, "HELP"},
            {91, "LEFT WINDOWS"}, {92, "RIGHT WINDOWS"}, {93, "APPS"}, {95, "SLEEP"}, {106, "NUMPAD *"},
            {107, "NUMPAD +"}, {108, "NUMPAD /"}, {109, "NUMPAD -"}, {110, "NUMPAD ."}, {111, "NUMPAD /"},
            {144, "NUM LOCK"}, {145, "SCROLL LOCK"}, {160, "LEFT SHIFT"}, {161, "RIGHT SHIFT"},
            {162, "LEFT CTRL"}, {163, "RIGHT CTRL"}, {164, "LEFT ALT"}, {165, "RIGHT ALT"}, {187, "PLUS"},
            {188, "COMMA"}, {189, "MINUS"}, {190, "PERIOD"}, {246, "ATTN"}, {247, "CRSEL"}, {248, "EXSEL"},
            {249, "ERASE OEF"}, {250, "PLAY"}, {251, "ZOOM"}, {252, "PA1"}, {253, "OEM CLEAR"},
            {255, "MOUSE SCROLL UP"}, {256, "MOUSE SCROLL DOWN"},
        };
        for (const auto& [code, name] : named)
            t[size_t(code)] = name;
        // Digit 7 lands on code 55 as "7" and on 103 as "NUMPAD 7".
        for (int d = 0; d <= 9; ++d) {
            t[size_t(48 + d)] = std::to_string(d);
            t[size_t(96 + d)] = "NUMPAD " + std::to_string(d);
        }
        for (int l = 0; l < 26; ++l)
            t[size_t(65 + l)] = std::string(1, char('A' + l));
        // F1 is code 112 and F24 is 135.
        for (int f = 1; f <= 24; ++f)
            t[size_t(111 + f)] = "F" + std::to_string(f);
        return t;
    }();
    return table;
}

// The flag tells a missing world from a game time that is really 0.
u32 currentGameTime(bool& known)
{
    CWorldState* world = getWorldState();
    known = world && world->rules;
    return known ? u32(world->rules->getGameTime()) : 0;
}
} // namespace

s32 defaultActionKey(s32 actionKey) { return isActionKey(actionKey) ? kDefaultActionKeys[size_t(actionKey)] : 0; }

std::string getKeyName(s32 key)
{
    if (key >= 0 && key <= 256)
        return keyNameTable()[size_t(key)];
    // Four joysticks with 21 codes each. Code 280 has offset 23: 23 / 21 + 1 is joystick 2 and 23
    // % 21 is entry 2, giving "JOYSTICK 2 UP".
    if (key >= 257 && key <= 340) {
        static const char* const within[21] = {"LEFT", "RIGHT", "UP", "DOWN", "A", "B", "X", "Y", "LBUTTON",
            "RBUTTON", "BACK", "START", "LHAT", "RHAT", "BUTTON 10", "BUTTON 11", "BUTTON 12", "BUTTON 13",
            "BUTTON 14", "BUTTON 15", "BUTTON 16"};
        const s32 offset = key - 257;
        return fmt::format("JOYSTICK {} {}", offset / 21 + 1, within[offset % 21]);
    }
    // Code 401 is note 60: 60 % 12 picks "C" and 60 / 12 is 5, giving "MIDI KEY C5".
    if (key >= 341 && key <= 468) {
        static const char* const notes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        const s32 note = key - 341;
        return fmt::format("MIDI KEY {}{}", notes[note % 12], note / 12);
    }
    if (key >= 469 && key <= kLastKeyCode)
        return fmt::format("MOUSE EXTRA {}", key - 468);
    return "UNKNOWN";
}

ControlsServices& controlsServices()
{
    static ControlsServices services;
    return services;
}

namespace {
struct CountedControls final : CControls, private CountedInstance<CountedClass::CControls>
{
};
} // namespace

// The virtual destructor lets the caller delete the object through the base pointer.
CControls* makePlayerControls() { return new CountedControls(); }

CControls::CControls()
{
    // The services are made before the first controls object, so that they
    // outlive the static one of the first local player.
    if (controlsServices().makeMenu)
        menu = controlsServices().makeMenu();
}

CControls::~CControls()
{
    if (menu && controlsServices().destroyMenu)
        controlsServices().destroyMenu(menu);
}

CControls* CControls::localControls(s32 slot)
{
    // Constructed on the first call, even one for another slot, so the menu maker has to be
    // installed before then for this object to get a menu.
    static CControls first;
    return slot == 0 ? &first : nullptr;
}

void CControls::SetDefaultBindings() { actionKeys = kDefaultActionKeys; }

// The order of the steps decides what a lock or the menu can hide; only a change that passes them
// all updates prevKeyState and the press time.
void CControls::SetKeyState(s32 key, bool down)
{
    if (!isValidKeyCode(key))
        return;
    // Done ahead of the locks, so a swallowed press is still recorded. Releasing a different key
    // leaves the record alone.
    if (down)
        lastKeyPressed = key;
    else if (lastKeyPressed == key)
        lastKeyPressed = 0;
    const size_t k = size_t(key);
    // A repeated press of a held key stops here, so it can't disturb prevKeyState or the time.
    if (keyState[k] == down)
        return;
    // Only the controls with index 0 offer keys to the menu. A key it takes still shows in
    // keyState.
    if (index == 0 && controlsServices().toggleMenuOnKey && controlsServices().toggleMenuOnKey(key, down, this)) {
        keyState[k] = down;
        return;
    }
    if (cameraLocked) {
        if (key == lockedKey) {
            keyState[k] = down;
            return;
        }
        if (lockedKey == 0 && buttonsLocked) {
            keyState.fill(false);
            return;
        }
    }
    // Reached under a button lock by any key but the locked one. It releases every key, the locked
    // key included.
    if (buttonsLocked) {
        keyState.fill(false);
        return;
    }
    // Equal states returned earlier, so the previous state is now the opposite of down, the
    // difference isKeyJustPressed and isKeyJustReleased look for.
    prevKeyState[k] = keyState[k];
    keyState[k] = down;
    bool known = false;
    const u32 now = currentGameTime(known);
    if (known)
        lastKeyPressTime = now;
}

// Afterwards SetKeyState lets this key alone through. unlockCameraAndButtons clears both flags but
// leaves lockedKey as it was.
void CControls::LockToKey(s32 key)
{
    cameraLocked = true;
    buttonsLocked = true;
    lockMousePos = mouseScreenPos;
    lockedKey = key;
}

bool CControls::isKeyPressed(s32 key) const { return isValidKeyCode(key) && keyState[size_t(key)]; }

bool CControls::isKeyJustPressed(s32 key) const
{
    return isValidKeyCode(key) && keyState[size_t(key)] && !prevKeyState[size_t(key)];
}

bool CControls::isKeyJustReleased(s32 key) const
{
    return isValidKeyCode(key) && !keyState[size_t(key)] && prevKeyState[size_t(key)];
}

bool CControls::NoKeysPressed() const { return std::none_of(keyState.begin(), keyState.end(), [](bool b) { return b; }); }

// prevKeyState stays, so a key held by an ordinary press doesn't read as just released afterwards.
void CControls::ClearKeys() { keyState.fill(false); }

bool CControls::ActionKeyPressed(s32 actionKey) const
{
    // An unbound action key (code 0, no key) is never pressed.
    return isActionKey(actionKey) && actionKeys[size_t(actionKey)] != 0 && isKeyPressed(actionKeys[size_t(actionKey)]);
}

bool CControls::ActionKeyReleased(s32 actionKey) const
{
    // An action key without a usable code counts as released; the check also keeps the index below
    // inside keyState.
    if (!isActionKey(actionKey) || !isValidKeyCode(actionKeys[size_t(actionKey)]))
        return true;
    return !keyState[size_t(actionKeys[size_t(actionKey)])];
}

void CControls::MapActionKey(s32 actionKey, s32 key, bool save)
{
    if (!isActionKey(actionKey))
        return;
    // A code that names no key unbinds the action key rather than storing
    // a value the bindings file would refuse on the next load.
    actionKeys[size_t(actionKey)] = isValidKeyCode(key) ? key : 0;
    if (save)
        SaveBindingsToFile(bindingsFile);
}

s32 CControls::getActionKeyKey(s32 actionKey) const
{
    if (!isActionKey(actionKey))
        return 0;
    const s32 key = actionKeys[size_t(actionKey)];
    // The bindings file may hold codes up to 1000: a stored 700 is reported here as 0.
    return isValidKeyCode(key) ? key : 0;
}

std::string CControls::getActionKeyKeyName(s32 actionKey) const
{
    if (!isActionKey(actionKey) || actionKeys[size_t(actionKey)] < 0)
        return "UNKNOWN";
    return getKeyName(actionKeys[size_t(actionKey)]);
}

bool CControls::isMenuOpened() const
{
    return controlsServices().isMenuOpen && controlsServices().isMenuOpen(this);
}
