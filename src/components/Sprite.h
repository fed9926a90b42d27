#pragma once
// The sprite component: the blob's own sprite layer, which is also a blob
// component with scripts, and the further named layers, the blob's gibs and
// the settings scripts read. The blob config gives its scripts, texture,
// frame size, offset, gibs and animations; each tick (with a video driver)
// its layers animate and it places them where the blob is.
#include <memory>
#include <string>
#include <vector>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "components/BlobComponent.h"
#include "components/Gibs.h"
#include "components/SpriteLayer.h"

class CBitStream;
class CBlob;

struct SpriteVars
{
    bool gibbed = false;
    bool spawned = false;
    bool died = false;
    f32 sound_emit_volume = 1.0f;
    f32 sound_emit_pitch = 1.0f;
    // Engine flag: the component is off but a light layer still updates.
    bool keepLight = false;
};

struct SpriteConsts
{
    std::string filename;
    s32 frameWidth = 0;
    s32 frameHeight = 0;
    bool accurateLighting = false;
    std::string sound_emit;
};

class CSprite : public CSpriteLayer, public CBlobComponent
{
public:
    // Reads the sprite's settings from the blob config stream.
    CSprite(CBitStream& config, CBlob* owner);
    ~CSprite() override;

    // The engine owns the sprite, as it does every component: a script handle
    // to it, as a sprite or as a layer, counts on its blob (see
    // ComponentScriptRefs.h).
    void AddRef() override;
    void Release() override;
    // Lets go of its layers.
    void Retire() override;

    // Replacements of the layer's operations.
    void Update() override;
    bool ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight, int teamColor,
                      int skinColor) override;
    bool ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight) override;
    bool ReloadSprite(const std::string& filename) override;
    bool SetTexture(const std::string& texture, s32 frameWidth, s32 frameHeight) override;
    bool SetTexture(const std::string& texture) override;
    void SetFacingLeft(bool left) override;
    void SetVisible(bool visible) override;
    void setRenderStyle(u8 style) override;
    bool isOnScreen() override;

    // Component operations.
    bool HandleMessage(u16, CBitStream&) override { return false; }
    void InitScript(CScriptFile* file) override;
    void onActivate() override;
    void onDeactivate() override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;

    // Runs the onRender hooks (nothing calls it without a video driver).
    void Render();
    // Places the sprite and its layers where the blob is.
    void UpdateTranslation();

    void SetZ(f32 z);
    f32 getZ() const { return z; }
    void ResetWorldTransform();
    void TranslateAllBy(Vec2f p);
    void RotateAllBy(f32 degrees, Vec2f around);
    void RotateAllByRadians(f32 radians, Vec2f around);
    f32 getWorldRotation() const { return worldRotation; }
    void SetDormant(bool dormant);

    void ReloadSprites(int teamColor, int skinColor);
    // Runs the onReload hooks.
    void Reload();
    void PlayerInfoChanged();
    void DrawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, s32 steps, f32 relativeZ, SColor colour);
    void Gib();

    // Layers.
    CSpriteLayer* addSpriteLayer(const std::string& layerName, const std::string& filename, s32 frameWidth,
                                 s32 frameHeight, int teamColor, int skinColor);
    CSpriteLayer* addSpriteLayer(const std::string& layerName, const std::string& filename, s32 frameWidth,
                                 s32 frameHeight);
    CSpriteLayer* addSpriteLayer(const std::string& layerName, s32 frameWidth, s32 frameHeight);
    CSpriteLayer* addSpriteLayer(const std::string& layerName);
    CSpriteLayer* addTexturedSpriteLayer(const std::string& layerName, const std::string& texture, s32 frameWidth,
                                         s32 frameHeight);
    int getSpriteLayerCount() const { return static_cast<int>(layers.size()); }
    CSpriteLayer* getSpriteLayer(int index) const;
    CSpriteLayer* getSpriteLayer(const std::string& layerName) const;
    bool RemoveSpriteLayer(const std::string& layerName);
    CSpriteLayer* getLightLayer() const { return getSpriteLayer("_light"); }
    CSpriteLayer* getOrCreateLightLayer(const std::string& texture);

    SpriteVars vars;
    SpriteConsts consts;
    bool zSet = false;
    std::vector<GibRecord> gibs;
    bool force_onrender = false;
    SpriteMatrix worldMatrix;
    SpriteMatrix blobMatrix;
    SpriteMatrix finalMatrix;
    f32 worldRotation = 0;
    bool worldChanged = true;
    f32 z = 0;
    Vec2f cachedPosition;
    f32 cachedZ = 0;
    f32 cachedAngle = 0;
    Vec2f position;
    bool reloadOnPlayerChange = true;

private:
    void runHookOnEveryScript(int slot);
    void readGibs(CBitStream& config);
    void readAnimations(CBitStream& config);
    // The owning blob's team and skin (0 without a blob).
    int blobTeam() const;
    int blobSkin() const;

    tsl::robin_map<u32, CSpriteLayer*> layerTable;
    std::vector<CSpriteLayer*> layers;
};

// Builds the sprite from the blob config stream ("generic_sprite").
CBlobComponent* CreateSprite(CBitStream& config, CBlob* owner);
