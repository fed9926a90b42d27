#pragma once
// The chat console: the second console, whose rows are the chat this
// process shows (the lines the network session relays and shows). It keeps
// 200 rows and writes them to its own log ("Logs/chat-" and the time). On a
// dedicated server it never draws; its rows and log are the server's record
// of the chat.
#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"

// What the chat console asks of the layers above it, handed in at start-up
// (the graphics object its own, game/ the world's and the session's).
// Unset entries answer as a process without them: no rules (chat allowed,
// no hooks), no session (nothing sent), no players, no local team, the menu.
struct ChatConsoleServices
{
    // The rules exist and forbid chat (their `chat` is false); with
    // `onlyWhenReady` only once the game module's world is ready.
    std::function<bool(bool onlyWhenReady)> rulesForbidChat;
    // "void onEnterChat( CRules @this )" (open) or "void onExitChat( CRules
    // @this )" in every rules script, when the rules' scripts are initialised.
    std::function<void(bool open)> runChatHook;
    // A client host connected to a server.
    std::function<bool()> connectedClient;
    // The main local player: 0 none, 1 one that is not this client's own, 2 this client's.
    std::function<int()> localPlayer;
    // Sends a line as chat on the channel.
    std::function<void(const core::stringw& line, u8 channel)> sendChat;
    // Every player's character name, in the player manager's order.
    std::function<std::vector<std::string>()> characterNames;
    // The colour of the local player's team while the world is alive.
    std::function<bool(SColor& colour)> localTeamColour;
    // A key code's name.
    std::function<std::string(s32 key)> keyName;
    // The graphics object's game state is the game (not the menu).
    std::function<bool()> inGame;
    // g_videorecording: the interface hides.
    std::function<bool()> videoRecording;
};
ChatConsoleServices& chatConsoleServices();

class CChatConsole : public CConsole
{
public:
    CChatConsole();
    ~CChatConsole() override;

    // Shown only while the rules allow chat and cc_hide_chat is off.
    void setVisible(bool show) override;
    // Opens or closes the input line; opening is refused while chat is not
    // allowed; a change runs the rules' onEnterChat / onExitChat.
    void setOpen(bool expand) override;
    // Sends the typed line as chat (connected clients only) and closes.
    void Execute(const core::stringw& line) override;
    // Completes the input line's last word to a player's character name.
    void completeCommand() override;
    // The chat box and, while closed, the hint of its keys.
    void draw(irr::video::IVideoDriver* driver) override;

    // The channel sent with every typed line (0: everybody).
    s32 chatChannel = 0;
    // cc_hide_chat: the chat neither opens, shows nor draws.
    bool hideChat = false;
    // cc_key_team: the key that opens the chat in team mode (cc_key is `key`).
    s16 teamKey = 89;
    // cc_killfeed: kills are shown in the chat.
    bool killfeed = false;
    // The label of the channel typed lines go to.
    std::string channelLabel = "ALL";
};

// The chat console while one exists, else null (the graphics object owns it).
CChatConsole* getChatConsole();

// The chat log's name for a local time stamp: "../Logs/chat-" (beside the
// console log, seen from the data directory), the time as
// "%y-%m-%d-%H-%M-%S" and ".txt"; empty when the time cannot be read.
std::string chatLogName();
