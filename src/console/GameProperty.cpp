/*
 * Makes game variables into console commands that can be queried, set, recorded for the autoconfig
 * and offered to scripts. The value, string and colour constructors give the variable its starting
 * value, build a script declaration and register it. Changes from the console or a script go
 * through beginChange, the write and endChange, in that order. When received code makes the
 * change, the player's value is remembered as text and stays the recorded one until the process's
 * own code changes the variable or restoreOwnValues puts it back. Properties hold plain pointers,
 * so the variables must outlive them.
 */
#include "console/GameProperty.h"

#include <cwchar>
#include <type_traits>
#include <sstream>

#include <fmt/format.h>

#include "app/ScriptOrigin.h"
#include "app/TextUtils.h"
#include "console/AppConsole.h"
#include "console/AutoconfigValues.h"
#include "console/ConsoleColour.h"
#include "console/ConsoleServices.h"

namespace {
CAutoconfigValues* g_autoconfigData = nullptr;
CAutoconfigValues* g_applicationAutoconfigData = nullptr;

// Without an application console the value is dropped, so a property built before that console
// exists is not recorded by its constructor.
void recordValue(const std::string& name, std::string_view text)
{
    if (CAppConsole* console = getAppConsole())
        console->setConfigValue(name, text);
}

// Autoconfig readers by value type.
void readOrAdd(CAutoconfigValues& file, s32& out, const std::string& key, s32 def) { file.readOrAddInt32(out, key, def); }
void readOrAdd(CAutoconfigValues& file, u32& out, const std::string& key, u32 def) { file.readOrAddUInt32(out, key, def); }
void readOrAdd(CAutoconfigValues& file, s16& out, const std::string& key, s16 def) { file.readOrAddInt16(out, key, def); }
void readOrAdd(CAutoconfigValues& file, f32& out, const std::string& key, f32 def) { file.readOrAddFloat(out, key, def); }
void readOrAdd(CAutoconfigValues& file, bool& out, const std::string& key, bool def) { file.readOrAddBool(out, key, def); }

// Left without a definition, so a property of a type that has no specialisation below fails to
// build instead of getting a wrong script type.
template <typename T> constexpr const char* scriptTypeName();
template <> constexpr const char* scriptTypeName<s32>() { return "int32"; }
template <> constexpr const char* scriptTypeName<u32>() { return "uint32"; }
template <> constexpr const char* scriptTypeName<s16>() { return "int16"; }
template <> constexpr const char* scriptTypeName<f32>() { return "float"; }
template <> constexpr const char* scriptTypeName<bool>() { return "bool"; }

// Formatted stream extraction: leading blanks skipped, reading stops at the
// first character that cannot continue the number, no number gives 0, an
// out-of-range number gives the nearer bound.
template <typename T> T parseConsoleValue(const std::string& text)
{
    // For example "12abc" gives 12, "abc" gives 0, and "70000" read as s16 gives 32767.
    std::istringstream in(text);
    T value{};
    in >> value;
    return value;
}
// A bool is read as an integer: 0 is false, every other number true.
template <> bool parseConsoleValue<bool>(const std::string& text) { return parseConsoleValue<s32>(text) != 0; }
} // namespace

// The data set through setAutoconfigData win over the application's. The result is null when
// neither is set, so callers test it.
CAutoconfigValues* getAutoconfigData()
{
    if (g_autoconfigData)
        return g_autoconfigData;
    return g_applicationAutoconfigData;
}
void setAutoconfigData(CAutoconfigValues* data) { g_autoconfigData = data; }
void setApplicationAutoconfigData(CAutoconfigValues* data) { g_applicationAutoconfigData = data; }

// Tells whether a value can stand in the autoconfig file. A "#" or a NUL anywhere rules it out,
// and so does a later line that is blank or holds "=". So "a=b" and "a\nb" pass, while "a\n\nb"
// and "a\nb=1" do not.
bool isStorableConfigValue(std::string_view text)
{
    text = trimBlanks(text);
    // The explicit length of 2 makes the NUL part of the searched set; a plain literal would end
    // before it.
    if (text.find_first_of(std::string_view("#\0", 2)) != std::string_view::npos)
        return false;
    // At the top of each round, end is the line break just before the line to test. The last line
    // has no break after it, so end becomes npos and the loop stops once that line is tested.
    for (size_t end = text.find('\n'); end != std::string_view::npos;) {
        const size_t start = end + 1;
        end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (trimBlanks(line).empty() || line.find('=') != std::string_view::npos)
            return false;
    }
    return true;
}

// Returns true when the value is refused, after printing why. It is stricter than
// isStorableConfigValue: one typed value may hold no line break at all, even where the file could
// keep it.
bool refuseUnstorableValue(const std::string& name, std::string_view text, CConsoleOutput& output)
{
    if (text.find_first_of("\r\n") == std::string_view::npos && isStorableConfigValue(text))
        return false;
    output.print(fmt::format("Cannot set {}: the value holds a line end or \"#\", which the autoconfig file cannot "
                             "keep; the value is unchanged",
                             name),
                 ConsoleColour::ERROR);
    return true;
}

bool addToApplicationConsole(CConsoleCommand* command)
{
    // False when there is no application console or it does not take the command; the caller then
    // still has to deal with the object.
    CAppConsole* console = getAppConsole();
    return console && console->AddCommand(command);
}

namespace {
// Entries must be lower case, because namesPasswordProperty lowers only the searched text before
// comparing.
const std::string_view passwordPropertyNames[] = {"sv_password", "sv_rconpassword", "cl_password"};
}

// Compares exactly, letter case included; a caller that wants any case lowers the name first.
bool isPasswordPropertyName(std::string_view name)
{
    for (std::string_view password : passwordPropertyNames)
        if (name == password)
            return true;
    return false;
}

// Looks for a password property's name as a whole word in any letter case. "SV_PASSWORD=1"
// matches, while "my_sv_password" and "sv_password2" do not, because a word character touches the
// name.
bool namesPasswordProperty(std::string_view text)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto wordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::string_view name : passwordPropertyNames) {
        // Written as a sum because text.size() - name.size() would wrap around for a text shorter
        // than the name.
        for (size_t at = 0; at + name.size() <= text.size(); ++at) {
            if (at > 0 && wordChar(text[at - 1]))
                continue;
            size_t i = 0;
            while (i < name.size() && lower(text[at + i]) == name[i])
                ++i;
            if (i == name.size() && (at + i == text.size() || !wordChar(text[at + i])))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// CScriptVisibleProperty

CScriptVisibleProperty::CScriptVisibleProperty(std::string_view name) : CConsoleCommand(name) {}

// The derived part is already destroyed here, so the service may use the reference only to
// identify the property and must not ask it for its value.
CScriptVisibleProperty::~CScriptVisibleProperty() { forgetConsoleScriptGlobal(*this); }

void CScriptVisibleProperty::meetReceivedView()
{
    // Whatever calls it, the view is received code's: its change is judged
    // by the received scripts' rules.
    ReceivedCodeScope received;
    // The view's pending change has to be taken before offerView overwrites it. When beginChange
    // refuses, the assignment is skipped and offerView replaces the refused value in the view.
    if (viewChanged() && beginChange()) {
        assignValue(viewValue());
        endChange();
    }
    // Negative means the service has not been asked yet. The answer is kept as 0 or 1, so later
    // calls do not ask again.
    if (receivedReadsEmpty < 0)
        receivedReadsEmpty = propertyReadsEmptyNow(name) ? 1 : 0;
    offerView(receivedReadsEmpty ? emptyValue() : valueAddress());
}

// Asks on every read, unlike meetReceivedView, because the answer depends on which code is running
// now.
const void* CScriptVisibleProperty::scriptValue()
{
    return propertyReadsEmptyNow(name) ? emptyValue() : valueAddress();
}

// The value must point to an object of the variable's own type, since assignValue casts it
// unchecked. A refused assignment leaves the variable as it was.
void CScriptVisibleProperty::assignFromScript(const void* value)
{
    if (!beginChange())
        return;
    assignValue(value);
    endChange();
}

// Must come before the write: it decides whether the change is allowed and whose it is, and saves
// the player's value while the variable still holds it. On false the caller must not write; on
// true it writes and then calls endChange.
bool CScriptVisibleProperty::beginChange()
{
    // The process's own change makes the new value the player's, which ends any override by the
    // game.
    if (!receivedCodeRunning()) {
        forTheGame = false;
        return true;
    }
    if (!propertyMayChangeNow(name))
        return false;
    if (!keepsOwnRecord()) {
        // The game's first change: what the record holds from now on is the
        // player's value as it is now.
        recordConfigValue();
        // Taken only at the game's first change. If the player has 5 and the game sets 7 and then
        // 9, ownText stays "5" while gameText becomes "9", and a restore gives 5. The recording
        // above has to precede forTheGame, which would suppress it.
        ownText = currentText();
        // Must match the current value until the write, because CGamePropertyValue::Execute calls
        // keepsOwnRecord between beginChange and the write and would otherwise record the game's
        // word.
        gameText = ownText;
        forTheGame = true;
    }
    return true;
}

void CScriptVisibleProperty::endChange()
{
    // Remembers what the game wrote, so that keepsOwnRecord can notice a later write by other
    // code.
    if (forTheGame && receivedCodeRunning())
        gameText = currentText();
}

// True while the variable holds a value set by the game, during which the record must stay the
// player's. It is more than a query: finding another value clears forTheGame.
bool CScriptVisibleProperty::keepsOwnRecord()
{
    if (!forTheGame)
        return false;
    // Compares text, so a direct write of the very value the game had set goes unnoticed and still
    // counts as the game's.
    if (currentText() == gameText)
        return true;
    // The process's own code has changed the value since: that one is the
    // player's.
    forTheGame = false;
    return false;
}

// Nothing is recorded here, because the record has held the player's value throughout. A value
// that the process's own code set after the game's change is left alone.
void CScriptVisibleProperty::restoreOwnValue()
{
    if (keepsOwnRecord())
        assignText(ownText);
    forTheGame = false;
}

void CScriptVisibleProperty::restoreOwnValues()
{
    // Works on a copy, so the loop does not depend on the shared list staying unchanged. The cast
    // below skips commands that are not properties.
    const std::vector<CConsoleCommand*> commands = allConsoleCommands();
    for (CConsoleCommand* command : commands)
        if (auto* property = dynamic_cast<CScriptVisibleProperty*>(command))
            property->restoreOwnValue();
}

// ---------------------------------------------------------------------------
// CGameProperty

CGameProperty::CGameProperty(std::string_view name, void* variable, std::string_view usage, std::string_view help)
    : CScriptVisibleProperty(name), variable(variable)
{
    this->usage = std::string(usage.substr(0, usage.find('\0')));
    addDescriptionLine(std::string(help).c_str());
}

int CGameProperty::registerScriptGlobal() { return registerConsoleScriptGlobal(declaration, *this); }

void CGameProperty::printQuery(CConsoleOutput& output, const std::string& valueText) const
{
    output.printDefault(fmt::format(" {} = {}", name, valueText));
    printDescription(output);
}

void CGameProperty::printConstantRefusal(CConsoleOutput& output)
{
    output.printDefault("");
    output.printDefault("Error: cannot modify constant game property from console - use the config file or command "
                        "line");
}

// ---------------------------------------------------------------------------
// CGamePropertyValue

template <typename T, bool Constant>
CGamePropertyValue<T, Constant>::CGamePropertyValue(std::string_view name, T* variable, const T& defaultValue,
                                                    std::string_view usage, std::string_view help)
    : CGameProperty(name, variable, usage, help)
{
    // The variable is filled before anything reads it: recording and script registration below
    // both need its final starting value.
    if (CAutoconfigValues* autoconfig = getAutoconfigData())
        readOrAdd(*autoconfig, *variable, this->name, defaultValue);
    else
        *variable = defaultValue;
    recordValue(this->name, valueText());
    // For a constant s32 named g_debug this gives "const int32 g_debug".
    declaration = fmt::format("{}{} {}", Constant ? "const " : "", scriptTypeName<T>(), this->name);
    // Needs the declaration built above. The result is ignored, since having no script engine yet
    // is normal and registerAllScriptGlobals can offer the property again later.
    registerScriptGlobal();
}

template <typename T, bool Constant> std::string CGamePropertyValue<T, Constant>::valueText() const
{
    return fmt::format("{}", *value());
}

// Without arguments prints the value and the description; otherwise sets the value from the first
// word and ignores the rest. Refusals return true as well, because the message has already been
// printed.
template <typename T, bool Constant>
bool CGamePropertyValue<T, Constant>::Execute(const core::array<core::stringw>& args, CConsole&,
                                              CConsoleOutput& output)
{
    if (args.empty()) {
        printQuery(output, valueText());
        return true;
    }
    if constexpr (Constant) {
        printConstantRefusal(output);
    } else {
        const std::string word = toUtf8(args[0]);
        // The word is tested first because beginChange has effects: a word that is refused must
        // not mark the value as the game's or touch the saved player's value.
        if (refuseUnstorableValue(name, word, output) || !beginChange())
            return true;
        // The word is recorded as typed (a change of the game's is not
        // recorded at all); the dump records the parsed value.
        if (!keepsOwnRecord())
            recordValue(name, word);
        *value() = parseConsoleValue<T>(word);
        endChange();
    }
    return true;
}

// Leaves the record alone while the game's value is in place, so a dump keeps the player's.
template <typename T, bool Constant> void CGamePropertyValue<T, Constant>::recordConfigValue()
{
    if (!keepsOwnRecord())
        recordValue(name, valueText());
}

template <typename T, bool Constant> const void* CGamePropertyValue<T, Constant>::emptyValue() const
{
    // Static, because the caller receives a pointer that must stay valid after the return.
    static const T empty{};
    return &empty;
}

template <typename T, bool Constant> void CGamePropertyValue<T, Constant>::assignValue(const void* value)
{
    *this->value() = *static_cast<const T*>(value);
}

// Reverses valueText when the player's value is restored. A bool needs its own comparison, since
// parseConsoleValue finds no number in "true" and would give false.
template <typename T, bool Constant> void CGamePropertyValue<T, Constant>::assignText(const std::string& text)
{
    // The text is valueText's: a bool reads "true" or "false".
    if constexpr (std::is_same_v<T, bool>)
        *value() = text == "true";
    else
        *value() = parseConsoleValue<T>(text);
}

// The member templates are defined in this file, so each combination used elsewhere has to be
// listed here or it will not link. A new value type also needs a readOrAdd overload and a
// scriptTypeName specialisation.
template class CGamePropertyValue<s32, false>;
template class CGamePropertyValue<bool, false>;
template class CGamePropertyValue<f32, false>;
template class CGamePropertyValue<u32, false>;
template class CGamePropertyValue<s16, false>;
template class CGamePropertyValue<s32, true>;
template class CGamePropertyValue<bool, true>;
template class CGamePropertyValue<f32, true>;

// ---------------------------------------------------------------------------
// CGamePropertyString

CGamePropertyString::CGamePropertyString(std::string_view name, std::string* variable, std::string_view defaultText,
                                         std::string_view usage, std::string_view help, bool constant)
    : CScriptVisibleProperty(name), variable(variable), password(isPasswordPropertyName(name)), constant(constant),
      keptValue(defaultText)
{
    this->usage = std::string(usage.substr(0, usage.find('\0')));
    // The copy supplies a terminating NUL, which a string_view does not guarantee and
    // addDescriptionLine needs.
    addDescriptionLine(std::string(help).c_str());
    *variable = std::string(defaultText);
    declaration = (constant ? "const string " : "string ") + this->name;
    // Also rewrites the variable as valid UTF-8. The variable holds only the default so far;
    // addStringGameProperty reads the autoconfig afterwards.
    registerScriptGlobal();
}

bool CGamePropertyString::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput& output)
{
    if (!args.empty() && constant) {
        CGameProperty::printConstantRefusal(output);
    } else if (!args.empty()) {
        // All words form the value, joined by one blank each: the arguments a, b and c give "a b
        // c".
        std::string text = toUtf8(args[0]);
        for (u32 i = 1; i < args.size(); ++i)
            text += " " + toUtf8(args[i]);
        if (refuseUnstorableValue(name, text, output) || !beginChange())
            return true;
        *variable = std::move(text);
        endChange();
    } else {
        // A password that is set shows as the mask and an unset one as nothing, so a query tells
        // only whether there is one.
        const std::string shown = password ? (variable->empty() ? std::string() : passwordMask) : *variable;
        output.printDefault(fmt::format(" {} = {}", name, shown));
        printDescription(output);
    }
    // Runs after a query too, so a value that other code wrote straight into the variable is
    // picked up for the record.
    recordConfigValue();
    return true;
}

// Records the last value the file can hold, not necessarily the current one. If "abc" was kept and
// the variable becomes "a#b", the record stays "abc" and one warning is printed.
void CGamePropertyString::recordConfigValue()
{
    if (keepsOwnRecord())
        return;
    if (isStorableConfigValue(*variable)) {
        keptValue = *variable;
        // Re-arms the warning, so the same unstorable value is reported again if it returns after
        // a storable one.
        warned = false;
    } else if (!warned || warnedValue != *variable) {
        // Remembering the value keeps repeated dumps from printing the same warning, while a
        // different unstorable value still gets its own.
        warned = true;
        warnedValue = *variable;
        if (CConsole* console = getConsole()) {
            // The kept value of a password is left out of the message.
            const std::string kept = password ? std::string() : fmt::format(": \"{}\"", keptValue);
            console->print(fmt::format("The autoconfig file cannot keep the value of {} (it holds \"#\", or a line "
                                       "end followed by a blank line or \"=\"); the file keeps its last value that "
                                       "it can{}",
                                       name, kept),
                           ConsoleColour::WARNING);
        }
    }
    recordValue(name, keptValue);
}

// Changes the variable itself, not a copy, and does so again at each registration, including the
// one in the constructor.
int CGamePropertyString::registerScriptGlobal()
{
    // The engine must never see a malformed UTF-8 sequence.
    *variable = toUtf8(fromUtf8(*variable));
    return registerConsoleScriptGlobal(declaration, *this);
}

const void* CGamePropertyString::emptyValue() const
{
    static const std::string empty;
    return &empty;
}

// No check for storable text happens here, so a script may assign a value the file cannot hold;
// recordConfigValue copes with that.
void CGamePropertyString::assignValue(const void* value) { *variable = *static_cast<const std::string*>(value); }

// Creates the property, offers it to the application console, then loads and records its value.
// Returns null when the console did not take it; the variable still keeps the loaded value, so the
// setting works without a command.
CGamePropertyString* addStringGameProperty(std::string_view name, std::string* variable, std::string_view defaultText,
                                           std::string_view usage, std::string_view help, bool constant)
{
    auto* property = new CGamePropertyString(name, variable, defaultText, usage, help, constant);
    const bool added = addToApplicationConsole(property);
    // Has to follow the constructor, which overwrites the variable with the default text.
    if (CAutoconfigValues* autoconfig = getAutoconfigData())
        autoconfig->readOrAddString(*variable, property->name, std::string(defaultText));
    property->recordConfigValue();
    if (!added) {
        // The destructors take the property off the command list and tell the script service to
        // forget it.
        delete property;
        return nullptr;
    }
    return property;
}

// ---------------------------------------------------------------------------
// Colour properties

CGamePropertyColour::CGamePropertyColour(std::string_view name, SColor* variable, SColor defaultValue,
                                         std::string_view usage, std::string_view help)
    : CScriptVisibleProperty(name), variable(variable)
{
    this->usage = std::string(usage);
    addDescriptionLine(std::string(help).c_str());
    *variable = defaultValue;
    declaration = "SColor " + this->name;
    registerScriptGlobal();
    // Only looks the name up and adds no entry. Text that parseColour rejects leaves the default
    // in place, because the output is written only on success.
    if (CAutoconfigValues* autoconfig = getAutoconfigData())
        if (const std::string* text = autoconfig->find(this->name))
            parseColour(*text, *variable);
}

// Writes alpha first, as in "220 10 10 10", the order in which parseColour reads four numbers.
std::string CGamePropertyColour::valueText() const
{
    return fmt::format("{} {} {} {}", variable->getAlpha(), variable->getRed(), variable->getGreen(),
                       variable->getBlue());
}

// Accepts three numbers as red, green and blue with full alpha, or four with alpha first:
// "255;0;0" is opaque red. Any other count returns false and leaves out unchanged.
bool CGamePropertyColour::parseColour(std::string_view text, SColor& out)
{
    // The dump writes "A R G B"; ";" separated lists are the config file's own
    // colour form. Both read back.
    u32 channels[4] = {};
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(" \t;", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \t;", start);
        if (end == std::string_view::npos)
            end = text.size();
        // Tested before the store, so a fifth word is refused instead of being written past the
        // array.
        if (count == 4)
            return false;
        const std::string word(text.substr(start, end - start));
        // Keeps the low eight bits, so 300 becomes 44; a word that is not a number becomes 0.
        channels[count++] = static_cast<u32>(std::strtol(word.c_str(), nullptr, 10)) & 0xff;
        pos = end;
    }
    if (count == 3)
        out = SColor(255, channels[0], channels[1], channels[2]);
    else if (count == 4)
        out = SColor(channels[0], channels[1], channels[2], channels[3]);
    else
        return false;
    return true;
}

// Sets the colour only when at least four words are given, alpha first, and ignores further ones.
// With fewer, even three, it prints the current value. A change is not recorded here but when
// recordConfigValue next runs.
bool CGamePropertyColour::Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput& output)
{
    if (args.size() >= 4) {
        if (!beginChange())
            return true;
        u32 channels[4];
        for (u32 i = 0; i < 4; ++i)
            channels[i] = static_cast<u32>(std::wcstol(args[i].c_str(), nullptr, 10)) & 0xff;
        *variable = SColor(channels[0], channels[1], channels[2], channels[3]);
        endChange();
    } else {
        output.printDefault(fmt::format(" {} = {}", name, valueText()));
        printDescription(output);
    }
    return true;
}

void CGamePropertyColour::recordConfigValue()
{
    if (!keepsOwnRecord())
        recordValue(name, valueText());
}

int CGamePropertyColour::registerScriptGlobal() { return registerConsoleScriptGlobal(declaration, *this); }

const void* CGamePropertyColour::emptyValue() const
{
    // All four channels are zero, alpha included, so the empty colour is fully transparent.
    static const SColor empty(0);
    return &empty;
}

void CGamePropertyColour::assignValue(const void* value) { *variable = *static_cast<const SColor*>(value); }

// The default's first number is alpha, so 220 makes the near-black background slightly
// transparent.
CGamePropertyBgColor::CGamePropertyBgColor(SColor* variable)
    : CGamePropertyColour("c_bgcolor", variable, SColor(220, 10, 10, 10),
                          "c_bgcolor [0-255] [0-255] [0-255] [0-255]. Ex. c_bgcolor 255 0 0 0",
                          "Background color of the console.")
{
}

// Alpha 255 and equal channels of 211 make the default an opaque light grey.
CGamePropertyFontColor::CGamePropertyFontColor(SColor* variable)
    : CGamePropertyColour("c_fontcolor", variable, SColor(255, 211, 211, 211),
                          "c_fontcolor [0-255] [0-255] [0-255] [0-255]. Ex. c_bgcolor 255 0 0 0",
                          "Default color of the console font.")
{
}
