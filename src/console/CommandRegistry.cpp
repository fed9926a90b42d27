/*
 * Keeps console commands by name and owns them: an accepted command lives until the registry's
 * destructor deletes it. Lookups and listings share the one sorted map, so listings come out in
 * name order.
 */
#include "console/CommandRegistry.h"

#include "app/TextUtils.h"
#include "console/ConsoleCommand.h"

CCommandRegistry::~CCommandRegistry()
{
    for (auto& entry : commands)
        delete entry.second;
    commands.clear();
}

bool CCommandRegistry::AddCommand(CConsoleCommand* command)
{
    if (!command)
        return false;
    // emplace leaves an existing entry alone and reports false, so a duplicate is neither stored
    // nor deleted here.
    return commands.emplace(command->getName(), command).second;
}

bool CCommandRegistry::hasCommand(const std::string& name) const { return commands.count(name) != 0; }

CConsoleCommand* CCommandRegistry::findCommand(const std::string& name) const { return commands.at(name); }

CConsoleCommand* CCommandRegistry::tryFindCommand(const std::string& name) const
{
    auto it = commands.find(name);
    return it == commands.end() ? nullptr : it->second;
}

void CCommandRegistry::collectCommandNames(core::array<core::stringw>& names) const
{
    names.clear();
    for (const auto& entry : commands)
        names.push_back(fromUtf8(entry.first));
}

void CCommandRegistry::listCommands(CConsoleOutput& output, bool withUsage) const
{
    for (const auto& [name, command] : commands) {
        if (withUsage) {
            command->printUsage(output);
            output.printDefault("");
        } else {
            output.printDefault("   " + name);
        }
    }
}

void CCommandRegistry::printCommandDescription(const std::string& name, CConsoleOutput& output) const
{
    // Checked first because findCommand throws for an unknown name; such a name prints nothing.
    if (hasCommand(name))
        findCommand(name)->printDescription(output);
}
