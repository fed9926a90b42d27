/*
 * Builds and runs a blob's sprite: the main quad, the layers on top of it and the scripts hooked
 * into it. The constructor reads a config stream in a fixed order, loads the texture and then adds
 * the scripts. An update runs housekeeping and tick hooks, updates the sprite and its layers, and
 * last turns the blob's position, angle and facing into the matrix that the quads share. Change
 * flags limit that copying to what moved. Layers stand both in a vector, which carries the
 * sprite's reference, and in a table keyed by name hash, so the two must be changed together.
 */
#include "components/Sprite.h"

#include <ITexture.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "app/Profiler.h"
#include "app/ScriptOrigin.h"
#include "app/Spline.h"
#include "app/WorldPainter.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "components/Animation.h"
#include "components/ComponentRegistry.h"
#include "components/ComponentScriptRefs.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "components/SpriteConfigStream.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "data/NameHash.h"
#include "data/ScriptWriteFolder.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"

namespace {
constexpr const char* kListStart = "*start*";
constexpr const char* kListEnd = "*end*";
constexpr const char* kLightLayer = "_light";

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// "_stx_a" passes and "a_stx_" does not.
bool isScriptTexture(const std::string& name) { return name.rfind("_stx_", 0) == 0; }

// Written as a negated "close enough" so that NaN counts as different: a comparison with NaN is
// false, and the negation makes it true.
bool differs(f32 a, f32 b) { return !(std::fabs(a - b) <= 1e-6f); }

// The next name of a list in the config, or "*end*" once the stream is spent
// (a list without its "*end*" would otherwise read empty names for ever).
std::string nextListName(CBitStream& config)
{
    if (spriteConfigExhausted(config)) {
        if (CConsole* console = getConsole())
            console->print("Sprite config ends inside a list without its *end*", ConsoleColour::WARNING);
        return kListEnd;
    }
    return readSpriteConfigName(config);
}
} // namespace

// The caller receives a new object, which has already entered itself as the owner's sprite.
CBlobComponent* CreateSprite(CBitStream& config, CBlob* owner) { return new CSprite(config, owner); }

CSprite::CSprite(CBitStream& config, CBlob* owner) : CBlobComponent(owner)
{
    className = "CSprite";
    // The parameter hides the member of the same name, hence the this->: the member is set to the
    // sprite itself, not to the blob.
    this->owner = this;
    const u16 scriptCount = config.read_u16();
    // The count comes from the stream, so the loop also stops once the stream is spent. A count of
    // 500 with data for two names does not run 500 times.
    for (u32 i = 0; i < scriptCount && !spriteConfigExhausted(config); ++i) {
        const std::string scriptName = readSpriteConfigName(config);
        if (!scriptName.empty())
            scriptNames.push_back(scriptName);
    }
    consts.filename = readSpriteConfigName(config);
    // Without active video the name stays as the config gives it, since no texture file has to be
    // found.
    if (spriteVideoActive())
        consts.filename = CFileMatcher().search(consts.filename);
    consts.frameWidth = config.read_s32();
    consts.frameHeight = config.read_s32();
    // Read here to keep the stream's order, but applied only after the sprite has been loaded
    // below.
    Vec2f configuredOffset;
    configuredOffset.X = config.read_f32();
    configuredOffset.Y = config.read_f32();
    readGibs(config);
    readAnimations(config);
    vars.sound_emit_volume = 1.0f;
    vars.sound_emit_pitch = 1.0f;
    consts.accurateLighting = false;
    zSet = false;
    savedVisibility = true;
    ResetWorldTransform();
    reloadOnPlayerChange = true;
    // Qualified so that this class's version runs. The scripts are added further down, so their
    // names from the config are not yet attached when this load calls Reload.
    CSprite::ReloadSprite(consts.filename, consts.frameWidth, consts.frameHeight, blobTeam(), 0);
    SetOffset(configuredOffset);
    // A blob configured as "_dummy" gets the picture but none of the listed scripts.
    if (owner && owner->configName != "_dummy")
        for (const std::string& scriptName : scriptNames)
            AddScript(scriptName);
    force_onrender = false;
    if (owner)
        owner->sprite = this;
}

CSprite::~CSprite()
{
    // The blob may already point at another sprite, so its pointer is cleared only if it still
    // names this one.
    if (blob && blob->sprite == this)
        blob->sprite = nullptr;
    // The table holds plain pointers without a reference, so it is emptied before the releases
    // that may destroy the layers.
    layerTable.clear();
    for (CSpriteLayer* layer : layers)
        layer->Release();
    layers.clear();
}

// A handle to the sprite, as a sprite or as a layer, counts on its blob.
void CSprite::AddRef() { componentAddRef(this); }
void CSprite::Release() { componentRelease(this); }

// Drops the layers while the sprite object itself lives on, perhaps still held by script handles.
// Both containers end up empty, so the destructor later finds nothing to release twice.
void CSprite::Retire()
{
    CBlobComponent::Retire();
    layerTable.clear();
    for (CSpriteLayer* layer : layers)
        layer->Release();
    layers.clear();
}

void CSprite::readGibs(CBitStream& config)
{
    // A list that does not open with "*start*" is taken as absent. The name read for this test is
    // consumed either way.
    if (nextListName(config) != kListStart)
        return;
    for (std::string gibName = nextListName(config); gibName != kListEnd; gibName = nextListName(config)) {
        GibRecord record;
        record.Read(config, gibName);
        gibs.push_back(std::move(record));
    }
}

void CSprite::readAnimations(CBitStream& config)
{
    if (nextListName(config) != kListStart)
        return;
    bool first = true;
    for (;;) {
        // This loop reads raw hashes instead of names, so it tests for the end itself and calls
        // nextListName only for its warning.
        if (spriteConfigExhausted(config)) {
            nextListName(config);
            break;
        }
        // The hash is kept beside the name because insertAnimation files the animation under it;
        // the name serves to recognise the end mark.
        const u32 hash = config.read_u32();
        const std::string animationName = getHashedStringTable().lookup(hash);
        if (animationName == kListEnd)
            break;
        Animation* animation = new Animation();
        animation->name = animationName;
        animation->time = config.read_u16();
        animation->loop = config.read_u8() != 0;
        const u16 count = config.read_u16();
        for (u32 i = 0; i < count && !spriteConfigExhausted(config); ++i)
            animation->frames.push_back(config.read_u16());
        // The first animation in the config becomes the current one, so the list's order decides
        // what a new sprite shows.
        if (first)
            setCurrentAnimation(animation);
        first = false;
        insertAnimation(hash, animation);
    }
}

int CSprite::blobTeam() const { return blob ? blob->teamNum : 0; }
int CSprite::blobSkin() const { return blob ? blob->skinNum : 0; }

// ---------------------------------------------------------------------------
// Hooks

void CSprite::runHookOnEveryScript(int slot)
{
    // The list is copied before the first hook runs, so a hook that adds or removes scripts does
    // not disturb this loop.
    const std::vector<CScriptFile*> files = getScripts();
    for (CScriptFile* file : files)
        if (file)
            CallHook(file, file->hook(static_cast<ScriptHook::Slot>(slot)));
}

void CSprite::InitScript(CScriptFile* file)
{
    owner = this;
    // A file with no module, or one that is inactive, gets no onInit call from here.
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Sprite_onInit));
}

void CSprite::Render()
{
    if (!tickScripts || !blob)
        return;
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        if (!data || !data->script)
            continue;
        // The frequency is set to 1 just for the question, so a script that ticks every 30 is
        // asked as if it ticked every 1. It is restored before the hook runs, so the script sees
        // its own value.
        const s32 frequency = data->tickFrequency;
        data->tickFrequency = 1;
        const bool runs = blob->shouldTickScript(data);
        data->tickFrequency = frequency;
        if (runs)
            CallHook(data->script, data->script->hook(ScriptHook::Sprite_onRender));
    }
}

void CSprite::Reload() { runHookOnEveryScript(ScriptHook::Sprite_onReload); }

// Takes one of two ways when team or skin changes: sprites loaded from files are reloaded in the
// new colours, while after SetTexture the scripts are told and must recolour the picture
// themselves.
void CSprite::PlayerInfoChanged()
{
    if (reloadOnPlayerChange)
        ReloadSprites(blobTeam(), blobSkin());
    else
        runHookOnEveryScript(ScriptHook::Sprite_onPlayerInfoChanged);
}

void CSprite::WriteCreateData(CBitStream& out)
{
    std::vector<CScriptFile*> files = getScripts();
    // Scripts still waiting to be added are included, so their creation data is sent as well.
    files.insert(files.end(), pendingAdd.begin(), pendingAdd.end());
    const size_t count = files.size() % 256;
    for (size_t i = 0; i < count; ++i)
        if (files[i] && files[i]->hook(ScriptHook::Sprite_onSendCreateData)) {
            // The stream is lent for one hook call and the loan ends with this block, before the
            // next script gets its own.
            LentBitStream lent(out);
            CallHookArgs(files[i], files[i]->hook(ScriptHook::Sprite_onSendCreateData), 1,
                         static_cast<void*>(lent.handle()));
        }
}

bool CSprite::ReadCreateData(CBitStream& in, bool)
{
    const std::vector<CScriptFile*> files = getScripts();
    // Scripts read from one shared stream in turn, so the first failure ends the reading: what
    // follows can no longer be matched to its script.
    for (CScriptFile* file : files)
        if (file && !RunReceiveCreateData(in, file, file->hook(ScriptHook::Sprite_onReceiveCreateData)))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Reloading

bool CSprite::ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight, int teamColor,
                           int skinColor)
{
    // This form leaves consts alone, so colours or sizes passed here do not become the settings
    // for later reloads. The onReload hooks run before the new texture is loaded.
    reloadOnPlayerChange = true;
    Reload();
    return CSpriteLayer::ReloadSprite(filename, frameWidth, frameHeight, teamColor, skinColor);
}

bool CSprite::ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight)
{
    reloadOnPlayerChange = true;
    // The new settings are stored ahead of Reload, so the hooks already see them although the
    // texture loads afterwards.
    consts.filename = filename;
    consts.frameWidth = frameWidth;
    consts.frameHeight = frameHeight;
    Reload();
    return CSpriteLayer::ReloadSprite(filename, frameWidth, frameHeight, blobTeam(), blobSkin());
}

bool CSprite::ReloadSprite(const std::string& filename)
{
    reloadOnPlayerChange = true;
    consts.filename = filename;
    Reload();
    return CSpriteLayer::ReloadSprite(filename, getFrameWidth(), getFrameHeight(), blobTeam(), blobSkin());
}

bool CSprite::SetTexture(const std::string& texture, s32 frameWidth, s32 frameHeight)
{
    // Set even when the texture fails to load, so from here on a team change calls the scripts'
    // hook instead of reloading a file.
    reloadOnPlayerChange = false;
    const bool loaded = CSpriteLayer::SetTexture(texture, frameWidth, frameHeight);
    // The consts change only on success, so a failed call keeps the last settings. Here the hooks
    // run after the load, unlike in ReloadSprite.
    if (loaded) {
        consts.filename = fileName;
        consts.frameWidth = frameWidth;
        consts.frameHeight = frameHeight;
        Reload();
    }
    return loaded;
}

bool CSprite::SetTexture(const std::string& texture)
{
    reloadOnPlayerChange = false;
    const bool loaded = CSprite::SetTexture(texture, getFrameWidth(), getFrameHeight());
    if (loaded) {
        consts.filename = fileName;
        Reload();
    }
    return loaded;
}

void CSprite::ReloadSprites(int teamColor, int skinColor)
{
    reloadOnPlayerChange = true;
    Reload();
    fileName = consts.filename;
    // A name starting with "_stx_" belongs to a texture made by script and not to a file, so it is
    // not reloaded; the same goes for the layers below.
    if (layerInitialised && !isScriptTexture(fileName))
        CSprite::ReloadSprite(fileName, getFrameWidth(), getFrameHeight(), teamColor, skinColor);
    for (CSpriteLayer* layer : layers)
        if (!isScriptTexture(layer->fileName))
            layer->ReloadSprite(layer->fileName, layer->getFrameWidth(), layer->getFrameHeight(), teamColor,
                                skinColor);
}

// ---------------------------------------------------------------------------
// Layers

CSpriteLayer* CSprite::addSpriteLayer(const std::string& layerName, const std::string& filename, s32 frameWidth,
                                      s32 frameHeight, int teamColor, int skinColor)
{
    // The record's size is charged before anything is created. A refusal returns null, so callers
    // must be ready for no layer.
    if (!admitScriptMemory(CSpriteLayer::recordBytes(layerName), "a sprite layer"))
        return nullptr;
    CSpriteLayer* layer = new CSpriteLayer();
    layer->memoryShare.hold(CSpriteLayer::recordBytes(layerName));
    layer->setName(layerName);
    layer->ReloadSprite(filename, frameWidth, frameHeight, teamColor, skinColor);
    // A new layer starts out facing as the sprite does; later turns flip it along with the sprite.
    layer->SetFacingLeft(isFacingLeft());
    layer->SetRelativeZ(0.1f);
    // emplace keeps an existing entry, so with two layers of the same name the lookup finds the
    // first, while the vector holds and updates both. The returned pointer is borrowed: the sprite
    // keeps the reference.
    layerTable.emplace(layer->nameHash, layer);
    layers.push_back(layer);
    return layer;
}

CSpriteLayer* CSprite::addSpriteLayer(const std::string& layerName, const std::string& filename, s32 frameWidth,
                                      s32 frameHeight)
{
    return addSpriteLayer(layerName, filename, frameWidth, frameHeight, blobTeam(), blobSkin());
}

CSpriteLayer* CSprite::addSpriteLayer(const std::string& layerName, s32 frameWidth, s32 frameHeight)
{
    const std::string texture = getTextureName();
    // With no texture name to share, the layer loads the sprite's file in the blob's colours;
    // otherwise it uses the sprite's present texture, including one made by script.
    if (texture.empty())
        return addSpriteLayer(layerName, consts.filename, frameWidth, frameHeight, blobTeam(), blobSkin());
    return addTexturedSpriteLayer(layerName, texture, frameWidth, frameHeight);
}

CSpriteLayer* CSprite::addSpriteLayer(const std::string& layerName)
{
    return addSpriteLayer(layerName, consts.frameWidth, consts.frameHeight);
}

CSpriteLayer* CSprite::addTexturedSpriteLayer(const std::string& layerName, const std::string& texture,
                                              s32 frameWidth, s32 frameHeight)
{
    if (!admitScriptMemory(CSpriteLayer::recordBytes(layerName), "a sprite layer"))
        return nullptr;
    CSpriteLayer* layer = new CSpriteLayer();
    layer->memoryShare.hold(CSpriteLayer::recordBytes(layerName));
    layer->setName(layerName);
    // The layer takes an existing texture, so no team or skin colour is passed. Its relative depth
    // is also left as it was created, where the file version sets 0.1.
    layer->SetTexture(texture, frameWidth, frameHeight);
    layer->SetFacingLeft(isFacingLeft());
    layerTable.emplace(layer->nameHash, layer);
    layers.push_back(layer);
    return layer;
}

CSpriteLayer* CSprite::getSpriteLayer(int index) const
{
    return index >= 0 && index < getSpriteLayerCount() ? layers[static_cast<size_t>(index)] : nullptr;
}

CSpriteLayer* CSprite::getSpriteLayer(const std::string& layerName) const
{
    // Found by hash and not by comparing text, so the name must be hashed just as setName did for
    // the layer.
    auto found = layerTable.find(NameHash(layerName));
    return found == layerTable.end() ? nullptr : found->second;
}

bool CSprite::RemoveSpriteLayer(const std::string& layerName)
{
    auto found = layerTable.find(NameHash(layerName));
    if (found == layerTable.end())
        return false;
    CSpriteLayer* layer = found->second;
    // Both containers forget the layer before its release, since the release may destroy it.
    // Pointers borrowed earlier must not be used after this.
    layerTable.erase(found);
    for (auto it = layers.begin(); it != layers.end(); ++it)
        if (*it == layer) {
            layers.erase(it);
            break;
        }
    layer->Release();
    return true;
}

CSpriteLayer* CSprite::getOrCreateLightLayer(const std::string& texture)
{
    // An existing light wins and the texture argument is then ignored, so a second call cannot
    // change the picture.
    if (CSpriteLayer* light = getLightLayer())
        return light;
    // A joined server's scripts read the game's data and their own folder.
    const ScriptRead read = scriptReadPath(texture, "A light texture");
    if (read.place == ScriptReadPlace::Refused)
        return nullptr;
    const std::string matched = read.place == ScriptReadPlace::File ? read.path : CFileMatcher().search(texture);
    // The name as given is tried on disk only when no received code is running; otherwise just the
    // matched path counts.
    const bool readable = (!receivedCodeRunning() && std::ifstream(texture).good()) ||
                          (!matched.empty() && std::ifstream(matched).good());
    if (!readable) {
        // A script may switch a light on every tick: the line is rate-bounded.
        printRefusalLine("light texture not found", ConsoleColour::WARNING,
                         "Light texture " + texture + " not found!");
        return nullptr;
    }
    // The light's size is its texture's; textures load only with a drawing driver.
    irr::video::ITexture* loaded = loadSpriteTexture(matched.empty() ? texture.c_str() : matched.c_str());
    if (!loaded)
        return nullptr;
    const irr::core::dimension2du size = loaded->getOriginalSize();
    // The whole texture becomes one frame: 128 by 128 pixels gives a 128 by 128 frame. The
    // unsigned size is capped so that the cast to s32 cannot turn negative. Team and skin are 0,
    // so the blob's colours are not passed on.
    CSpriteLayer* light = addSpriteLayer(kLightLayer, texture, s32(std::min<u32>(size.Width, INT32_MAX)),
                                         s32(std::min<u32>(size.Height, INT32_MAX)), 0, 0);
    if (!light || !light->layerInitialised) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "unexpected null light layer");
        return nullptr;
    }
    light->ignoreParentFacing = true;
    // Mode 2 is what onActivate and onDeactivate test for to leave light layers alone.
    light->quad.mode = 2;
    light->setRenderStyle(4);
    light->quad.worldSpace[0] = light->quad.worldSpace[1] = 0;
    return light;
}

// ---------------------------------------------------------------------------
// Visibility and activation

void CSprite::SetVisible(bool visible)
{
    if (!layerInitialised)
        return;
    // A dead blob's sprite can be hidden but not shown again this way.
    if (visible && blob && blob->isDead())
        return;
    quad.visible = visible;
}

// Replaces the style of every layer too, including one set on a layer by itself.
void CSprite::setRenderStyle(u8 style)
{
    CSpriteLayer::setRenderStyle(style);
    for (CSpriteLayer* layer : layers)
        layer->setRenderStyle(style);
}

bool CSprite::isOnScreen()
{
    if (quad.onScreen)
        return true;
    for (CSpriteLayer* layer : layers)
        if (layer->isOnScreen())
            return true;
    return false;
}

// Restores what onDeactivate saved. The sprite's own flag is written directly, so the check for a
// dead blob in SetVisible does not apply here.
void CSprite::onActivate()
{
    if (layerInitialised)
        quad.visible = savedVisibility;
    for (CSpriteLayer* layer : layers)
        if (layer->quad.mode != 2)
            layer->SetVisible(layer->savedVisibility);
    vars.keepLight = true;
}

void CSprite::onDeactivate()
{
    // One last update comes first, and visibility is saved before anything is hidden; saved later,
    // it would read as hidden and activation would bring nothing back.
    Update();
    savedVisibility = isVisible();
    for (CSpriteLayer* layer : layers)
        layer->savedVisibility = layer->isVisible();
    vars.keepLight = false;
    if (layerInitialised)
        quad.visible = false;
    for (CSpriteLayer* layer : layers)
        if (layer->quad.mode != 2)
            layer->SetVisible(false);
    // Light layers were not hidden above, so keepLight is raised again if at least one of them is
    // loaded.
    for (CSpriteLayer* layer : layers)
        if (layer->quad.mode == 2 && layer->layerInitialised)
            vars.keepLight = true;
}

void CSprite::Gib()
{
    if (vars.gibbed)
        return;
    // Set before the hooks, so a script that calls Gib from onGib returns at once instead of
    // spawning the pieces twice. Without video the flag is all that changes.
    vars.gibbed = true;
    if (!spriteVideoActive())
        return;
    runHookOnEveryScript(ScriptHook::Sprite_onGib);
    // The pieces start from the shape's position and velocity, or from zero for both when there is
    // no shape.
    const Vec2f at = blob && blob->shape ? blob->shape->getPosition() : Vec2f(0, 0);
    const Vec2f velocity = blob && blob->shape ? blob->shape->getVelocity() : Vec2f(0, 0);
    for (const GibRecord& record : gibs)
        record.Spawn(-1, at, velocity, 1.0f);
    if (layerInitialised)
        quad.visible = false;
    if (blob && !blob->isDead())
        SetActive(false);
}

void CSprite::DrawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, s32 steps, f32 relativeZ, SColor colour)
{
    // Drawn only within a frame's drawing pass (never by the null driver).
    CWorldPainter* painter = getWorldPainter();
    // A line needs two points, so fewer than two steps draw nothing.
    if (!painter || steps < 2)
        return;
    std::vector<Vec2f> points;
    // The handles go between the end points, which differs from the parameter order. The step
    // count is capped, so a huge value from a caller cannot grow the vector without bound.
    BuildSplinePoints({a, h1, h2, b}, std::min(steps, kMaxSplineSteps), points);
    const f32 depth = z + relativeZ;
    painter->setLineMaterial();
    for (size_t i = 1; i < points.size(); ++i)
        painter->worldLineAt(points[i - 1], points[i], depth, colour);
}

// ---------------------------------------------------------------------------
// Update and placement

void CSprite::Update()
{
    CProfileScope scope("<sprite>");
    if (!worldHasMap())
        return;
    // Housekeeping comes before the video test, so it runs without a drawing driver too. Blobs
    // with broken scripts skip it.
    if (!blob || !blob->hasBrokenScripts())
        ScriptHousekeeping();
    if (!spriteVideoActive() || quad.dormant)
        return;
    if (tickScripts && blob)
        for (size_t i = 0; i < scriptDataCount(); ++i) {
            ScriptData* data = scriptDataAt(i);
            if (data && data->script && blob->shouldTickScript(data))
                CallHook(data->script, data->script->hook(ScriptHook::Sprite_onTick));
        }
    {
        CProfileScope layersScope("<layers>");
        CSpriteLayer::Update();
        // Iterates over a copy, so a change to the layer list during an update does not invalidate
        // the loop.
        for (CSpriteLayer* layer : std::vector<CSpriteLayer*>(layers))
            layer->Update();
    }
    // Comes last so that whatever the tick hooks moved, turned or re-layered shows in this same
    // update.
    UpdateTranslation();
}

void CSprite::UpdateTranslation()
{
    CProfileScope scope("<updatetranslation>");
    if (!worldHasMap()) {
        if (CConsole* console = getConsole())
            console->printDefault("WHOA NO MAP!!! most likely blobs were loaded on client\n");
        return;
    }
    if (!zSet)
        z = 0;
    const Vec2f p = blob && blob->shape ? blob->shape->getPosition() : Vec2f(0, 0);
    const f32 angle = blob && blob->shape ? blob->shape->getAngleDegrees() : 0.0f;
    position = p;
    // The matrices are rebuilt only when position, depth or angle moved by more than the
    // tolerance, or when a sprite-wide transform was asked for. A resting blob therefore costs a
    // few comparisons.
    if (worldChanged || differs(p.X, cachedPosition.X) || differs(p.Y, cachedPosition.Y) || differs(z, cachedZ) ||
        differs(angle, cachedAngle)) {
        worldChanged = true;
        blobMatrix = SpriteMatrix::translation(p.X, p.Y, z) * SpriteMatrix::rotationZ(angle);
        cachedPosition = p;
        cachedZ = z;
        cachedAngle = angle;
        // worldMatrix holds what TranslateAllBy and RotateAllBy built up, kept apart from the
        // blob's placement so that it survives each rebuild.
        finalMatrix = blobMatrix * worldMatrix;
    }
    // A blob's movement decides the facing; without one the sprite keeps the facing it has.
    const bool wantLeft = blob && blob->movement ? blob->movement->vars.facing_left : facingLeft;
    if (wantLeft != facingLeft)
        CSprite::SetFacingLeft(wantLeft);
    if (worldChanged || matrixChanged) {
        quad.matrix = finalMatrix;
        quad.changed = true;
        matrixChanged = false;
    }
    // Remembered because zChanged is cleared just below, while the layers still need to know:
    // their depth builds on the sprite's. With z 10 and relativeZ 0.1, a layer's vertices go to
    // 10.1.
    const bool spriteZChanged = zChanged;
    if (zChanged) {
        zChanged = false;
        for (SpriteVertex& v : quad.vertices)
            v.z = z + relativeZ;
    }
    for (CSpriteLayer* layer : layers) {
        layer->parentZ = z;
        if (worldChanged || layer->matrixChanged) {
            layer->quad.matrix = finalMatrix;
            layer->matrixChanged = false;
            layer->quad.changed = true;
        }
        if (layer->zChanged || spriteZChanged) {
            layer->zChanged = false;
            for (SpriteVertex& v : layer->quad.vertices)
                v.z = z + layer->relativeZ;
        }
    }
    // Cleared only after the layers have tested it; earlier, they would keep their old matrix.
    worldChanged = false;
}

void CSprite::SetZ(f32 newZ)
{
    // From now on UpdateTranslation leaves z alone; until the first SetZ it puts z back to 0 on
    // each pass.
    zSet = true;
    if (differs(newZ, z) || newZ != newZ || z != z) {
        z = newZ;
        zChanged = true;
    }
}

void CSprite::ResetWorldTransform()
{
    worldMatrix = SpriteMatrix::translation(0, 0, z);
    worldRotation = 0;
    worldChanged = true;
}

void CSprite::TranslateAllBy(Vec2f p)
{
    worldMatrix = worldMatrix * SpriteMatrix::translation(p.X, p.Y, 0);
    worldChanged = true;
}

void CSprite::RotateAllBy(f32 degrees, Vec2f around)
{
    // A pivot closer than about 0.03 to the origin is treated as none: (0.03, 0) squares to 0.0009
    // and is skipped, (0.04, 0) to 0.0016 and is used. Otherwise the rotation is wrapped between a
    // shift by minus the pivot and one back.
    const bool pivots = around.X * around.X + around.Y * around.Y > 0.001f;
    if (pivots)
        worldMatrix = worldMatrix * SpriteMatrix::translation(-around.X, -around.Y, 0);
    worldMatrix = worldMatrix * SpriteMatrix::rotationZ(degrees);
    worldRotation = degrees;
    if (pivots)
        worldMatrix = worldMatrix * SpriteMatrix::translation(around.X, around.Y, 0);
    worldChanged = true;
}

void CSprite::RotateAllByRadians(f32 radians, Vec2f around) { RotateAllBy(radians * 180.0f / 3.1415927f, around); }

void CSprite::SetDormant(bool dormant)
{
    quad.dormant = dormant;
    for (CSpriteLayer* layer : layers)
        layer->quad.dormant = dormant;
}

void CSprite::SetFacingLeft(bool left)
{
    // Layers are flipped, not set, so one that faces against the sprite still does after the turn.
    // The test needs the old facing, so it comes before the base call; setting the same side again
    // flips nothing.
    if (left != facingLeft)
        for (CSpriteLayer* layer : layers)
            if (!layer->ignoreParentFacing)
                layer->SetFacingLeft(!layer->isFacingLeft());
    CSpriteLayer::SetFacingLeft(left);
}
