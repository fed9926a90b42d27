#pragma once
// The name-to-command map of a console. The map owns the commands in it and
// keeps them in byte-wise order of their names.
#include <map>
#include <string>

#include "app/CoreTypes.h"

class CConsoleCommand;
class CConsoleOutput;

class CCommandRegistry
{
public:
    CCommandRegistry() = default;
    virtual ~CCommandRegistry();

    CCommandRegistry(const CCommandRegistry&) = delete;
    CCommandRegistry& operator=(const CCommandRegistry&) = delete;

    // False for null or a name already taken (the caller keeps the object);
    // otherwise the registry owns the command.
    virtual bool AddCommand(CConsoleCommand* command);

    bool hasCommand(const std::string& name) const;
    // The command of that name; throws std::out_of_range when there is none.
    CConsoleCommand* findCommand(const std::string& name) const;
    // The command of that name or null.
    CConsoleCommand* tryFindCommand(const std::string& name) const;
    // Every name in map order, decoded from UTF-8.
    void collectCommandNames(core::array<core::stringw>& names) const;
    // With usage: each command's usage and an empty line; without: "   " and the name.
    void listCommands(CConsoleOutput& output, bool withUsage) const;
    void printCommandDescription(const std::string& name, CConsoleOutput& output) const;

    const std::map<std::string, CConsoleCommand*>& getCommands() const { return commands; }

protected:
    std::map<std::string, CConsoleCommand*> commands;
};
