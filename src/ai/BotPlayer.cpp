#include "ai/BotPlayer.h"

#include <enet/enet.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "rules/WorldState.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"

namespace {
struct BotRecord
{
    std::unique_ptr<CBotPlayer> bot;
    ENetPeer peer{};
};

std::vector<std::unique_ptr<BotRecord>>& bots()
{
    static std::vector<std::unique_ptr<BotRecord>> list;
    return list;
}

// The player manager removes a bot's player: its bot object goes with it.
void forgetBotOf(CPlayer* player)
{
    auto& list = bots();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r->bot->player == player; });
    if (it == list.end())
        return;
    (*it)->bot->player = nullptr;
    list.erase(it);
}
} // namespace

CBotPlayer::CBotPlayer(const std::string& name)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return;
    auto record = std::make_unique<BotRecord>();
    // A made-up address: the player neither owns nor frees the record.
    record->peer.address.host = 0x7F000000u | static_cast<u32>(bots().size() + 1);
    record->peer.address.port = 1;
    record->peer.connectID = 0xB0000000u | static_cast<u32>(bots().size() + 1);
    player = new CPlayer(&record->peer);
    player->bot = true;
    std::string checked = name;
    manager->ValidateCharacterName(checked, player, 20, true);
    player->setUsername(checked);
    player->setCharacterName(checked);
    manager->AddPlayer(nullptr, player);
    record->bot.reset(this);
    bots().push_back(std::move(record));
    setBotRemovalHook(forgetBotOf);
}

CBotPlayer::~CBotPlayer() = default;

namespace {
// A bot whose team and class are set (when given) before it asks to spawn.
CBotPlayer* addBotWith(const std::string& name, const u8* team, u8 classNum)
{
    auto* bot = new CBotPlayer(name);
    if (!bot->player) {
        delete bot;
        return nullptr;
    }
    if (team) {
        bot->player->team = *team;
        bot->player->classNum = classNum;
    }
    if (CWorldState* world = getWorldState())
        if (world->rules)
            world->rules->OnPlayerRequestSpawn(bot->player);
    return bot;
}
} // namespace

CBotPlayer* AddBot(const std::string& name) { return addBotWith(name, nullptr, 0); }

CBotPlayer* AddBot(const std::string& name, u8 team, u8 classNum) { return addBotWith(name, &team, classNum); }

void ClearBots() { bots().clear(); }
