// Chat over the game connection (packet 9): the client's send, the server's
// check and relay, the client's receipt and the display of a line on this
// process's chat console.
#include <enet/enet.h>

#include <fmt/format.h>

#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "blob/BlobChatBubble.h"
#include "console/ChatConsole.h"
#include "console/ConsoleColour.h"
#include "console/OutputBound.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/NetMessages.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/Security.h"

extern bool g_netCompression;

namespace {
const SColor kWhite{0xFFFFFFFF};

// Null while there is no world state or it has no rules. Callers then skip the script hooks and
// fall back to a default colour.
CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// The wide text of a UTF-8 text and back, for the rules hooks.
std::string hookText(const core::stringw& text) { return toUtf8(text); }

// Computed in 64 bits and capped at INT32_MAX, so the result can be compared with signed tick
// differences. At 30 ticks a second it is 108000.
s32 hourOfTicks() { return static_cast<s32>(std::min<u64>(u64(netTicksPerSecond()) * 3600u, INT32_MAX)); }

// Characters after which a clan tag joins the name directly: "(ABC)" gives "(ABC)Bob", while "ABC"
// gives "ABC Bob".
bool isTagEnd(wchar_t c)
{
    switch (c) {
    case L' ': case L'(': case L')': case L'+': case L',': case L'.': case L'/': case L':': case L'<':
    case L'=': case L'>': case L'[': case L'{': case L'|': case L'}': case L'\\':
        return true;
    default:
        return false;
    }
}

bool isCollapsibleBlank(wchar_t c)
{
    const u32 low = static_cast<u32>(c) & 0xFF;
    return low == 0 || (low >= 9 && low <= 13) || low == 32;
}

// The channel decides before the team does: 2 is a whisper, any other nonzero channel is team
// chat, and only channel 0 looks at the sender's team. Team 200 is tested ahead of the index check
// because it has a colour of its own. A team number outside the rules' list, or no rules at all,
// ends at INFO.
SColor channelColour(u8 channel, const CPlayer& sender)
{
    if (channel == 2)
        return ConsoleColour::PRIVCHAT;
    if (channel != 0)
        return ConsoleColour::TEAMCHAT;
    if (sender.team == 200)
        return ConsoleColour::CHATSPEC;
    if (CRules* rules = worldRules(); rules && sender.team < rules->getTeamsCount())
        if (CTeam* team = rules->getTeam(sender.team))
            return team->color;
    return ConsoleColour::INFO;
}
} // namespace

// Rebuilds the text without C0, DEL and C1 units. Tabs and line breaks go too, so one chat line
// cannot spread over several. The 16-bit mask is applied before the test, so the value that is
// kept is the same one that was checked.
void removeControlUnits(core::stringw& text)
{
    core::stringw kept;
    kept.reserve(text.size() + 1);
    for (u32 i = 0; i < text.size(); ++i) {
        const u32 unit = static_cast<u32>(text[i]) & 0xFFFF;
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F))
            continue;
        kept.append(static_cast<wchar_t>(unit));
    }
    text = kept;
}

// Linear search that skips empty slots. Null when there is no manager or no player has the id, and
// the callers then drop the line.
CPlayer* playerWithConnectId(u32 connectionId)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return nullptr;
    for (CPlayer* player : manager->players)
        if (player && player->getConnectID() == connectionId)
            return player;
    return nullptr;
}

// A player whose name is hidden appears under the username alone, without tag or character name.
// The local player is exempt and sees the full name.
std::string chatDisplayName(const CPlayer& player)
{
    CSecurity* security = getSecurity();
    if (security && !player.isMyPlayer() && security->isPlayerNameHidden(const_cast<CPlayer*>(&player)))
        return player.getUsername();
    std::string name = player.getClantag();
    if (!name.empty()) {
        // Decoded first because the last byte of a UTF-8 tag may be only part of a character.
        const core::stringw wide = fromUtf8(name);
        if (!wide.empty() && !isTagEnd(wide[wide.size() - 1]))
            name += ' ';
    }
    return name + player.getCharacterName();
}

// Empty and overlong texts are dropped without a message. The packet carries no sender, since the
// server takes that from the peer; the channel and text must stay in the order server_RecdChat
// reads them.
void CNet::client_SendChat(const core::stringw& text, u8 channel)
{
    if (text.size() < 1 || text.size() > kMaxChatUnits)
        return;
    CBitStream stream;
    stream.write_u8(PACKET_GAME_CHAT);
    stream.write_u8(channel);
    stream.write_stringw(text);
    SendToPeer(stream, serverPeer);
}

// Returns false only when the packet cannot be read in full. A line dropped for its length, the
// rate limit or a hook's refusal still returns true.
bool server_RecdChat(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    u8 channel = 0;
    core::stringw text;
    if (!stream.saferead_u8(channel) || !stream.saferead_stringw(text))
        return false;
    // Measured before the cleaning, so control characters count towards the limit.
    if (text.size() > kMaxChatUnits)
        return true;
    // Every control character goes, C0 and C1 alike, as in player names.
    removeControlUnits(text);
    // The sender is the player of the peer the packet came from.
    CPlayer* player = net.admittedPlayerOf(peer);
    if (!player)
        return true;
    // Each line goes to every player: one player's share of the relay is bounded.
    if (PeerLink* link = net.linkOf(peer); link && !link->chat.take(netNowMs())) {
        // Log and notice go out once while told stays set. Answering each dropped line would turn
        // a flood of chat into a flood of replies.
        if (!link->chat.told) {
            link->chat.told = true;
            netPrintWarning(fmt::format("Server: chat of {} is over its limit; its lines are not relayed for now",
                                        sanitizeForConsole(player->getUsername())));
            CBitStream notice;
            notice.write_u8(PACKET_GAME_MSG);
            notice.write_u8(0);
            notice.write_stringw(core::stringw(L"You are sending chat too fast: your lines are not shown for now"));
            net.SendToPeer(notice, peer);
        }
        return true;
    }
    // Kept as the player typed it: the whisper's addressee is looked up in this text, so a hook
    // that rewrites the line does not change who gets it.
    const std::string received = hookText(text);
    std::string textIn = received;
    std::string textOut = received;
    if (CRules* rules = worldRules()) {
        // A hook returning false swallows the line, with neither relay nor local display. Only
        // textOut is read back; changes to textIn have no effect on the line.
        if (!rules->OnServerProcessChat(textIn, textOut, player))
            return true;
        // What a hook hands back is cleaned as the player's own text is.
        text = fromUtf8(textOut);
        removeControlUnits(text);
        // A hook may make the line longer than a client could send. It is cut here, after the
        // cleaning, so removed characters take up no room.
        if (text.size() > kMaxChatUnits)
            text = text.subString(0, kMaxChatUnits);
    }
    CSecurity* security = getSecurity();
    const bool muted =
        security && security->isPlayerIgnored(player) && !security->checkAccess_Feature(player, "mute_immunity");
    if (muted) {
        // Tick 0 means the notice was never given. At 30 ticks a second, a notice at tick 1000
        // keeps the player silent through tick 109000, and the next line after that brings a new
        // one.
        if (player->muteNoticeTick != 0 && player->tickCount - player->muteNoticeTick <= hourOfTicks()) {
            // Already told within the hour: the line goes nowhere.
        } else {
            // The notice replaces the player's words and goes to everyone under the player's own
            // id. HandleChatLine reads the same muteNoticeTick, so setting it here affects the
            // display there as well.
            text = L"[Player muted on this server]";
            player->muteNoticeTick = player->tickCount;
            CBitStream relay;
            relay.write_u8(PACKET_GAME_CHAT);
            relay.write_u8(channel);
            relay.write_u32(player->getConnectID());
            relay.write_stringw(text);
            net.server_SendToAll(relay);
        }
    } else {
        // A whisper: "name: text" to a player of that user or character name.
        _ENetPeer* addressee = nullptr;
        // Only the first colon counts: "bob: see 10:30" looks for "bob". The username is tried
        // before the character name, and the name stays part of the text sent.
        if (const size_t colon = received.find(':'); colon != std::string::npos) {
            const std::string name = received.substr(0, colon);
            if (CPlayerManager* manager = getPlayerManager()) {
                CPlayer* target = manager->getPlayerByUsername(name);
                if (!target)
                    target = manager->getPlayerByCharacterName(name);
                // The target's peer must lead back to that same player. If it does not, addressee
                // stays null and the line is relayed to all as ordinary chat.
                if (target && net.admittedPlayerOf(target->peer) == target)
                    addressee = target->peer;
            }
        }
        CBitStream relay;
        relay.write_u8(PACKET_GAME_CHAT);
        relay.write_u8(addressee ? 2 : channel);
        relay.write_u32(player->getConnectID());
        relay.write_stringw(text);
        if (addressee) {
            // Copied before the first send, so the second packet does not depend on what
            // SendToPeer does with the stream. A player whispering to themselves gets just one
            // packet.
            CBitStream copy(relay);
            net.SendToPeer(relay, peer);
            if (addressee != peer)
                net.SendToPeer(copy, addressee);
        } else {
            net.server_SendToAll(relay);
        }
    }
    // Without a server connection of its own, this process gets no relayed packet to display, so
    // the line is shown directly. Otherwise client_RecdChat does it, and doing both could print it
    // twice.
    if (!net.isConnectedToServer())
        net.HandleChatLine(text, channel, player->getConnectID());
    return true;
}

// Reads channel, sender id and text in the order server_RecdChat writes them. The name does not
// travel: it is worked out here from the id, and a line from an unknown id is dropped without an
// error.
bool client_RecdChat(CNet& net, _ENetPeer*, CBitStream& stream)
{
    u8 channel = 0;
    u32 connectionId = 0;
    core::stringw text;
    if (!stream.saferead_u8(channel) || !stream.saferead_u32(connectionId) || !stream.saferead_stringw(text))
        return false;
    // A server's text is hostile too: no control characters reach the screen or the log.
    removeControlUnits(text);
    CPlayer* player = playerWithConnectId(connectionId);
    if (!player)
        return true;
    if (CRules* rules = worldRules()) {
        std::string textIn = hookText(text);
        std::string textOut = textIn;
        if (!rules->OnClientProcessChat(textIn, textOut, player))
            return true;
        text = fromUtf8(textOut);
        removeControlUnits(text);
    }
    net.HandleChatLine(text, channel, connectionId);
    return true;
}

// Works on the caller's text in place: it may be replaced by the ignore notice, and it is trimmed
// and collapsed.
void CNet::HandleChatLine(core::stringw& text, u8 channel, u32 connectionId)
{
    CPlayer* sender = playerWithConnectId(connectionId);
    if (!sender)
        return;
    const std::string displayName = chatDisplayName(*sender);
    CSecurity* security = getSecurity();
    if (security && !sender->bot && security->checkAccess_Feature(sender, "muted"))
        return;
    // An ignored player's line becomes a placeholder at most once an hour; the lines between are
    // not shown at all.
    if (security && security->isPlayerIgnored(sender) && !security->checkAccess_Feature(sender, "ignore_immunity")) {
        if (sender->muteNoticeTick != 0 && sender->tickCount - sender->muteNoticeTick <= hourOfTicks())
            return;
        sender->muteNoticeTick = sender->tickCount;
        text = L"[You have ignored this player]";
    }
    // Trim, then collapse every run of blanks to its last character.
    auto trimmed = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == 0; };
    u32 first = 0;
    u32 end = text.size();
    while (first < end && trimmed(text[first]))
        ++first;
    while (end > first && trimmed(text[end - 1]))
        --end;
    // "  hi   all " becomes "hi all": trimming leaves indices 2 to 9, then the blanks at 4 and 5
    // are skipped because another follows, and the one at 6 stays.
    core::stringw collapsed;
    for (u32 i = first; i < end; ++i) {
        if (i + 1 < end && isCollapsibleBlank(text[i]) && isCollapsibleBlank(text[i + 1]))
            continue;
        collapsed.append(text[i]);
    }
    text = collapsed;

    core::stringw line = core::stringw(L"<") + fromUtf8(displayName) + L"> ";
    if (channel == 1 || channel == 2)
        line += core::stringw(L"* ") + text + L" *";
    else
        line += text;

    SColor colour = kWhite;
    bool visible = false;
    CPlayer* local = CPlayer::localPlayer;
    // A client whose own player is not bound yet still shows the lines
    // everybody sees (not team chat).
    if (local || isConnectedToServer()) {
        // Channels 0 and 2 show to whoever received them. Other channels need a local player on
        // the sender's team, so without one they stay hidden.
        visible = channel == 0 || channel == 2 || (local && sender->team == local->team);
        if (visible) {
            // A short line shows over the speaker's blob (when the player
            // has chat bubbles on).
            IChatBubbles* bubbles = getChatBubbles();
            // The length is that of the trimmed text, without the name in front.
            if (text.size() < 140 && sender->blob && bubbles && bubbles->forChatLines())
                sender->blob->ShowChatBubble(std::wstring(text.c_str(), text.size()), SColor(0xF0FFFFFF),
                                             SColor(0x80000000));
            colour = channelColour(channel, *sender);
            // Other players' chat, as the server relays it: a bound of
            // its own, beside what the server's code writes.
            OutputSourceScope relayed(OutputSource::ServerNotice);
            if (CChatConsole* chat = getChatConsole())
                chat->print(toUtf8(line), colour);
        }
    }
    // A host without a client prints each line that gets this far, team chat included, in white
    // unless it was visible above. A hosting client is left out because it has already printed
    // what it may see.
    if (serverHost && !clientHost) {
        if (CChatConsole* chat = getChatConsole())
            chat->print(toUtf8(line), visible ? colour : kWhite);
    }
}
