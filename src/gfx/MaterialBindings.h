#pragma once
// SMaterial, a script's own render material: a library material record with
// up to four textures, and the count of textures placed. Scripts hand it to a
// mesh or make it the driver's current material.
//
// Objects are counted: every script handle and every mesh that uses one holds
// a reference, so a handle a script keeps always reaches a live object and a
// material nobody uses any more is freed. The textures the record names are
// held (renderscript::HeldTextures) for as long as it names them.
#include <SMaterial.h>

#include <string>

#include "app/CoreTypes.h"
#include "gfx/RenderScriptSupport.h"

namespace AngelScript { class asIScriptEngine; }

class CScriptMaterial
{
public:
    // A new material (one reference, the caller's) with the library's
    // default record and no textures placed.
    static CScriptMaterial* Create();

    void AddRef() { ++refCount; }
    void Release();

    // The script's methods (see the registration for the declarations).
    void AddTexture(const std::string& name);
    void AddTextureToLayer(const std::string& name, u8 layer);
    void RegenMipMap(u8 layer);
    void SetVideoMaterial();
    void SetAmbientColour(SColor colour) { material.AmbientColor = colour; }
    void SetDiffuseColor(SColor colour) { material.DiffuseColor = colour; }
    void SetEmissiveColor(SColor colour) { material.EmissiveColor = colour; }
    void SetThickness(u32 thickness) { material.Thickness = f32(thickness); }
    void SetShininess(u32 shininess) { material.Shininess = f32(shininess); }
    u8 CurrentTextureCount() const { return textureCount; }
    void DisableAllFlags();
    void SetLayerAnisotropicFilter(u8 layer, u8 value);
    void SetLayerBilinearFilter(u8 layer, bool value);
    void SetLayerLODBias(u8 layer, s8 value);
    void SetLayerTrilinearFilter(u8 layer, bool value);
    void SetFlag(int flag, bool value);
    void SetColorMask(int mask) { material.ColorMask = u8(mask & 0xF); }
    void SetColorMaterial(int mode) { material.ColorMaterial = u8(mode & 0x7); }
    void SetMaterialType(int type);
    void SetBlendOperation(int operation)
    {
        material.BlendOperation = irr::video::E_BLEND_OPERATION(operation & 0xF);
    }

    // Replaces the record (a mesh's Clear and file loads); the count stays.
    void setRecord(const irr::video::SMaterial& record);
    const irr::video::SMaterial& record() const { return material; }

    // Objects alive (made minus freed).
    static s64 liveCount;

private:
    CScriptMaterial() = default;
    ~CScriptMaterial() = default;

    irr::video::SMaterial material;
    u8 textureCount = 0;
    renderscript::HeldTextures held;
    int refCount = 1;
};

// The record as a driver may be handed it: a material type the driver has no
// renderer for is drawn as solid (the driver would index past its renderers).
irr::video::SMaterial materialForDriver(const irr::video::SMaterial& material, irr::video::IVideoDriver& driver);

// The type, its factory, its methods and the enums of the namespace SMaterial.
void registerMaterialScriptType(AngelScript::asIScriptEngine* engine);
