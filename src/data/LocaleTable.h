#pragma once
// Translation tables: JSON files "Locales/Fullname_XX.json" found through the
// file index, one per language; the one whose code equals g_locale is loaded
// and translate() maps texts to their translations. Main thread only.
#include <string>
#include <vector>

#include <tsl/robin_map.h>

struct LocaleInfo
{
    std::string code; // XX
    std::string name; // Fullname
    std::string path; // path in the file index
};

// The deepest nesting the reader takes in a translation file.
constexpr int kMaxTranslationNesting = 64;

class CLocaleTable
{
public:
    // Lists the locale files of the file index.
    void ScanLocales();
    // Loads the first locale with exactly this code; none empties the table.
    void SetLocale(const std::string& code);
    // Replaces the translations with the file's.
    void LoadLocaleFile(const LocaleInfo& locale);
    // Replaces the translations with those of the JSON text (read from the
    // path). A malformed text gets a line and leaves the table empty: false.
    bool LoadLocaleText(const std::string& text, const std::string& path);
    // The translation, or the text itself.
    std::string translate(const std::string& text) const;

    const std::vector<LocaleInfo>& getLocales() const { return locales; }
    size_t translationCount() const { return translations.size(); }

private:
    tsl::robin_map<std::string, std::string> translations;
    std::vector<LocaleInfo> locales;
};
