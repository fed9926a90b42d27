// The "generic" blob factory, server-side creation, look-ups and removal.
#include <angelscript.h>

#include "app/GameSettings.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "components/BlobComponent.h"
#include "components/ComponentRegistry.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "app/ProcessRole.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
struct BlobIndexes
{
    tsl::robin_map<std::string, std::string> configNames;
    tsl::robin_map<std::string, std::vector<CBlob*>> byName;
};

BlobIndexes& indexes()
{
    static BlobIndexes made;
    return made;
}

const bool g_factoryRegistered = (RegisterBlobFactory(), true);
} // namespace

void RegisterBlobFactory()
{
    getComponentRegistry().addActorFactory("generic", &CBlob::Factory);
    (void)indexes();
}

tsl::robin_map<std::string, std::string>& blobConfigNames() { return indexes().configNames; }

void CBlob::UnlistAllWhere(bool (*going)(const CEntity*))
{
    auto sweep = [going](auto& list) {
        std::erase_if(list, [going](const auto* object) { return going(static_cast<const CEntity*>(object)); });
    };
    sweep(blobList);
    for (auto it = indexes().byName.begin(); it != indexes().byName.end(); ++it)
        sweep(it.value());
    sweep(CActor::actorList);
}

std::vector<CBlob*>* blobsNamed(const std::string& name)
{
    auto it = indexes().byName.find(name);
    return it == indexes().byName.end() ? nullptr : &it.value();
}

void enterBlobName(CBlob* blob)
{
    indexes().byName[blob->blobName].push_back(blob);
}

CNetObject* CBlob::Factory(const char* configName)
{
    (void)g_factoryRegistered;
    auto* blob = new CBlob(configName);
    blob->Reset();
    blob->setFactoryName("generic");
    blob->cacheIndex = -1;
    blobList.push_back(blob);
    blob->configName = configName ? configName : "";
    blob->mapEdgeFlags = MapEdge::up | MapEdge::left | MapEdge::right;
    blob->checkInventoryAccessibleCarefully = false;
    blob->runStateFlags = 0;
    return blob;
}

CBlob* server_CreateBlob(const std::string& name, bool init)
{
    if (!processHostsServer()) {
        // A server's script that makes blobs without asking where it runs
        // tries this every tick on each client: one line every few seconds.
        CScriptManager* manager = getScriptManager();
        AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext();
        std::string line = "Cannot create blob '" + clippedForLine(name) + "' on client";
        if (context && context->GetFunction()) {
            const char* declaration = context->GetFunction()->GetDeclaration(true, false, false);
            line += std::string(": ") + (declaration ? declaration : "") + " in " +
                    (manager ? manager->currentScriptName : std::string());
        }
        printRefusalLine("blob on client", ConsoleColour::WARNING, line);
        return nullptr;
    }
    // A blob needs a net id: with every id in use the creation fails, said
    // once until an id is free again.
    static bool limitReported = false;
    if (CNetObject::assignsIds() && !CNetObject::hasFreeNetworkID()) {
        if (!limitReported)
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "Cannot create blob %s: all %u net ids are in use", clippedForLine(name).c_str(),
                                unsigned(CNetObject::kMaxNetId));
        limitReported = true;
        return nullptr;
    }
    limitReported = false;
    CActor* actor = CreateActor("generic", name.c_str(), -1);
    auto* blob = dynamic_cast<CBlob*>(actor);
    if (!blob)
        return nullptr;
    if (init)
        blob->LoadConfig();
    if (blob->teamNum != 255)
        blob->setTeamNum(255);
    return blob;
}

CBlob* server_CreateBlob(const std::string& name, s32 team, Vec2f position)
{
    CBlob* blob = server_CreateBlob(name, false);
    if (!blob)
        return nullptr;
    blob->position = position;
    if (team != blob->teamNum && processHostsServer())
        blob->setTeamNum(static_cast<u8>(team));
    blob->LoadConfig();
    return blob;
}

CBlob* CBlob::getByNetworkID(u16 id)
{
    if (id == 0)
        return nullptr;
    CNetObject* object = CNetObject::getByNetworkID(id);
    return dynamic_cast<CBlob*>(object);
}

CBlob* CBlob::getLiveBlobByNetworkID(u16 id)
{
    CBlob* blob = getByNetworkID(id);
    if (!blob || blob->netClass != kClassBlob || !blob->isAlive())
        return nullptr;
    return blob;
}

CBlob* getBlobByName(const std::string& name)
{
    std::vector<CBlob*>* list = blobsNamed(name);
    if (!list || list->empty())
        return nullptr;
    CBlob* first = list->front();
    return first->isAlive() ? first : nullptr;
}

void CBlob::SetNetworkID(u16 id)
{
    CActor::SetNetworkID(id);
    // The store leaves the id it had: a saved world's blob made under one id
    // and given its saved one would otherwise stay registered under both,
    // and the first would name it after it is gone.
    properties.MoveToSyncId(id);
}

bool CBlob::Remove()
{
    Stir();
    // A removed blob stays on no point: the pairs are undone while it is
    // still live, so the partners' hooks hear of it.
    if (isAlive() && !isDetached()) {
        DetachAll();
        DetachFromAll();
    }
    for (CBlobComponent* component : components)
        component->ClearScripts();
    ClearScripts();
    ForgetTouches(true);
    return CActor::Remove();
}

void CBlob::server_SetTimeToDie(f32 seconds)
{
    CGameSettings* module = getGameSettings();
    const s32 rate = module ? module->gameTicksPerSecond : 30;
    ticksToDie = static_cast<s32>(seconds * static_cast<f32>(rate));
    Stir();
}

f32 CBlob::getTimeToDie() const
{
    CGameSettings* module = getGameSettings();
    const s32 rate = module ? module->gameTicksPerSecond : 30;
    return static_cast<f32>(ticksToDie) / static_cast<f32>(rate);
}
