#include "ai/BotPlayer.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ai/BotPath.h"
#include "app/ApplicationState.h"
#include "app/TextUtils.h"
#include "app/WorldPainter.h"
#include "effects/Controls.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {
std::vector<CBotPlayer*>& bots()
{
    static std::vector<CBotPlayer*> list;
    return list;
}

// Peer records of bots whose player was still being removed by the player
// manager when the bot went: the player keeps its pointer until the manager
// deletes it, so the record is freed later (at the next bot or the world's end).
std::vector<std::unique_ptr<ENetPeer>>& parkedPeers()
{
    static std::vector<std::unique_ptr<ENetPeer>> list;
    return list;
}

bool unlist(CBotPlayer* bot)
{
    auto& list = bots();
    auto it = std::find(list.begin(), list.end(), bot);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

bool playerListed(CPlayerManager* manager, CPlayer* player)
{
    return manager && std::find(manager->players.begin(), manager->players.end(), player) != manager->players.end();
}

void requestSpawn(CPlayer* player)
{
    if (!player)
        return;
    if (CWorldState* world = getWorldState())
        if (world->rules)
            world->rules->OnPlayerRequestSpawn(player);
}
} // namespace

const std::vector<CBotPlayer*>& botPlayers() { return bots(); }

CBotPlayer::CBotPlayer(s32 team, s32 classNum, const std::string& name, bool spawnNow)
{
    parkedPeers().clear();
    botPeer = new ENetPeer{};
    const u32 x = 1 + u32(std::clamp(randomInt(254), 0, 253));
    const u8 host[4] = {192, 0, 2, u8(x)};
    std::memcpy(&botPeer->address.host, host, 4);
    botPeer->address.port = 0;
    for (;;) {
        const u32 id = u32(std::rand());
        if (std::none_of(bots().begin(), bots().end(), [&](CBotPlayer* b) { return b->botPeer->connectID == id; })) {
            botPeer->connectID = id;
            break;
        }
    }
    bots().push_back(this);
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return;
    auto* made = new CPlayer(botPeer);
    made->bot = true;
    if (made->controls)
        made->controls->SetDefaultBindings();
    made->team = u8(team);
    made->classNum = u8(classNum);
    std::string checked = name;
    manager->ValidateCharacterName(checked, made, 20, true);
    made->setUsername(checked);
    made->setCharacterName(checked);
    manager->AddPlayer(nullptr, made);
    player = made;
    setBotRemovalHook(&forgetBotOfPlayer);
    if (spawnNow)
        requestSpawn(player);
}

CBotPlayer::~CBotPlayer()
{
    // The labels and the searches go first (each label's handle detaches).
    labels.clear();
    pathSearch.reset();
    highPathSearch.reset();
    // Unlisted first: the player manager's removal below calls back into
    // forgetBotOfPlayer, which must not find this bot again.
    unlist(this);
    CPlayer* own = player;
    player = nullptr;
    CPlayerManager* manager = getPlayerManager();
    bool peerFree = true;
    if (own && !own->kicked && playerListed(manager, own)) {
        manager->RemovePlayer(own);
        // A stopping world keeps its players until it deletes them.
        peerFree = !playerListed(manager, own);
    } else if (own && playerListed(manager, own)) {
        peerFree = false;
    }
    if (!own)
        peerFree = false; // the removal came from the player manager, which still holds the player
    if (peerFree)
        delete botPeer;
    else
        parkedPeers().emplace_back(botPeer);
    botPeer = nullptr;
}

void CBotPlayer::Reset()
{
    labelIndex = 0;
    pathIndex = 0;
    pathSearch.reset();
    highPathSearch.reset();
    target.reset();
    shotTraces.clear();
    spawnRequested = false;
}

void CBotPlayer::Render()
{
    CApplicationState* app = getApplicationState();
    if (!app || app->g_debug == 0)
        return;
    CBotPath::debugDraw(path, pathIndex, SColor(0xffc8ff00));
    CBotPath::debugDraw(highPath, 0, SColor(0xff649b00));
    for (const ShotTrace& trace : shotTraces)
        CBotPath::debugDraw(trace.trajectory, 0, SColor(0xffff6464));
    CWorldPainter* draw = getWorldPainter();
    if (!draw || labels.empty())
        return;
    // The labels' panel: a row of 8 pixels each, the highlighted one bright.
    const s32 rows = s32(labels.size());
    draw->fillRect(85, 10, 185, 10 + 8 * rows, SColor(0x7f2f1678));
    for (s32 i = 0; i < rows; ++i)
        draw->text(core::stringw(labels[size_t(i)]->text.c_str()), 85, 10 + 8 * i, 185, 18 + 8 * i,
                   SColor(i == labelIndex ? 0xffffffff : 0x9bffffff), true, true, "gui", 0);
}

void CBotPlayer::Update()
{
    if (spawnRequested)
        return;
    spawnRequested = true;
    requestSpawn(player);
}

void forgetBotOfPlayer(CPlayer* player)
{
    auto& list = bots();
    auto it = std::find_if(list.begin(), list.end(), [&](CBotPlayer* b) { return b->player == player; });
    if (it == list.end())
        return;
    CBotPlayer* bot = *it;
    list.erase(it);
    bot->player = nullptr;
    bot->Destroy();
}

namespace {
CBotPlayer* addBotWith(const std::string& name, s32 team, s32 classNum)
{
    if (!getPlayerManager())
        return nullptr;
    auto* bot = new CBotPlayer(team, classNum, name, false);
    if (!bot->player) {
        bot->Destroy();
        return nullptr;
    }
    return bot;
}
} // namespace

CBotPlayer* AddBot(const std::string& name) { return addBotWith(name, 255, 0); }

CBotPlayer* AddBot(const std::string& name, u8 team, u8 classNum) { return addBotWith(name, team, classNum); }

void DeleteAllBots()
{
    while (!bots().empty()) {
        CBotPlayer* bot = bots().front();
        bot->Destroy();
    }
}

void ClearBots()
{
    // The world deleted its players: the bots keep no player to remove.
    while (!bots().empty()) {
        CBotPlayer* bot = bots().front();
        bot->player = nullptr;
        bot->Destroy();
    }
    parkedPeers().clear();
}
