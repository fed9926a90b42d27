/*
 * Fills the table through which the rules reach blobs with operations that forward to the blob,
 * actor and map code. makeServices builds the table and blobServices keeps the single copy,
 * created on first use. resetBlobServices assigns over that copy, so references already handed out
 * stay valid and see the restored entries. The two net id helpers at the end add null, zero and
 * empty-entry checks in front of their entries.
 */
#include "rules/BlobServices.h"

#include <algorithm>

#include "rules/WorldState.h"
#include "blob/Actor.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "console/Console.h"
#include "rules/Player.h"
#include "rules/Rules.h"

namespace {
CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

void setPlayer(CBlob* blob, CPlayer* player)
{
    if (blob)
        blob->SetPlayer(player);
}

void releasePlayer(CPlayer* player, bool killControlled)
{
    if (!player)
        return;
    // The player's own pointer to its blob leaves the blob's reference list,
    // so that the blob never writes through it once the player is gone.
    if (player->blob) {
        static_cast<CEntity*>(player->blob)->RemoveReference(reinterpret_cast<CEntity**>(&player->blob));
        player->blob = nullptr;
    }
    // Iterating over a copy keeps the loop's iterators valid if a call below changes blobList.
    const std::vector<CBlob*> blobs = CBlob::blobList;
    for (CBlob* blob : blobs) {
        if (blob->controllerPlayer == player) {
            blob->UnlinkPlayer();
            if (killControlled && !blob->isDead())
                blob->SetDead(true, 30);
        }
        if (blob->damageOwnerPlayer == player)
            CActor::ReleasePlayerRef(&blob->damageOwnerPlayer);
        if (blob->playerOfRecentDamage == player)
            CActor::ReleasePlayerRef(&blob->playerOfRecentDamage);
        // Runs backwards so that an erase does not shift entries still to be visited. The test
        // comes before the decrement, so the unsigned index stops properly: a size of 3 visits 2,
        // 1, 0.
        for (size_t i = blob->damagePlayers.size(); i-- > 0;)
            if (blob->damagePlayers[i] == player) {
                blob->damagePlayers.erase(blob->damagePlayers.begin() + std::ptrdiff_t(i));
                // The three damage lists run in parallel by index, so the same position leaves
                // each; the size checks cover a list that is shorter.
                if (i < blob->damageTimes.size())
                    blob->damageTimes.erase(blob->damageTimes.begin() + std::ptrdiff_t(i));
                if (i < blob->damageAmounts.size())
                    blob->damageAmounts.erase(blob->damageAmounts.begin() + std::ptrdiff_t(i));
            }
    }
}

CBlob* spawnActor(const ActorSpawnRequest& request)
{
    CActor* actor = CreateActor(request.actorName, request.configFile.c_str(), -1);
    // The cast gives null both when no actor was made and when the actor is not a blob. Both end
    // in the message, and deleting a null actor does nothing.
    auto* blob = dynamic_cast<CBlob*>(actor);
    if (!blob) {
        if (CConsole* console = getConsole())
            console->printfDefault("Incorrect actor name on respawn: %s", request.actorName.c_str());
        delete actor;
        return nullptr;
    }
    // Team and position are set before LoadConfig runs. The default team of -1 becomes 255 in the
    // cast to u8.
    blob->setTeamNum(static_cast<u8>(request.blobTeam));
    blob->position = request.position;
    blob->LoadConfig();
    if (blob->invalid) {
        // A config that is missing or refused makes no blob to play: the
        // player is left without one.
        blob->ClearScripts();
        blob->Kill();
        blob->Remove();
        return nullptr;
    }
    if (CPlayer* player = request.player) {
        // Set before AssignPlayer, so the new team and class are in place when the link is made.
        player->team = request.playerTeam;
        player->classNum = request.playerClass;
        // The respawned player's old blob lets go first (without hooks), so
        // that no blob keeps a player who plays through another.
        if (player->blob && player->blob != blob)
            player->blob->AssignPlayer(nullptr);
        blob->AssignPlayer(player);
    }
    return blob;
}

Vec2f mapTopMiddle()
{
    CMap* map = worldMap();
    const Vec2f size = mapSizeInPixels(map);
    const f32 tile = mapTileSize(map);
    // Without a usable tile size the division below has no meaning, so the map's origin is
    // returned.
    if (tile <= 0)
        return Vec2f(0, 0);
    const f32 tilesWide = size.X / tile;
    // Halves in whole tiles, so the result falls on a tile edge: 1608 pixels with tiles of 8 are
    // 201 tiles, half of that is 100, giving x = 800.
    return Vec2f(static_cast<f32>(static_cast<s32>(f32(static_cast<u32>(tilesWide) / 2) * tile)), 0);
}

BlobServices makeServices()
{
    BlobServices s;
    s.netId = [](CBlob* blob) { return blob->netId; };
    s.byNetId = [](u16 id) { return CBlob::getLiveBlobByNetworkID(id); };
    s.setPlayer = setPlayer;
    s.isDead = [](CBlob* blob) { return blob->isDead(); };
    s.setDead = [](CBlob* blob) { blob->SetDead(true, 30); };
    s.runDieHooksOnce = [](CBlob* blob) {
        if (blob->dieHooksRun)
            return false;
        // Set before the hooks run, so that a hook which comes back here gets false instead of
        // running them again.
        blob->dieHooksRun = true;
        blob->onDie();
        return true;
    };
    s.playerOfRecentDamage = [](CBlob* blob) { return blob->playerOfRecentDamage; };
    s.recentDamageData = [](CBlob* blob) { return static_cast<u8>(blob->lastHitData); };
    s.releasePlayer = releasePlayer;
    s.spawnActor = spawnActor;
    s.mapTopMiddle = mapTopMiddle;
    s.respawnPointOf = [](CBlob* blob) { return blob->respawnPoint; };
    return s;
}
} // namespace

BlobServices& blobServices()
{
    static BlobServices services = makeServices();
    return services;
}

void resetBlobServices() { blobServices() = makeServices(); }

u16 blobNetId(CBlob* blob)
{
    // Returns 0 for no blob, the same id that blobByNetId answers with null without a lookup.
    if (!blob || !blobServices().netId)
        return 0;
    return blobServices().netId(blob);
}

CBlob* blobByNetId(u16 id)
{
    if (id == 0 || !blobServices().byNetId)
        return nullptr;
    return blobServices().byNetId(id);
}
