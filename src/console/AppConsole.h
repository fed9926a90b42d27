#pragma once
// The application console: the console the operator types into, plus the
// table of recorded property values that the autoconfig dump writes.
#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"

class CAppConsole : public CConsole
{
public:
    CAppConsole();
    ~CAppConsole() override;

    // Replaces the text recorded under the name, or appends name and text.
    // A text the autoconfig file cannot keep (a line end or "#") is refused
    // with a warning line and the earlier record stays.
    virtual void setConfigValue(std::string_view name, std::string_view value);
    // The text recorded under the name; empty when there is none.
    virtual std::string getConfigValue(std::string_view name) const;

    // Records every command's current value, then writes the autoconfig file:
    // "# BEGIN CONFIG VARIABLES", one line per record, "# END OF CONFIG".
    // The file is replaced as a whole and readable by its owner alone (through
    // a symbolic link, the file it leads to); when it cannot be written the
    // previous file stays and an error line names the path and the reason.
    // Returns false on failure.
    bool DumpConfig(const std::string& path);
    // The text DumpConfig writes (after recording every command's value).
    std::string buildConfigText();

    const std::vector<std::string>& getRecordedNames() const { return names; }

private:
    std::vector<std::string> names;
    std::vector<std::string> values;
};

// The application console, or null while there is none.
CAppConsole* getAppConsole();

// Writes text to path through a temporary file in the same directory and a
// rename, with permissions 0600, so that a failed write never truncates the
// previous file. A path that is a symbolic link writes the file it leads to.
// Returns false (previous file untouched, errno telling why) on failure.
bool writePrivateFileAtomically(const std::string& path, std::string_view text);
