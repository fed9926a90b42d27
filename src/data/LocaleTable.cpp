/*
 * Finds translation files in the file index, loads one into a hash map and looks texts up in it.
 * ScanLocales builds the list that SetLocale searches, so it has to run first; from there the path
 * goes through LoadLocaleFile to LoadLocaleText, which replaces the map. A text without a
 * translation is returned unchanged and may be reported on the console. The record of reported
 * texts is shared by the whole process, not kept per table.
 */
#include "data/LocaleTable.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include <angelscript.h>
#include <json/json.h>

#include "app/ApplicationState.h"
#include "app/Profiler.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "data/DataServices.h"
#include "data/FileMatcher.h"

namespace {

constexpr size_t kMissingPoolLimit = 1000;

struct MissingPool
{
    std::vector<std::string> texts;
    bool full = false;
};

// Nothing here empties the pool, so a text reported under one language is not reported again after
// switching to another.
MissingPool& missingPool()
{
    static MissingPool pool;
    return pool;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string currentLocaleSetting()
{
    CApplicationState* app = getApplicationState();
    return app ? app->g_locale : std::string();
}

void reportMissing(const std::string& text)
{
    const auto& warnings = dataServices().localeWarnings;
    // The warning switch is an optional callback: when it is unset or returns false, the text is
    // not recorded either and can still be reported later.
    if (!warnings || !warnings() || text.empty())
        return;
    MissingPool& pool = missingPool();
    // Testing full first spares the linear search through 1000 texts on every later miss.
    if (pool.full || std::find(pool.texts.begin(), pool.texts.end(), text) != pool.texts.end())
        return;
    CConsole* console = getConsole();
    // With 1000 texts held, the next new one only triggers this notice, once, and is itself not
    // named.
    if (pool.texts.size() >= kMissingPoolLimit)
    {
        pool.full = true;
        if (console)
            console->print("Missing translation pool is full! Will no more display missing translations.",
                           ConsoleColour::WARNING);
        return;
    }
    pool.texts.push_back(text);
    if (!console)
        return;
    std::string shown;
    // Line breaks are shown as \n so that each warning stays on one console line.
    for (char c : text)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    console->printf(ConsoleColour::WARNING, "Missing translation for '%s'", shown.c_str());
    // A context is active only while a script is running; the trace then shows which script call
    // asked for the text.
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
        printConsoleScriptTrace(context);
}

// Compares the 7 characters before the last slash, so "Locales/a.json" and "Data/MyLocales/a.json"
// match, while "Locales/Old/a.json" does not because its last folder is Old.
bool directlyInLocalesFolder(const std::string& path)
{
    static const std::string suffix = "locales";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
    {
        char c = path[slash - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

void CLocaleTable::ScanLocales()
{
    locales.clear();
    // The base files that lie directly in a folder whose name ends in
    // Locales (any letter case), in index order; nothing else, also when
    // there is no such folder.
    for (const std::string& path : getFileIndex().engineFiles)
    {
        if (!directlyInLocalesFolder(path))
            continue;
        if (path.find('/') == std::string::npos || path.find('.') == std::string::npos || !endsWith(path, ".json"))
            continue;
        // The first of each character counts. In "Locales/English_EN.json" the slash is at 7, the
        // underscore at 15 and the dot at 18, which gives the code EN (2 characters from 16) and
        // the name English (7 from 8).
        const size_t underscore = path.find('_');
        const size_t slash = path.find('/');
        const size_t dot = path.find('.');
        // Names that do not fit Folder/Fullname_XX.json get the warning too.
        if (underscore == std::string::npos || underscore < slash || dot < underscore)
        {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING,
                                "Invalid translation file name for '%s': expected 'Locales/Fullname_XX.json'!",
                                path.c_str());
            continue;
        }
        LocaleInfo info;
        info.code = path.substr(underscore + 1, dot - underscore - 1);
        info.name = path.substr(slash + 1, underscore - slash - 1);
        info.path = path;
        locales.push_back(std::move(info));
    }
}

void CLocaleTable::SetLocale(const std::string& code)
{
    // With two files of the same code, the one earlier in the index wins. The comparison is exact,
    // including letter case.
    for (const LocaleInfo& locale : locales)
        if (locale.code == code)
        {
            LoadLocaleFile(locale);
            return;
        }
    translations.clear();
}

void CLocaleTable::LoadLocaleFile(const LocaleInfo& locale)
{
    translations.clear();
    std::ifstream in(locale.path, std::ios::binary);
    if (!in)
    {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Locale file not found: %s (%s) - is g_locale set correctly?",
                            currentLocaleSetting().c_str(), locale.path.c_str());
        return;
    }
    std::string text;
    std::getline(in, text, '\xFF'); // UTF-8 never holds the byte 0xFF
    LoadLocaleText(text, locale.path);
}

bool CLocaleTable::LoadLocaleText(const std::string& text, const std::string& path)
{
    translations.clear();
    // A translation file is one flat object: nesting deeper than a few levels
    // is refused by the reader (which would otherwise throw, or recurse once
    // per level), and whatever the reader throws is a malformed file too.
    Json::Value root;
    bool parsed = false;
    try
    {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kMaxTranslationNesting;
        builder["collectComments"] = false;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    }
    catch (const std::exception&)
    {
        parsed = false;
    }
    if (!parsed)
    {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Locale file malformed; could not load from %s", path.c_str());
        return false;
    }
    // Valid JSON that is not an object counts as a success with an empty table, without a console
    // line.
    if (!root.isObject())
        return true; // nothing to translate with
    for (const std::string& name : root.getMemberNames())
    {
        const Json::Value& value = root[name];
        // Values that are not strings are skipped, so looking up their names behaves as if they
        // were missing.
        if (value.isString())
            translations[name] = value.asString();
    }
    return true;
}

std::string CLocaleTable::translate(const std::string& text) const
{
    CProfileScope scope("<translate>");
    // A key whose translation is the empty text still counts as found and yields that empty text.
    if (auto it = translations.find(text); it != translations.end())
        return it->second;
    reportMissing(text);
    return text;
}
