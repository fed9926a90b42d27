#pragma once
// One drawable image of a blob: a quad cut from a sprite sheet, with its
// current frame, its animations, an offset from the blob's origin, a facing,
// a depth and a colour. A blob's sprite is itself a layer and owns further
// named layers.
//
// Without a video driver no texture loads: a layer is sized from the frame
// it is given and its texture answers are 0 or false; frames, animations,
// offsets, facing, depth and visibility work the same.
//
// Layers are counted: the sprite's layer list holds one reference and every
// script handle one, so a handle kept after RemoveSpriteLayer points at a
// live layer that no sprite owns any longer. The sprite itself is owned by
// its blob: a handle to it counts on the blob (CSprite::AddRef).
#include <string>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"
#include "components/SpriteQuad.h"
#include "script/ScriptLibraryMemory.h"

class Animation;

class CSpriteLayer
{
public:
    CSpriteLayer();
    virtual ~CSpriteLayer();
    CSpriteLayer(const CSpriteLayer&) = delete;
    CSpriteLayer& operator=(const CSpriteLayer&) = delete;

    virtual void AddRef() { ++refCount; }
    virtual void Release();

    // A layer's record and name, counted against the script memory budget
    // while it lives (a sprite's added layers: a script adding them without
    // end meets the budget's refusal).
    ScriptMemoryShare memoryShare;
    static size_t recordBytes(const std::string& name) { return sizeof(CSpriteLayer) + name.size(); }

    // The per-tick animation step.
    virtual void Update();
    virtual bool ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight, int teamColor,
                              int skinColor);
    virtual bool ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight);
    virtual bool ReloadSprite(const std::string& filename);
    virtual bool SetTexture(const std::string& texture, s32 frameWidth, s32 frameHeight);
    virtual bool SetTexture(const std::string& texture);

    // Animations and frames.
    virtual Animation* getAnimation(const std::string& name);
    virtual bool isAnimation(const std::string& name);
    virtual bool isAnimationEnded();
    virtual void SetAnimation(Animation* animation);
    virtual void SetAnimation(const std::string& name);
    virtual bool isFrame(u16 frame);
    virtual u16 getFrame();
    virtual u16 getNextFrameIndex();
    virtual bool isFrameIndex(u16 index);
    virtual u16 getFrameIndex();
    virtual void SetFrameIndex(u16 index);
    virtual void SetFrame(u16 sheetIndex);
    // A new animation under the name, or the one the name already has.
    virtual Animation* addAnimation(const std::string& name, u16 time, bool loop);

    // Transform.
    virtual void ResetTransform();
    virtual void TranslateBy(Vec2f p);
    virtual void RotateBy(f32 degrees, Vec2f around);
    virtual void RotateByRadians(f32 radians, Vec2f around);
    Vec2f rotationPivot(Vec2f around) const;
    virtual void ScaleBy(Vec2f p);
    virtual void ScaleBy(f32 x, f32 y);
    virtual void SetOffset(Vec2f offset);
    virtual Vec2f getOffset() { return offset; }
    virtual void SetRelativeZ(f32 z);
    virtual f32 getRelativeZ() { return relativeZ; }
    virtual void SetInterpolated(bool on);
    virtual bool isInterpolated();
    virtual void SetFacingLeft(bool left);
    virtual bool isFacingLeft() { return facingLeft; }
    virtual void SetHUD(bool onHud);
    virtual Vec2f getWorldTranslation();

    // Looks.
    virtual std::string getFilename() { return fileName; }
    virtual std::string getTextureName();
    virtual CSpriteQuad& getQuad() { return quad; }
    virtual void SetVisible(bool visible);
    virtual bool isVisible();
    virtual bool SetLighting(bool on);
    virtual int getFrameWidth();
    virtual int getFrameHeight();
    virtual int getTextureWidth() { return quad.textureWidth; }
    virtual int getTextureHeight() { return quad.textureHeight; }
    virtual void SetColor(SColor colour);
    virtual SColor getColor() { return colour; }
    virtual void MakeParticle(Vec2f velocity, f32 gravity);
    virtual void setRenderStyle(u8 style);
    virtual bool isOnScreen() { return quad.onScreen; }

    // The current animation (counted), or null; setting it skips what
    // SetAnimation does besides.
    Animation* currentAnimation() const { return animation; }
    void setCurrentAnimation(Animation* next);
    // Writes sheet frame f into the quad: mirror flag, frame, texture edges.
    void applySheetFrame(s32 f);
    void setName(const std::string& newName);
    // Enters an animation read from a config; the first of equal hashes stays
    // (false, and the animation is dropped, for a later one).
    bool insertAnimation(u32 hash, Animation* animation);

    u16 lastAppliedFrame = 65535;
    bool ignoreParentFacing = false;
    bool zChanged = false;
    bool matrixChanged = false;
    CSpriteQuad quad;
    bool layerInitialised = false;
    Vec2f offset;
    f32 parentZ = 0;
    f32 relativeZ = 0;
    bool facingLeft = false;
    std::string fileName;
    std::string name;
    u32 nameHash = 0;
    SColor colour = SColor(0xFFFFFFFF);
    bool lighting = true;
    bool savedVisibility = true;

    // Live layers (the sprites' own included), for the balance in tests.
    static long long liveCount();

protected:
    struct SavedTransform
    {
        Vec2f offset;
        f32 centreX = 0, centreY = 0;
        f32 ratioX = 1, ratioY = 1;
        std::array<SpriteVertex, 4> vertices;
        SpriteMatrix matrix;
    };
    SavedTransform saveTransform(f32 newWidth, f32 newHeight);
    void restoreTransform(const SavedTransform& saved);
    // What follows a texture change: current frame again, z and matrix marked.
    void afterTextureChange(bool wasVisible);

private:
    Animation* animation = nullptr;
    tsl::robin_map<u32, Animation*> animations;
    int refCount = 1;
};

// Whether a video driver is active (driver type not 0). The graphics object
// hands in its driver type at start-up; without it there is none.
bool spriteVideoActive();
void setSpriteDriverType(int (*driverType)());
// The script texture table as the graphics object hands it in: whether there
// is one, and a name's driver texture (null when the table has none).
struct SpriteScriptTextures
{
    bool (*exists)() = nullptr;
    irr::video::ITexture* (*find)(const std::string& name) = nullptr;
};
void setSpriteScriptTextures(const SpriteScriptTextures& source);
// A float size as an integer: truncated, 0 when not a number, clamped to int.
int spriteSizeToInt(f32 value);
