#pragma once
// The built-in console commands every console owns besides the game
// properties: one class per command word, each overriding only Execute.
// CConsole::AddBuiltinCommands creates and registers them (BuiltinCommands.cpp);
// the general commands live in GeneralCommands.cpp, the listings in
// ListingCommands.cpp. What they reach above the console goes through
// builtinCommandServices().
#include <string>
#include <string_view>

#include "console/ConsoleCommand.h"

// The words from index first to the last, each after the first preceded by one
// blank (an empty word adds nothing but its blank).
core::stringw joinArgumentWords(const core::array<core::stringw>& args, u32 first);
// An 8-bit text made of the low 8 bits of each character (file and map names).
std::string narrowToLow8(const core::stringw& text);

// The standard checks and texts of the built-in commands. Their lines go to
// the application console in its default colour.
bool isServerSide();
bool isClientSide();
// False, after printing "Command must be executed serverside" / "...clientside",
// when this process is not on that side.
bool requireServerSide();
bool requireClientSide();
void printIncorrectArguments();
// A line on the application console, in its default colour or the given one.
void printToAppConsole(std::string_view text);
void printToAppConsole(std::string_view text, SColor colour);

#define ORV_BUILTIN_COMMAND(ClassName)                                                                                 \
    class ClassName : public CConsoleCommand                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        using CConsoleCommand::CConsoleCommand;                                                                        \
        bool Execute(const core::array<core::stringw>& args, CConsole& console, CConsoleOutput& output) override;     \
    };

// General commands.
ORV_BUILTIN_COMMAND(CEchoCommand)
ORV_BUILTIN_COMMAND(CHelpCommand)
ORV_BUILTIN_COMMAND(CListCommand)
ORV_BUILTIN_COMMAND(CVersionCommand)
ORV_BUILTIN_COMMAND(CQuitCommand)
ORV_BUILTIN_COMMAND(CClsCommand)
ORV_BUILTIN_COMMAND(CRconCommand)
// login, logout, assignseclev and assignseclevid: carried out by the server's
// remote-console handling; typed at a console they only check the side.
ORV_BUILTIN_COMMAND(CRconSessionCommand)
ORV_BUILTIN_COMMAND(CConnectCommand)
ORV_BUILTIN_COMMAND(CGetCommand)
ORV_BUILTIN_COMMAND(CRestartmapCommand)
ORV_BUILTIN_COMMAND(CNextmapCommand)
ORV_BUILTIN_COMMAND(CLoadbitmapCommand)
ORV_BUILTIN_COMMAND(CLoadmapCommand)
ORV_BUILTIN_COMMAND(CMsgCommand)
ORV_BUILTIN_COMMAND(CSavemapCommand)
ORV_BUILTIN_COMMAND(CRestartserverCommand)

// Listing commands.
ORV_BUILTIN_COMMAND(CNetobjectsCommand)
ORV_BUILTIN_COMMAND(CNetobjects2Command)
ORV_BUILTIN_COMMAND(CPlayersCommand)
ORV_BUILTIN_COMMAND(CPerformanceCommand)
ORV_BUILTIN_COMMAND(CPerformanceflushCommand)
ORV_BUILTIN_COMMAND(CNetperfCommand)
ORV_BUILTIN_COMMAND(CMapscriptsCommand)
ORV_BUILTIN_COMMAND(CRulesscriptsCommand)

#undef ORV_BUILTIN_COMMAND
