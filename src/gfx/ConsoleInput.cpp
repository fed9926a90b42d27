// The client's typing into the consoles: the console's key (c_key) shows and
// hides the console window, the chat keys (cc_key, cc_key_team) open the
// chat box in the game; while either takes input, keys edit its line.
//   Enter runs the line (stored in the history), Escape closes, Tab
//   completes, Up and Down walk the history, Left, Right, Home and End move
//   the cursor, Backspace and Delete remove, Page Up and Down scroll.
#include <IEventReceiver.h>

#include "app/GameSettings.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/InputReceiver.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {

// Puts the cursor behind the last character, so typing continues at the end.
void setLine(CConsole& console, const core::stringw& line)
{
    console.inputLine = line;
    console.cursor = s32(line.size());
}

// One key for the console that takes input.
void editLine(CConsole& console, const irr::SEvent::SKeyInput& key, s32& historyPosition)
{
    core::stringw& line = console.inputLine;
    s32& at = console.cursor;
    // Other code can change the line without moving the cursor, so a position outside it goes to
    // the end. The erase and subString calls below rely on this range.
    if (at < 0 || at > s32(line.size()))
        at = s32(line.size());
    const s32 history = s32(console.getHistory().size());
    switch (key.Key) {
    case irr::KEY_RETURN: {
        // A copy is needed because line refers to the console's own input, which is emptied before
        // the command runs. Clearing first also means that anything the command writes into the
        // input line stays there.
        const core::stringw typed = line;
        console.addHistory(typed);
        setLine(console, L"");
        historyPosition = -1;
        console.Execute(typed);
        return;
    }
    case irr::KEY_TAB:
        console.completeCommand();
        // Completion may have changed the length, so the cursor follows to the new end.
        console.cursor = s32(console.inputLine.size());
        return;
    case irr::KEY_UP:
    case irr::KEY_DOWN:
        if (history == 0)
            return;
        // -1 means no entry is chosen. With three entries, Up goes 2, 1, 0 and stays at 0; Down
        // from 0 goes 1, 2, then -1, which empties the line. Text typed before the walk is not
        // kept.
        if (key.Key == irr::KEY_UP)
            historyPosition = historyPosition < 0 ? history - 1 : (historyPosition > 0 ? historyPosition - 1 : 0);
        else if (historyPosition >= 0)
            historyPosition = historyPosition + 1 < history ? historyPosition + 1 : -1;
        setLine(console, historyPosition >= 0 ? console.getHistory()[u32(historyPosition)] : core::stringw());
        return;
    case irr::KEY_LEFT:
        at = at > 0 ? at - 1 : 0;
        return;
    case irr::KEY_RIGHT:
        at = at < s32(line.size()) ? at + 1 : at;
        return;
    case irr::KEY_END:
        at = s32(line.size());
        return;
    case irr::KEY_BACK:
        // Removes the character before the cursor and steps back with it; at the start of the line
        // nothing happens.
        if (at > 0) {
            line.erase(u32(at - 1));
            --at;
        }
        return;
    case irr::KEY_DELETE:
        // The cursor stays, so the following characters move up to it.
        if (at < s32(line.size()))
            line.erase(u32(at));
        return;
    case irr::KEY_PRIOR:
        // Moves five lines and stops at 0, so 3 goes to 0.
        console.scroll = console.scroll > 5 ? console.scroll - 5 : 0;
        return;
    case irr::KEY_NEXT: {
        // The limit is the number of lines, not the last index: with ten lines, 7 goes to 10.
        const s32 last = s32(console.getLines().size());
        console.scroll = console.scroll + 5 < last ? console.scroll + 5 : last;
        return;
    }
    default:
        break;
    }
    // Printable characters go in at the cursor (a line stays bounded).
    constexpr u32 kLongestLine = 512;
    // Control characters and 127 are left out, so keys that carry no text change nothing. A full
    // line drops further input.
    if (key.Char >= 32 && key.Char != 127 && line.size() < kLongestLine) {
        // The tail is copied before the line is cut. Typing l at position 3 of "helo" joins "hel",
        // "l" and "o", and the cursor moves to 4.
        core::stringw after = line.subString(u32(at), line.size() - u32(at));
        line = line.subString(0, u32(at));
        line.append(wchar_t(key.Char));
        line += after;
        ++at;
    }
}

// Each console keeps its own place in its history, so browsing one does not move the other.
s32 appHistoryPosition = -1;
s32 chatHistoryPosition = -1;

} // namespace

// Returns true when the key press was used here. Releases are never used, and the console window
// comes before the chat box.
bool CGraphics::consoleKeyInput(const irr::SEvent::SKeyInput& key)
{
    if (v_driver == 0 || !key.PressedDown)
        return false;
    CConsole* console = getConsole();
    if (console && console->ready) {
        // Checked before editing, so this key hides an open console instead of being typed into
        // it.
        if (s32(key.Key) == console->key) {
            console->toggleVisible();
            appHistoryPosition = -1;
            return true;
        }
        // An open console uses up every key press, even one that changes nothing in its line.
        if (console->isVisible() && console->open) {
            if (key.Key == irr::KEY_ESCAPE)
                console->setVisible(false);
            else
                editLine(*console, key, appHistoryPosition);
            return true;
        }
    }
    CChatConsole* chat = chatConsole.get();
    if (!chat || !chat->ready)
        return false;
    // Tested before the chat keys, so their letters can be typed while the box is open.
    if (chat->open) {
        if (key.Key == irr::KEY_ESCAPE)
            chat->setOpen(false);
        else
            editLine(*chat, key, chatHistoryPosition);
        return true;
    }
    if (gameState == 0 && (s32(key.Key) == chat->key || s32(key.Key) == chat->teamKey)) {
        chat->setVisible(true);
        chat->setOpen(true);
        chatHistoryPosition = -1;
        // If the box did not open, the key counts as unused. The key that opens it is not typed
        // into it.
        return chat->open;
    }
    return false;
}

// Gives the chat console its access to the world, network, player and graphics objects. The
// functions capture nothing and look everything up when called, so they can be installed before
// those objects exist.
void installChatConsoleServices()
{
    ChatConsoleServices& chat = chatConsoleServices();
    chat.rulesForbidChat = [](bool onlyWhenReady) {
        // (Without a game module, as in a bare graphics object, the world counts as ready.)
        const CGameSettings* game = getGameSettings();
        // A caller that asks only about a ready world gets no ban while the world is still
        // loading. A missing world or missing rules forbids nothing either.
        if (onlyWhenReady && game && !game->worldReady)
            return false;
        CWorldState* world = worldAlive ? getWorldState() : nullptr;
        return world && world->rules && !world->rules->chat;
    };
    chat.runChatHook = [](bool open) {
        CWorldState* world = worldAlive ? getWorldState() : nullptr;
        if (world && world->rules)
            world->rules->OnChatOpened(open);
    };
    chat.connectedClient = [] {
        CNet* net = getNet();
        return net && net->isConnectedToServer();
    };
    chat.localPlayer = [] {
        const CPlayer* player = CPlayer::localPlayer;
        // 0 means no local player, 1 a player for whom isMyPlayer is false, and 2 one for whom it
        // is true.
        return !player ? 0 : (player->isMyPlayer() ? 2 : 1);
    };
    chat.sendChat = [](const core::stringw& line, u8 channel) {
        // Without a network object the line is dropped silently.
        if (CNet* net = getNet())
            net->client_SendChat(line, channel);
    };
    chat.characterNames = [] {
        std::vector<std::string> names;
        CWorldState* world = worldAlive ? getWorldState() : nullptr;
        if (world && world->players)
            for (const CPlayer* player : world->players->players)
                if (player)
                    names.push_back(player->getCharacterName());
        return names;
    };
    // Writes the colour only when it returns true; otherwise the caller's value is untouched.
    chat.localTeamColour = [](SColor& colour) {
        CWorldState* world = worldAlive ? getWorldState() : nullptr;
        const CPlayer* player = CPlayer::localPlayer;
        if (!world || !world->rules || !player)
            return false;
        const CTeam* team = world->rules->getTeam(s32(player->team));
        if (!team)
            return false;
        colour = team->color;
        return true;
    };
    chat.keyName = [](s32 key) { return getKeyName(key); };
    chat.inGame = [] {
        const CGraphics* graphics = getGraphics();
        return graphics && graphics->gameState == 0;
    };
    chat.videoRecording = [] {
        const CGameSettings* game = getGameSettings();
        return game && game->g_videorecording;
    };
    // A mouse press closes an open chat box.
    inputReceiverServices().closeChat = [] {
        // Acts only on an open box, so a press while chat is closed does not call setOpen.
        CGraphics* graphics = getGraphics();
        if (CChatConsole* box = graphics ? graphics->getChatConsoleOwned() : nullptr; box && box->open)
            box->setOpen(false);
    };
}
