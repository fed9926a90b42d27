// The key codes scripts name: the engine's keyboard codes for a fixed subset,
// the extra mouse buttons in the program's own range, and the program's
// codes above the keyboard (wheel, four joysticks, MIDI notes).
#include <angelscript.h>

#include <string>

#include "gfx/GuiScriptNamespace.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
struct KeyName
{
    const char* name;
    int value;
};

// The codes ascend with gaps; 44, for one, has no name here. The two extra buttons stand beside
// the other mouse buttons yet take 469 and 470, and KEY_XBUTTON1 has to stay equal to
// MOUSE_EXTRA_FIRST at the end of registerKeyCodeEnum.
const KeyName kFixed[] = {
    {"KEY_LBUTTON", 1},    {"KEY_RBUTTON", 2},  {"KEY_CANCEL", 3},   {"KEY_MBUTTON", 4},  {"KEY_XBUTTON1", 469},
    {"KEY_XBUTTON2", 470}, {"KEY_BACK", 8},     {"KEY_TAB", 9},      {"KEY_CLEAR", 12},   {"KEY_RETURN", 13},
    {"KEY_SHIFT", 16},     {"KEY_CONTROL", 17}, {"KEY_MENU", 18},    {"KEY_PAUSE", 19},   {"KEY_CAPITAL", 20},
    {"KEY_ESCAPE", 27},    {"KEY_SPACE", 32},   {"KEY_PRIOR", 33},   {"KEY_NEXT", 34},    {"KEY_END", 35},
    {"KEY_HOME", 36},      {"KEY_LEFT", 37},    {"KEY_UP", 38},      {"KEY_RIGHT", 39},   {"KEY_DOWN", 40},
    {"KEY_SELECT", 41},    {"KEY_PRINT", 42},   {"KEY_EXECUT", 43},  {"KEY_INSERT", 45},  {"KEY_DELETE", 46},
    {"KEY_HELP", 47},
};
const KeyName kAfterLetters[] = {
    {"KEY_LWIN", 91}, {"KEY_RWIN", 92}, {"KEY_APPS", 93}, {"KEY_SLEEP", 95},
};
const KeyName kOperators[] = {
    {"KEY_MULTIPLY", 106}, {"KEY_ADD", 107}, {"KEY_SEPARATOR", 108},
    {"KEY_SUBTRACT", 109}, {"KEY_DECIMAL", 110}, {"KEY_DIVIDE", 111},
};
const KeyName kAfterFunctionKeys[] = {
    {"KEY_NUMLOCK", 144},   {"KEY_SCROLL", 145}, {"KEY_LSHIFT", 160},  {"KEY_RSHIFT", 161},     {"KEY_LCONTROL", 162},
    {"KEY_RCONTROL", 163},  {"KEY_LMENU", 164},  {"KEY_RMENU", 165},   {"KEY_PLUS", 187},       {"KEY_COMMA", 188},
    {"KEY_MINUS", 189},     {"KEY_PERIOD", 190}, {"KEY_PLAY", 250},    {"MOUSE_SCROLL_UP", 255}, {"MOUSE_SCROLL_DOWN", 256},
};
} // namespace

void registerKeyCodeEnum(asIScriptEngine* engine)
{
    if (!engine)
        return;
    ScriptRegistration reg(engine, "EKEY_CODE");
    reg.check(engine->RegisterEnum("EKEY_CODE"), "enum");
    // Takes the name as a string so that the loops can pass names they build; the temporary lives
    // until the call returns, which keeps c_str() valid for both uses.
    auto value = [&](const std::string& name, int v) {
        reg.check(engine->RegisterEnumValue("EKEY_CODE", name.c_str(), v), name.c_str());
    };
    for (const KeyName& k : kFixed)
        value(k.name, k.value);
    for (int i = 0; i <= 9; ++i)
        value("KEY_KEY_" + std::to_string(i), 48 + i);
    // The letter's ASCII code is its key code: KEY_KEY_A is 65 and KEY_KEY_Z is 90, one below
    // KEY_LWIN.
    for (char c = 'A'; c <= 'Z'; ++c)
        value(std::string("KEY_KEY_") + c, c);
    for (const KeyName& k : kAfterLetters)
        value(k.name, k.value);
    for (int i = 0; i <= 9; ++i)
        value("KEY_NUMPAD" + std::to_string(i), 96 + i);
    for (const KeyName& k : kOperators)
        value(k.name, k.value);
    // Counts from 1, hence the base 111: KEY_F1 is 112 and KEY_F12 is 123.
    for (int i = 1; i <= 12; ++i)
        value("KEY_F" + std::to_string(i), 111 + i);
    for (const KeyName& k : kAfterFunctionKeys)
        value(k.name, k.value);
    // Each joystick's block is 21 codes wide: four directions, then its buttons.
    for (int j = 1; j <= 4; ++j) {
        // Joystick 1 starts at 257, joystick 2 at 278 and joystick 4 at 320, whose block ends at
        // 340, right below MIDI_FIRST. The 257 and the 21 repeat kFirstJoystickKey and
        // kJoystickKeyBlock of InputReceiver.h and must change with them, or scripts would name
        // other codes than the receiver's.
        const int base = 257 + 21 * (j - 1);
        const std::string prefix = "JOYSTICK_" + std::to_string(j) + "_";
        value(prefix + "MOVE_LEFT", base);
        value(prefix + "MOVE_RIGHT", base + 1);
        value(prefix + "MOVE_UP", base + 2);
        value(prefix + "MOVE_DOWN", base + 3);
        value(prefix + "BUTTON", base + 4);
        // Offsets 4 to 20 leave 17 button codes; a script reaches those between the two named ends
        // by adding to BUTTON.
        value(prefix + "BUTTON_LAST", base + 20);
    }
    value("MIDI_FIRST", 341);
    value("MIDI_LAST", 468);
    value("MOUSE_EXTRA_FIRST", 469);
}
