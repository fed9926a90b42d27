#pragma once
// Game properties: console commands bound to one variable of the program.
// Typing the name shows the value, the name and a value sets it; the value
// comes from the autoconfig file when the property is created, is recorded for
// the autoconfig dump, and is offered to the script engine as a global bound
// to the variable, with a received view for the server's scripts on a joined
// client (CScriptVisibleProperty).
#include <cstring>
#include <string>
#include <type_traits>
#include <string_view>

#include "app/CoreTypes.h"
#include "console/ConsoleCommand.h"
#include "console/ConsoleServices.h"

class CAutoconfigValues;
class CConsole;

// The values read from the autoconfig file at start-up: the application's
// autoconfigData, unless another file has been set in its place (tests).
// Properties created while there is none take their defaults.
CAutoconfigValues* getAutoconfigData();
void setAutoconfigData(CAutoconfigValues* data);
// The application's own stored values, read when no other file is set.
void setApplicationAutoconfigData(CAutoconfigValues* data);

// True when the autoconfig file keeps the text as a value: written by the
// dump and read again, it gives the text back (without the blanks at either
// end, which the file never keeps). So no "#" (it starts a comment) and no NUL;
// a line end is kept when each further line is not blank (a blank line ends
// the value) and holds no "=" (such a line starts a new key).
bool isStorableConfigValue(std::string_view text);
// Prints the refusal line for a value typed at the console that the file
// cannot keep (a console value is one line: a line end is refused too) and
// returns true when the text was refused.
bool refuseUnstorableValue(const std::string& name, std::string_view text, CConsoleOutput& output);

// The mask shown in place of a password (its length never depends on the password).
inline constexpr const char* passwordMask = "********";

// What received code (app/ScriptOrigin.h) reads and changes of a property:
// the value it was last given and its own copy of it.
template <typename T> struct ReceivedPropertyView
{
    T value{};
    T offered{};
    // Nothing received code could have changed before the first value it is
    // given (a colour's default construction leaves its bits undefined).
    bool given = false;

    // Bit for bit: a float that is not a number is never equal to itself.
    static bool same(const T& a, const T& b)
    {
        if constexpr (std::is_arithmetic_v<T>)
            return std::memcmp(&a, &b, sizeof(T)) == 0;
        else
            return a == b;
    }
    bool changed() const { return given && !same(value, offered); }
    void offer(const T& current)
    {
        if (given && same(value, current) && same(offered, current))
            return;
        value = current;
        offered = current;
        given = true;
    }
};

// What every game property is to scripts: a global bound to the variable
// itself for the process's own code, so that its scripts change it in place;
// a global bound to the received view for a server's scripts on a joined
// client, which meets the game each time received code starts or ends. A
// received script reads a secret as empty; a change it makes is refused, or
// is for the game only: the autoconfig file keeps the player's own value (his
// last own change, or the value before the game's first change), and the end
// of the game (restoreOwnValues) gives it back. Every change the console
// makes goes through beginChange and endChange, as every change received
// code makes.
class CScriptVisibleProperty : public CConsoleCommand, public ScriptPropertyAccess
{
public:
    ~CScriptVisibleProperty() override;

    void* variableAddress() override { return const_cast<void*>(valueAddress()); }
    void meetReceivedView() override;
    const void* scriptValue() override;
    void assignFromScript(const void* value) override;

    // The value a game's change left goes back to the player's own (a value
    // changed since by the process's own code stays).
    void restoreOwnValue();
    // restoreOwnValue on every live property (the game has ended).
    static void restoreOwnValues();

protected:
    explicit CScriptVisibleProperty(std::string_view name);

    // Before a change: false when the code running now may not make it (the
    // refusal line has been printed). A change by the process's own code
    // makes the current value the player's own again.
    bool beginChange();
    void endChange();
    // For recordConfigValue: true while the record holds the player's own
    // value and the current one is the game's (the record stays as it is).
    bool keepsOwnRecord();

    virtual const void* valueAddress() const = 0;
    // What a secret reads as: the type's empty value.
    virtual const void* emptyValue() const = 0;
    virtual void assignValue(const void* value) = 0;
    // The value as text, and back (the player's own value is kept so).
    virtual std::string currentText() const = 0;
    virtual void assignText(const std::string& text) = 0;
    // The received view (ReceivedPropertyView of the variable's type).
    virtual bool viewChanged() const = 0;
    virtual const void* viewValue() const = 0;
    virtual void offerView(const void* value) = 0;

private:
    // Whether received code reads the property as empty (its rule never
    // changes): -1 until the first meeting.
    signed char receivedReadsEmpty = -1;
    bool forTheGame = false;
    std::string ownText;
    std::string gameText;
};

// Base of the typed game properties.
class CGameProperty : public CScriptVisibleProperty
{
public:
    int registerScriptGlobal() override;

    void* variable;
    std::string declaration;

    // The console's answer to a change of a constant property.
    static void printConstantRefusal(CConsoleOutput& output);

protected:
    CGameProperty(std::string_view name, void* variable, std::string_view usage, std::string_view help);
    // " name = value", then the description.
    void printQuery(CConsoleOutput& output, const std::string& valueText) const;
};

// The typed classes share one implementation: a value type T read from the
// console by formatted stream extraction and written as fmt's "{}" text.
template <typename T, bool Constant>
class CGamePropertyValue : public CGameProperty
{
public:
    CGamePropertyValue(std::string_view name, T* variable, const T& defaultValue, std::string_view usage,
                       std::string_view help);

    bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) override;
    void recordConfigValue() override;

    T* value() const { return static_cast<T*>(variable); }
    std::string valueText() const;

protected:
    const void* valueAddress() const override { return variable; }
    const void* emptyValue() const override;
    void assignValue(const void* value) override;
    std::string currentText() const override { return valueText(); }
    void assignText(const std::string& text) override;

    void* receivedViewAddress() override { return &view.value; }
    bool viewChanged() const override { return view.changed(); }
    const void* viewValue() const override { return &view.value; }
    void offerView(const void* value) override { view.offer(*static_cast<const T*>(value)); }

private:
    ReceivedPropertyView<T> view;
};

extern template class CGamePropertyValue<s32, false>;
extern template class CGamePropertyValue<bool, false>;
extern template class CGamePropertyValue<f32, false>;
extern template class CGamePropertyValue<u32, false>;
extern template class CGamePropertyValue<s16, false>;
extern template class CGamePropertyValue<s32, true>;
extern template class CGamePropertyValue<bool, true>;
extern template class CGamePropertyValue<f32, true>;

#define ORV_GAME_PROPERTY_CLASS(Class, Type, Constant)                                                   \
    class Class final : public CGamePropertyValue<Type, Constant>                                        \
    {                                                                                                    \
    public:                                                                                              \
        using CGamePropertyValue<Type, Constant>::CGamePropertyValue;                                    \
    };
ORV_GAME_PROPERTY_CLASS(CGamePropertyInt32, s32, false)
ORV_GAME_PROPERTY_CLASS(CGamePropertyBool, bool, false)
ORV_GAME_PROPERTY_CLASS(CGamePropertyFloat, f32, false)
ORV_GAME_PROPERTY_CLASS(CGamePropertyUInt32, u32, false)
ORV_GAME_PROPERTY_CLASS(CGamePropertyInt16, s16, false)
ORV_GAME_PROPERTY_CLASS(CGamePropertyConstInt32, s32, true)
ORV_GAME_PROPERTY_CLASS(CGamePropertyConstBool, bool, true)
ORV_GAME_PROPERTY_CLASS(CGamePropertyConstFloat, f32, true)
#undef ORV_GAME_PROPERTY_CLASS

// A text property. The password properties (sv_password, sv_rconpassword,
// cl_password) never show their value at the console.
class CGamePropertyString : public CScriptVisibleProperty
{
public:
    // Binds the variable, gives it the default text and registers the script
    // global; addStringGameProperty does the rest of the creation.
    // A constant one takes its value only from the autoconfig file: the console
    // refuses to change it and scripts see it as const.
    CGamePropertyString(std::string_view name, std::string* variable, std::string_view defaultText,
                        std::string_view usage, std::string_view help, bool constant = false);

    bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) override;
    int registerScriptGlobal() override;

    bool isPassword() const { return password; }

    // Records the value for the autoconfig dump, as creation, the console and
    // the dump do. A value the file cannot keep (code and scripts can set
    // one) is not recorded: the record keeps the last value the file could
    // keep, and one warning says so.
    void recordConfigValue() override;

    std::string* variable;
    std::string declaration;

protected:
    const void* valueAddress() const override { return variable; }
    const void* emptyValue() const override;
    void assignValue(const void* value) override;
    std::string currentText() const override { return *variable; }
    void assignText(const std::string& text) override { *variable = text; }

    void* receivedViewAddress() override { return &view.value; }
    bool viewChanged() const override { return view.changed(); }
    const void* viewValue() const override { return &view.value; }
    void offerView(const void* value) override { view.offer(*static_cast<const std::string*>(value)); }

private:
    ReceivedPropertyView<std::string> view;

private:
    bool password;
    bool constant;
    // The last value recorded (the default until then): what the autoconfig
    // file gets when the current value cannot be kept.
    std::string keptValue;
    // The value last warned about, so that each refused value warns once.
    std::string warnedValue;
    bool warned = false;
};

// True for the names whose values the console never shows.
bool isPasswordPropertyName(std::string_view name);
// True when the text holds the name of such a property anywhere as a whole
// word (not inside a longer name), in any case: a script statement may set
// it in any form (assigned, passed, in a block).
bool namesPasswordProperty(std::string_view text);

// The console colours c_bgcolor and c_fontcolor: four channels A R G B.
class CGamePropertyColour : public CScriptVisibleProperty
{
public:
    bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) override;
    void recordConfigValue() override;
    int registerScriptGlobal() override;

    // "A R G B" in decimal, single blanks.
    std::string valueText() const;
    // Reads three (R G B, opaque) or four (A R G B) numbers separated by ";"
    // or blanks; false (colour unchanged) for anything else.
    static bool parseColour(std::string_view text, SColor& out);

    SColor* variable;
    std::string declaration;

protected:
    const void* valueAddress() const override { return variable; }
    const void* emptyValue() const override;
    void assignValue(const void* value) override;
    std::string currentText() const override { return valueText(); }
    void assignText(const std::string& text) override { parseColour(text, *variable); }

    void* receivedViewAddress() override { return &view.value; }
    bool viewChanged() const override { return view.changed(); }
    const void* viewValue() const override { return &view.value; }
    void offerView(const void* value) override { view.offer(*static_cast<const SColor*>(value)); }

    // Binds the variable, sets it to the default, registers the script global
    // and reads the autoconfig key (nothing is added to the file).
    CGamePropertyColour(std::string_view name, SColor* variable, SColor defaultValue, std::string_view usage,
                        std::string_view help);

private:
    ReceivedPropertyView<SColor> view;
};

class CGamePropertyBgColor final : public CGamePropertyColour
{
public:
    explicit CGamePropertyBgColor(SColor* variable);
};

class CGamePropertyFontColor final : public CGamePropertyColour
{
public:
    explicit CGamePropertyFontColor(SColor* variable);
};

// Adds a command to the application console; false (the caller keeps the
// object) when there is none or the name is taken.
bool addToApplicationConsole(CConsoleCommand* command);

// Creates a property and adds it to the application console. A property whose
// name is taken (or with no application console) is read and recorded all
// the same, then destroyed; the result is then null.
template <typename Property, typename... Args>
Property* addGameProperty(Args&&... args)
{
    auto* property = new Property(std::forward<Args>(args)...);
    if (!addToApplicationConsole(property)) {
        delete property;
        return nullptr;
    }
    return property;
}

// The whole creation of a text property: construct, add to the application
// console, read the autoconfig key, record the value.
CGamePropertyString* addStringGameProperty(std::string_view name, std::string* variable,
                                           std::string_view defaultText, std::string_view usage,
                                           std::string_view help, bool constant = false);
