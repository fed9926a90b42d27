/*
 * Manages a player's lifetime, its ties to peer, controls and blob, and its state on the network.
 * The constructor lists the player in all() and Leave undoes every tie, nulling the slots that
 * others registered through AddReference. SetConnectID and MakeLocalPlayer turn a player into one
 * played in this process by swapping its controls for local ones. WriteDelta and ReadDelta
 * exchange a fixed record of values whose order and widths both ends must share; a process hosting
 * the server reads such a record but applies nothing from it.
 */
#include "rules/Player.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "rules/PlayerControls.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "net/DeltaMode.h"
#include "app/GameSettings.h"
#include "app/ProcessRole.h"
#include "rules/BlobServices.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerSecurity.h"

CPlayer* CPlayer::localPlayer = nullptr;
std::array<CPlayer*, CPlayer::kLocalSlots> CPlayer::localPlayers{};

namespace {
s32 g_playerSequence = 0;

// A peer with host and port both 0 counts as a plain record rather than a connection; the
// constructor takes ownership of such a one, and Leave deletes it.
bool isRealConnection(const _ENetPeer* peer) { return peer && (peer->address.host != 0 || peer->address.port != 0); }

// The comma expression registers the factory during static initialisation, so
// getComponentRegistry() has to be usable that early.
const bool g_factoryRegistered = (RegisterPlayerFactory(), true);
} // namespace

CNetObject* CPlayer::Factory(const char* /*configName*/) { return new CPlayer(); }

void RegisterPlayerFactory()
{
    (void)g_factoryRegistered;
    getComponentRegistry().addActorFactory("player", &CPlayer::Factory);
}

std::string peerAddressText(const _ENetPeer* peer)
{
    if (!peer)
        return {};
    // On a little-endian machine the bytes 1, 2, 3, 4 in memory read as 0x04030201, so the lowest
    // byte is printed first.
    const u32 host = peer->address.host; // network byte order
    return std::to_string(host & 0xFF) + "." + std::to_string((host >> 8) & 0xFF) + "." +
           std::to_string((host >> 16) & 0xFF) + "." + std::to_string((host >> 24) & 0xFF);
}

void setPlayerRef(CPlayer*& slot, CPlayer* player)
{
    // The old player must forget the slot before it is overwritten, or it would null the new value
    // when it leaves. The slot is registered by address, so it must not move or die while it is
    // set.
    if (slot)
        slot->RemoveReference(&slot);
    slot = player;
    if (player)
        player->AddReference(&slot);
}

std::vector<CPlayer*>& CPlayer::all()
{
    // Built on first use, so it is ready whenever the first player is constructed. The list does
    // not own its players.
    static std::vector<CPlayer*> players;
    return players;
}

namespace {
// A name or clan tag a server sent: no control characters, no more bytes than
// a console line of names can carry.
constexpr size_t kMaxReceivedNameBytes = 128;
std::string receivedName(const std::string& text) { return cleanPlayerText(cutUtf8(text, kMaxReceivedNameBytes)); }
} // namespace

CPlayer* CPlayer::findByPeer(const _ENetPeer* peer)
{
    if (!peer)
        return nullptr;
    for (CPlayer* player : all())
        if (player->peer == peer)
            return player;
    return nullptr;
}

CPlayer* CPlayer::findByNetId(u16 id, bool withPeer)
{
    for (CPlayer* player : all())
        if (player->netId == id && (!withPeer || player->peer))
            return player;
    return nullptr;
}

CPlayer::CPlayer(_ENetPeer* p) : CPropertyHolder(g_playerSequence++)
{
    all().push_back(this);
    // Has to come before controls and peer are set up: it clears ownsPeer, bot and local, which
    // the code below then decides.
    Reset();
    // A client learns the names of the players from its server's net
    // variables; a hostile server's text is cleaned as a player's own is.
    usernameVar.onReceived = [this](const std::string& v) { username = receivedName(v); };
    // Like the handler above, this writes the plain field and not the setter, which would set the
    // net variable again from within its own notification.
    clantagVar.onReceived = [this](const std::string& v) { clantag = receivedName(v); };
    characterNameVar.onReceived = [this](const std::string& v) { characterName = receivedName(v); };
    if (const PlayerControlsServices& c = playerControlsServices(); c.create) {
        controls = c.create();
        ownsControls = controls != nullptr;
    }
    peer = p;
    if (peer) {
        if (isRealConnection(peer)) {
            ownsPeer = false;
            // Comes after the controls are created, because for this client's own connection it
            // releases them and takes the local ones.
            SetConnectID(peer->connectID);
        } else {
            ownsPeer = true;
        }
    }
}

// After LetGo this is a second Leave. The first one nulled or cleared what it released, so nothing
// is freed twice.
CPlayer::~CPlayer() { Leave(); }

void CPlayer::LetGo(CPlayer* player)
{
    if (!player)
        return;
    player->Leave();
    letGoOf(player);
}

void CPlayer::Leave()
{
    Unlist();
    usernameVar.Unlist();
    clantagVar.Unlist();
    characterNameVar.Unlist();
    std::erase(all(), this);
    // Writes through every registered address. If selfRef points at this very player it is nulled
    // here too, so the later step does not look it up in the emptied list.
    for (CPlayer** slot : references)
        *slot = nullptr;
    references.clear();
    // Needs the blob pointer to detach the controls from the blob, so it runs before
    // releasePlayer, which clears that pointer.
    releaseOwnControls();
    if (blobServices().releasePlayer)
        blobServices().releasePlayer(this, false);
    if (ownsPeer)
        delete peer;
    peer = nullptr;
    // Here selfRef names another player, whose list still holds the address of this member; left
    // there, that player would later write into a freed object.
    if (selfRef)
        selfRef->RemoveReference(&selfRef);
    selfRef = nullptr;
    if (localPlayer == this)
        localPlayer = nullptr;
    for (CPlayer*& slot : localPlayers)
        if (slot == this)
            slot = nullptr;
}

void CPlayer::Reset()
{
    setFactoryName("player");
    netClass = kClassPlayer;
    cacheIndex = -1;
    stats.fill(0);
    setUsername("Unnamed player");
    setCharacterName("Unnamed player");
    announcedName = "Unnamed player";
    team = 255;
    announcedTeam = 200;
    classNum = sex = hat = skin = armourSet = 0;
    head = 255;
    spawnPoint = 0;
    registrationTime = 0;
    bot = local = false;
    blob = nullptr;
    rconFlag = premiumFlag = guardFlag = staffFlag = extraRoleFlag = false;
    // Only a valid id is applied again through the base class; the net variables below receive
    // netId in any case.
    if (netId != 0 && netId <= kMaxNetId)
        CNetObject::SetNetworkID(netId);
    for (CNetVar* v : {static_cast<CNetVar*>(&usernameVar), static_cast<CNetVar*>(&clantagVar),
                       static_cast<CNetVar*>(&characterNameVar)})
        v->setNetId(netId);
    // Sets the two lowest bits to the value 2 and keeps the others, so flags ending in binary 01
    // or 11 end in 10.
    if (!processHostsServer())
        netFlags = (netFlags & ~3u) | 2u;
    ownsPeer = infoChanged = kicked = freeze = joinAnnounced = false;
    tickCount = muteNoticeTick = 0;
    hwid = 0;
    highPingCount = 0;
    kickArgument = kickReason = kickCountdown = 0;
    viewPosition = Vec2f(0, 0);
    if (selfRef)
        selfRef->RemoveReference(&selfRef);
    selfRef = nullptr;
}

void CPlayer::setUsername(const std::string& name)
{
    // The field and its net variable are kept as a pair; assigning the field alone would leave the
    // net variable at the old name.
    username = name;
    usernameVar.setValue(name);
}

void CPlayer::setCharacterName(const std::string& name)
{
    characterName = name;
    characterNameVar.setValue(name);
}

void CPlayer::setClantag(const std::string& tag)
{
    clantag = tag;
    clantagVar.setValue(tag);
}

bool CPlayer::isMod() const
{
    if (rconFlag || guardFlag || staffFlag)
        return true;
    if (checkAccessFeature(const_cast<CPlayer*>(this), "admin_color"))
        return true;
    // On a process that hosts the server, its own local player counts as a moderator without any
    // flag.
    return processHostsServer() && local;
}

void CPlayer::AddReference(CPlayer** slot)
{
    // Appending is cheap and leaves the sorting to the next removal, so many additions in a row
    // cost one sort.
    references.push_back(slot);
    referencesSorted = false;
}

void CPlayer::RemoveReference(CPlayer** slot)
{
    if (!referencesSorted) {
        std::sort(references.begin(), references.end());
        referencesSorted = true;
    }
    // Binary search by address. Erasing keeps the order, so the sorted flag stays true until the
    // next AddReference.
    auto it = std::lower_bound(references.begin(), references.end(), slot);
    if (it == references.end() || *it != slot) {
        std::printf("[%p] PLAYER BADASS NOT FOUND\n", static_cast<void*>(this));
        return;
    }
    references.erase(it);
}

void CPlayer::releaseOwnControls()
{
    CControls* old = controls;
    controls = nullptr;
    // The player's blob reads the controls it was linked with: it must not
    // keep the ones freed here.
    if (blob && blob->controls == old)
        blob->controls = nullptr;
    // Only controls made for this player are destroyed. Local ones come from a shared slot and are
    // merely let go, as ownsControls is false for them.
    if (ownsControls && old && playerControlsServices().destroy)
        playerControlsServices().destroy(old);
    ownsControls = false;
}

u32 CPlayer::getConnectID() const { return peer ? peer->connectID : 0; }

void CPlayer::SetConnectID(u32 id)
{
    if (peer)
        peer->connectID = id;
    const PlayerControlsServices& c = playerControlsServices();
    // For anyone else's connection the work ends here, with just the id stored in the peer.
    if (!c.isOwnConnection || !c.isOwnConnection(id))
        return;
    // This client's own player: it takes the first local controls.
    releaseOwnControls();
    // releaseOwnControls has cleared ownsControls, so the local controls taken here are not
    // destroyed with the player.
    if (c.local)
        controls = c.local(0);
    if (blob)
        blob->controls = controls;
    bot = false;
    local = true;
    localPlayer = this;
    localPlayers[0] = this;
    spawnPoint = 255;
    // Called once the local pointers and controls are in place, but before the login name replaces
    // the username.
    if (c.ownPlayerBound)
        c.ownPlayerBound(id);
    takeLoginName();
}

// A player of this process goes by the account it logged in with; without
// a login it keeps the name it was given.
void CPlayer::takeLoginName()
{
    if (const CGameSettings* settings = getGameSettings(); settings && !settings->auth_login.empty())
        setUsername(settings->auth_login);
}

bool CPlayer::MakeLocalPlayer(u32 connectId, s32 slot)
{
    // Checked before anything changes, so a bad slot leaves the player as it was. Unlike
    // SetConnectID, this does not ask whether the connection is the process's own.
    if (slot < 0 || slot >= kLocalSlots)
        return false;
    if (peer)
        peer->connectID = connectId;
    releaseOwnControls();
    if (const PlayerControlsServices& c = playerControlsServices(); c.local)
        controls = c.local(slot);
    if (blob)
        blob->controls = controls;
    localPlayers[size_t(slot)] = this;
    // Only the first slot sets localPlayer; players in further slots are found through
    // localPlayers alone.
    if (slot == 0)
        localPlayer = this;
    bot = false;
    local = true;
    takeLoginName();
    return true;
}

void CPlayer::server_setTeamNum(u8 t)
{
    if (!processHostsServer())
        return;
    team = t;
    infoChanged = true;
}

void CPlayer::server_setCoins(s32 value)
{
    if (!processHostsServer())
        return;
    // Clamped while still 32 bits wide: 40000 becomes 32765, where a bare cast to s16 would wrap
    // to -25536.
    coins = static_cast<s16>(std::clamp(value, 0, 32765));
}

bool CPlayer::Remove()
{
    CNetObject::Remove();
    if (CPlayerManager* manager = getPlayerManager())
        manager->RemovePlayer(this);
    return true;
}

void CPlayer::SetNetworkID(u16 id)
{
    // An id above kMaxNetId is not applied. The net variables then get netId rather than id, so
    // they stay with the id the player really has.
    if (id <= kMaxNetId)
        CNetObject::SetNetworkID(id);
    for (CNetVar* v : {static_cast<CNetVar*>(&usernameVar), static_cast<CNetVar*>(&clantagVar),
                       static_cast<CNetVar*>(&characterNameVar)})
        v->setNetId(netId);
}

u8 playerFlagsByte(const CPlayer& p)
{
    // ReadDelta takes these bits apart by the same values, so both places must change together. A
    // frozen bot without other flags gives 32 + 64 = 96.
    return static_cast<u8>((p.rconFlag ? 1 : 0) | (p.guardFlag ? 2 : 0) | (p.premiumFlag ? 4 : 0) |
                           (p.staffFlag ? 8 : 0) | (p.extraRoleFlag ? 16 : 0) | (p.freeze ? 32 : 0) |
                           (p.bot ? 64 : 0) | (p.oldGold ? 128 : 0));
}

// ---- net state -------------------------------------------------------------

namespace {
constexpr int kDeltaValues = 14;
// Bit widths in record order, matching the indexes in currentValues. They add up to 200 bits;
// delta mode puts one flag bit in front of each value, so at most 214.
constexpr u32 kWidths[kDeltaValues] = {16, 16, 16, 16, 16, 16, 16, 8, 8, 32, 8, 8, 8, 16};
constexpr int kPingValue = 5; // the ping's position in the record

void writeBits(CBitStream& s, u32 width, u32 v)
{
    if (width == 8)
        s.write_u8(static_cast<u8>(v));
    else if (width == 16)
        s.write_u16(static_cast<u16>(v));
    else
        s.write_u32(v);
}

u32 readBits(CBitStream& s, u32 width)
{
    if (width == 8)
        return s.read_u8();
    if (width == 16)
        return s.read_u16();
    return s.read_u32();
}

// The checked counterpart of readBits: it returns false when a read fails, and ReadDelta then
// gives up on the record.
bool safeReadBits(CBitStream& s, u32 width, u32& v)
{
    if (width == 8) {
        u8 x = 0;
        if (!s.saferead_u8(x))
            return false;
        v = x;
    } else if (width == 16) {
        u16 x = 0;
        if (!s.saferead_u16(x))
            return false;
        v = x;
    } else if (!s.saferead_u32(v)) {
        return false;
    }
    return true;
}

std::array<u32, kDeltaValues> currentValues(const CPlayer& p)
{
    std::array<u32, kDeltaValues> v{};
    v[0] = blobNetId(p.blob);
    // Going through u16 keeps the upper half clear: -1 becomes 65535 and not 0xFFFFFFFF, which
    // could never equal the 16-bit value read back from a baseline.
    for (int i = 0; i < 6; ++i)
        v[size_t(1 + i)] = static_cast<u16>(p.stats[size_t(i)]);
    v[7] = p.team;
    v[8] = p.classNum;
    v[9] = p.registrationTime;
    v[10] = p.supportTier;
    v[11] = p.armourSet;
    v[12] = playerFlagsByte(p);
    v[13] = p.selfRef ? p.selfRef->netId : 0;
    return v;
}
} // namespace

void CPlayer::WriteDelta(CBitStream& out, CBitStream* previous, CBitStream& written)
{
    changed = false;
    const auto values = currentValues(*this);
    // Without a filled baseline there is nothing to compare with, so each value goes out in full
    // behind a true bit.
    const bool usePrevious = g_deltaMode && previous && previous->getBitsUsed() > 0;
    for (int i = 0; i < kDeltaValues; ++i) {
        const u32 width = kWidths[i];
        const u32 value = values[size_t(i)];
        // Outside delta mode the values go out bare, without flag bits, and written is left alone.
        if (!g_deltaMode) {
            writeBits(out, width, value);
            changed = true;
            continue;
        }
        if (usePrevious) {
            // Read for every value, sent or not, so that the baseline stays aligned with the
            // record.
            const u32 old = readBits(*previous, width);
            bool same = old == value;
            // Ping changes below 3 are not worth sending: 50 to 52 counts as the same. The casts
            // restore the sign before subtracting.
            if (i == kPingValue)
                same = std::abs(s32(s16(u16(old))) - s32(s16(u16(value)))) < 3;
            if (same) {
                out.write_bool(false);
                // Stores the old value, which is what the receiver still has. Small ping steps
                // therefore add up: after 50 and an unsent 52, a 53 is compared with 50 and sent.
                writeBits(written, width, old);
                continue;
            }
        }
        out.write_bool(true);
        writeBits(out, width, value);
        writeBits(written, width, value);
        changed = true;
    }
}

bool CPlayer::ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool /*noBaseline*/)
{
    std::array<u32, kDeltaValues> values{};
    const auto current = currentValues(*this);
    CBitStream nextCorrect;
    lastCorrectState.ResetBitIndex();
    // An empty input with a baseline means that nothing changed, and all values are then copied
    // from the baseline.
    const bool inEmpty = in.getBitsUsed() == 0;
    for (int i = 0; i < kDeltaValues; ++i) {
        const u32 width = kWidths[i];
        u32 v = 0;
        if (!g_deltaMode) {
            if (!safeReadBits(in, width, v))
                return false;
        } else if (!previous || !inEmpty) {
            bool bit = false;
            if (!in.saferead_bool(bit))
                return false;
            if (bit) {
                // The baseline's value is skipped even though a new one arrives; otherwise the
                // next value would be read from the wrong place.
                u32 dropped = 0;
                if (previous && !safeReadBits(*previous, width, dropped))
                    return false;
                if (!safeReadBits(in, width, v))
                    return false;
            } else if (previous) {
                if (!safeReadBits(*previous, width, v))
                    return false;
            } else if (!safeReadBits(lastCorrectState, width, v)) {
                // A record that fails keeps no state, so that a peer can
                // send such values again and again: said a few times a
                // second.
                static LinesASecond line;
                if (line.allow())
                    std::fputs("lastcorrectstate default: The thing that should not be", stdout);
                // The blob id, the six stats and the self reference fall back to what the player
                // has now; the remaining values fall back to 0.
                v = (i == 0 || i == 13 || (i >= 1 && i <= 6)) ? current[size_t(i)] : 0;
            }
            writeBits(nextCorrect, width, v);
        } else {
            if (!safeReadBits(*previous, width, v))
                return false;
            writeBits(nextCorrect, width, v);
        }
        values[size_t(i)] = v;
    }
    // Reached only when all values were read, so a record cut short does not replace the stored
    // state.
    if (g_deltaMode)
        lastCorrectState = nextCorrect;

    // A process hosting the server is the authority on every value of the
    // record: a peer's delta of a player is read and dropped.
    if (processHostsServer()) {
        if (sender && sender != peer)
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Dropped a player delta for player %i from another peer",
                                int(netId));
        return true;
    }
    if (!peer)
        return true;

    const u16 selfId = static_cast<u16>(values[13]);
    if (selfId != 0) {
        CPlayer* target = nullptr;
        if (CPlayerManager* manager = getPlayerManager())
            for (CPlayer* p : manager->players)
                if (p && p->netId == selfId)
                    target = p;
        // An id that matches no listed player gives null here, which drops the earlier reference.
        setPlayerRef(selfRef, target);
    } else {
        setPlayerRef(selfRef, nullptr);
    }
    // The reverse of the cast in currentValues: 65535 turns back into -1.
    for (int i = 0; i < 6; ++i)
        stats[size_t(i)] = static_cast<s16>(static_cast<u16>(values[size_t(1 + i)]));
    team = static_cast<u8>(values[7]);
    classNum = static_cast<u8>(values[8]);
    registrationTime = values[9];
    supportTier = static_cast<u8>(values[10]);
    armourSet = static_cast<u8>(values[11]);
    const u8 flags = static_cast<u8>(values[12]);
    const bool r = flags & 1, g = flags & 2, pr = flags & 4, st = flags & 8, ex = flags & 16, og = flags & 128;
    // The security level is refreshed only when one of these six flags differs; freeze and bot are
    // taken over below without it.
    if (r != rconFlag || g != guardFlag || pr != premiumFlag || st != staffFlag || ex != extraRoleFlag ||
        og != oldGold) {
        rconFlag = r;
        guardFlag = g;
        premiumFlag = pr;
        staffFlag = st;
        extraRoleFlag = ex;
        oldGold = og;
        if (playerSecurity().updatePlayerSeclev)
            playerSecurity().updatePlayerSeclev(this);
    }
    freeze = flags & 32;
    bot = flags & 64;

    const u16 blobId = static_cast<u16>(values[0]);
    auto& services = blobServices();
    if (blobId != 0) {
        // The old blob is unlinked before the new one is looked up, so an id not known here yet
        // still ends the old link. A later record can then make the new one.
        if (blob && blobNetId(blob) != blobId && services.setPlayer)
            services.setPlayer(blob, nullptr);
        CBlob* target = blobByNetId(blobId);
        if (target && target != blob && services.setPlayer)
            services.setPlayer(target, this);
    } else if (blob && services.setPlayer) {
        services.setPlayer(blob, nullptr);
    }
    // Comes after the team was taken over, so the lists are updated from the new value.
    if (CPlayerManager* manager = getPlayerManager())
        manager->UpdateTeamLists();
    return true;
}

void CPlayer::WriteCreateData(CBitStream& out)
{
    CNetObject::WriteCreateData(out);
    out.write_u32(getConnectID());
}

bool CPlayer::ReadCreateData(CBitStream& in, bool isNew)
{
    u32 connectId = 0;
    if (!in.saferead_u32(connectId))
        return false;
    // For a player that already exists the id is read only to move the stream past it.
    if (!isNew)
        return true;
    // Value-initialised, so its address is all zero; it exists to carry the connect id, and
    // ownsPeer makes Leave delete it.
    auto* record = new ENetPeer{};
    record->connectID = connectId;
    peer = record;
    ownsPeer = true;
    CPlayerManager* manager = getPlayerManager();
    if (manager)
        manager->AddPlayer(nullptr, this);
    // Cleared before SetConnectID, which sets local again if the connection is this client's own.
    bot = local = false;
    SetConnectID(connectId);
    // Follows SetConnectID because that may replace the username with the login name.
    if (manager)
        manager->forgetRecentlyLeft(username);
    return true;
}
