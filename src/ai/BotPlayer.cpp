#include "ai/BotPlayer.h"

#include <enet/enet.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/WorldTask.h"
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

CBotPlayer* AddBot(const std::string& name)
{
    auto* bot = new CBotPlayer(name);
    if (!bot->player) {
        delete bot;
        return nullptr;
    }
    if (CWorldTask* world = getWorldTask())
        if (world->rules)
            world->rules->OnPlayerRequestSpawn(bot->player);
    return bot;
}

void ClearBots() { bots().clear(); }
