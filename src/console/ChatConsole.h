#pragma once
// The chat console: the second console, whose rows are the chat this
// process shows (the lines the network session relays and shows). It keeps
// 200 rows and writes them to its own log ("Logs/chat-" and the time). On a
// dedicated server it never draws; its rows and log are the server's record
// of the chat.
#include <string>

#include "console/Console.h"

class CChatConsole : public CConsole
{
public:
    CChatConsole();
    ~CChatConsole() override;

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
    // The chat's layout beside the console's: its height and a third measure
    // (shares of the screen height), and the two line measures in pixels.
    f32 layoutHeight = 0;
    f32 layoutThird = 0;
    s32 lineMeasureSmall = 0;
    s32 lineMeasureLarge = 0;
};

// The chat console while one exists, else null (the graphics object owns it).
CChatConsole* getChatConsole();

// The chat log's name for a local time stamp: "../Logs/chat-" (beside the
// console log, seen from the data directory), the time as
// "%y-%m-%d-%H-%M-%S" and ".txt"; empty when the time cannot be read.
std::string chatLogName();
