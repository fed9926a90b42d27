// Blob config loading and component creation.
#include <algorithm>
#include <fstream>
#include <string>
#include <unordered_set>

#include <ITexture.h>

#include "app/ApplicationState.h"
#include "app/Profiler.h"
#include "app/TaskScheduler.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "blob/BlobPreload.h"
#include "blob/BlobScreenPosition.h"
#include "components/Animation.h"
#include "components/Sprite.h"
#include "components/SpriteQuad.h"
#include "components/BlobComponent.h"
#include "components/ComponentRegistry.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/ConfigFile.h"
#include "data/ContentCache.h"
#include "data/DataFolderPath.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "app/ProcessRole.h"
#include "rules/PlayerNames.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

void enterBlobName(CBlob* blob);

namespace {
// Reads a hash and answers the text the table holds for it ("" when unknown).
std::string readHashedName(CBitStream& stream)
{
    return getHashedStringTable().lookup(stream.read_u32());
}

// The configs found not to fit their own streams: their blobs are refused
// without reading them again.
std::unordered_set<std::string>& refusedConfigs()
{
    static std::unordered_set<std::string> names;
    return names;
}

u64 bitsLeft(const CBitStream& stream)
{
    const u64 total = u64(stream.Length()) * 8;
    return total > stream.getBitIndex() ? total - stream.getBitIndex() : 0;
}
} // namespace

void CBlob::RefuseConfig(const std::string& why)
{
    if (configMisfit.empty())
        configMisfit = why;
}

bool PreloadCachedConfig(s32 index)
{
    CContentCache* cache = getContentCache();
    if (!cache || !cache->GetConfigStream(index))
        return false;
    auto* blob = dynamic_cast<CBlob*>(CreateActor("generic", kThrowAwayConfigName, index));
    if (!blob)
        return false;
    const bool loaded = blob->LoadConfig();
    delete blob;
    return loaded;
}

bool CBlob::LoadConfig()
{
    if (configLoaded)
        return false;
    configLoaded = true;
    CProfileScope scope("<cfg:load>");
    CContentCache* cache = getContentCache();
    CBitStream* stream = nullptr;
    CBitStream fresh;
    if (cacheIndex >= 0) {
        stream = cache ? cache->GetConfigStream(cacheIndex) : nullptr;
    } else {
        std::string path = configName;
        if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos) {
            auto known = blobConfigNames().find(path);
            if (known != blobConfigNames().end())
                path = known->second;
        }
        configName = path;
        // Whoever names it (a script, a saved world, the respawn queue, a
        // rules config), a blob config lies inside the data and mods folders.
        if (blobConfigsConfined() && !staysInDataOrModsFolder(path)) {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "Refused blob config '%s': outside the data and mods folders",
                                sanitizeForConsole(path));
            invalid = true;
            return false;
        }
        stream = cache ? cache->FindConfigStream(path) : nullptr;
        if (stream) {
            stream->ResetBitIndex();
            cacheIndex = cache->FindConfigIndex(path);
        } else {
            ConfigFile config;
            config.delimiter = "=";
            config.commentMarker = "#";
            config.endMarker = "EndConfigFile";
            // A script may ask for a blob of a missing config every tick:
            // the lines of a missing one are a few a second.
            const std::string loading = "Loading blob config from " + std::string(path.c_str()) + "...";
            if (std::ifstream(path).is_open()) {
                if (CConsole* console = getConsole())
                    console->printDefault(loading);
            } else if (CConsole* console = getConsole()) {
                printNamedLineASecond("loading a missing blob config", path, console->defaultColour, loading);
            }
            if (config.ReadFile(path)) {
                config.ExtractToBitStream(fresh, &getHashedStringTable());
                if (cache) {
                    cacheIndex = cache->AddConfigStream(path, fresh);
                    stream = cache->GetConfigStream(cacheIndex);
                } else {
                    stream = &fresh;
                }
                // The first blob of a config goes on like every later one, so
                // that it too has its name hash, sync id and scripts.
            }
        }
    }
    if (!stream) {
        printNamedLineASecond("blob config not found", configName, ConsoleColour::ERROR,
                              "ERROR: Blob config not found... " + std::string(configName.c_str()));
        invalid = true;
        return false;
    }
    // The throw-away blob of a received config stream has no path of its own:
    // it is neither remembered as refused nor as the config of its name.
    const bool throwAway = configName == kThrowAwayConfigName;
    if (!throwAway && refusedConfigs().count(configName) != 0) {
        invalid = true;
        return false;
    }
    getHashedStringTable().add(NameHash(configName), configName);
    bool fits = false;
    {
        CProfileScope unserialize("<cfg:unserialize>");
        fits = CreateComponents(*stream);
    }
    if (!fits) {
        if (throwAway) {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "Refused config stream %i: it does not fit its own data (%s)",
                                int(cacheIndex), configMisfit.c_str());
        } else {
            refusedConfigs().insert(configName);
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "Refused blob config %s: it does not fit its own data (%s)",
                                configName.c_str(), configMisfit.c_str());
        }
        DeleteComponents();
        invalid = true;
        return false;
    }
    if (throwAway || preloadOnly)
        return true;
    properties.Register(netId);
    if (processHostsServer()) {
        CProfileScope init("<scriptinit>");
        InitAllScripts();
    }
    return true;
}

bool CBlob::CreateComponents(CBitStream& stream)
{
    stream.ResetBitIndex();
    {
        CProfileScope scope("<componentfactory>");
        using Cat = ComponentRegistry::Category;
        const Cat order[] = {Cat::Sprite, Cat::Shape, Cat::Movement, Cat::Brain, Cat::Attachment, Cat::Inventory};
        for (Cat category : order) {
            const std::string factoryName = readHashedName(stream);
            if (factoryName.empty())
                continue;
            ComponentRegistry::ComponentFactory factory =
                getComponentRegistry().findComponentFactory(category, factoryName);
            // A kind this engine lacks would leave its settings unread and
            // every later field read from the wrong place: the config is refused.
            if (!factory) {
                RefuseConfig("it names the component kind \"" + factoryName + "\", which this engine lacks");
                return false;
            }
            factory(stream, this);
            if (configRefused())
                return false;
        }
    }
    blobName = readHashedName(stream);
    u16 scriptCount = 0;
    if (!stream.saferead_u16(scriptCount)) {
        CBitStream::ReportBadRead();
        scriptCount = 0;
    }
    // Each script is a name hash of 32 bits. A config whose last list ends
    // at the stream's end (no end marker) leaves its trailing fields unread
    // and may read a count from a list's last value: only the names the rest
    // of the stream holds are read, with no report for each missing one.
    scriptCount = u16(std::min<u64>(scriptCount, bitsLeft(stream) / 32));
    if (!blobName.empty())
        enterBlobName(this);
    std::vector<std::string> added;
    for (u32 i = 0; i < scriptCount; ++i) {
        const std::string scriptName = readHashedName(stream);
        if (!scriptName.empty()) {
            scriptNames.push_back(scriptName);
            added.push_back(scriptName);
        }
    }
    health = lastHealth = initialHealth = stream.read_f32();
    inventoryName = readHashedName(stream);
    inventoryIconName = readHashedName(stream);
    // The icon's texture: its own by name, or the sprite's for "-" (or any
    // name of three characters or fewer). None loads without a video driver.
    irr::video::ITexture* iconTexture = nullptr;
    if ((inventoryIconName != "-" && inventoryIconName.size() > 3) || !sprite) {
        const SpriteQuadHost* host = spriteQuadHost();
        if (host && host->loadTexture && !inventoryIconName.empty())
            iconTexture = host->loadTexture(inventoryIconName.c_str());
    } else {
        iconTexture = sprite->quad.texture;
        inventoryIconName = iconTexture ? std::string(iconTexture->getName().getPath().c_str()) : sprite->getFilename();
    }
    inventoryIconFrame = stream.read_u8();
    if (inventoryIconFrame == 0 && sprite)
        if (Animation* animation = sprite->getAnimation("default"); animation && animation->getFramesCount() > 0)
            inventoryIconFrame = animation->frames[0];
    const u8 frameWidth = stream.read_u8();
    const u8 frameHeight = stream.read_u8();
    // A size of 0 in either takes the sprite's frame size.
    inventoryFrameDimension = (frameWidth != 0 && frameHeight != 0) || !sprite
                                  ? Vec2f(frameWidth, frameHeight)
                                  : Vec2f(f32(sprite->getFrameWidth()), f32(sprite->getFrameHeight()));
    inventorySlotWidth = stream.read_u8();
    inventorySlotHeight = stream.read_u8();
    inventoryMaxStacks = stream.read_u8();
    inventoryButtonPos = Vec2f(0, 0);
    // The icon's text token "$name$" (no icon texture without a video driver,
    // so no token either).
    if (iconTexture && blobScreenServices().addIconToken)
        blobScreenServices().addIconToken("$" + blobName + "$", iconTexture->getName().getPath().c_str(),
                                          inventoryIconFrame, inventoryFrameDimension);
    const bool throwAway = configName == kThrowAwayConfigName;
    if (!throwAway)
        for (const std::string& scriptName : added)
            AddScript(scriptName);
    if (!throwAway && blobConfigNames().find(blobName) == blobConfigNames().end())
        blobConfigNames().emplace(blobName, configName);
    CApplicationState* app = getApplicationState();
    if (worldHasMap() && app && app->g_debug > 0) {
        CConsole* console = getConsole();
        CScriptManager* manager = getScriptManager();
        CTaskScheduler* scheduler = getTaskScheduler();
        if (console && manager && manager->currentRunningFile())
            console->printfDefault("Created blob %s [%i] from %s", blobName.c_str(), int(netId),
                                   manager->currentRunningFile()->key.c_str());
        else if (console)
            console->printfDefault("Created blob %s [%i] tick:%i", blobName.c_str(), int(netId),
                                   int(scheduler ? scheduler->tickCount : 0));
    }
    return true;
}

void CBlob::InitAllScripts()
{
    CScriptHolder::InitScripts();
    for (CBlobComponent* component : components) {
        if (hasBrokenScripts())
            break;
        component->InitScripts();
    }
    scriptsInitialised = initialised;
    if (initialised && !hasBrokenScripts()) {
        CWorldState* world = getWorldState();
        if (world && world->rules)
            world->rules->OnBlobCreated(this);
    }
}
