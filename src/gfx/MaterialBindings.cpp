/*
 * Lets scripts fill in an Irrlicht material record and make it the driver's current material. The
 * setters write straight into the one record an object owns, and whatever changes its textures
 * then calls held.follow, so that the held textures match the named ones. On its way to a driver
 * the record passes through materialForDriver, which swaps an unsupported type in a copy and
 * leaves the script's choice alone. The registration at the end ties the methods to script
 * declarations and has to create the enums before the methods that take them.
 */
#include "gfx/MaterialBindings.h"

#include <IVideoDriver.h>
#include <ITexture.h>

#include <angelscript.h>

#include "console/Console.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
// The layers a script may name, whatever the library is built with.
constexpr u8 kLayers = 4;
// The layer checks and DisableAllFlags index TextureLayer up to kLayers - 1, so a library built
// with fewer layers has to fail here instead of being written past its array.
static_assert(irr::video::MATERIAL_MAX_TEXTURES >= kLayers);

bool debugOn() { return renderscript::debugLevel() > 0; }

void debugLine(const std::string& text)
{
    if (debugOn())
        if (CConsole* console = getConsole())
            console->printDefault(text);
}
} // namespace

// Raised in Create and lowered at the last Release; the private constructor and destructor keep
// other code from making or deleting an object past this count.
s64 CScriptMaterial::liveCount = 0;

CScriptMaterial* CScriptMaterial::Create()
{
    ++liveCount;
    return new CScriptMaterial();
}

void CScriptMaterial::Release()
{
    // The caller gives up its reference here; when it was the last, the object is gone on return
    // and the pointer must not be used again.
    if (--refCount != 0)
        return;
    --liveCount;
    delete this;
}

// Uses the number of textures placed so far as the next layer: the first call fills layer 0, the
// fourth layer 3, and a fifth passes 4, which the layer check turns away. The count grows with
// placements on explicit layers too, so after one texture placed on layer 2 this call fills layer
// 1.
void CScriptMaterial::AddTexture(const std::string& name) { AddTextureToLayer(name, textureCount); }

void CScriptMaterial::AddTextureToLayer(const std::string& name, u8 layer)
{
    if (!renderscript::videoDriver())
        return;
    // The limit holds at any debug level; only the message depends on it. Neither the record nor
    // the count has changed at this point.
    if (layer >= kLayers) {
        if (debugOn())
            if (CConsole* console = getConsole())
                console->printfDefault(
                    "AddTexture - Max texture limit per SMaterial is '%s', you have tried to place more then that",
                    std::to_string(kLayers).c_str());
        return;
    }
    irr::video::ITexture* texture = renderscript::findTexture(name);
    if (!texture && debugOn()) {
        if (CConsole* console = getConsole())
            console->printfDefault("AddTexture - Texture is null '%s'\n Try use Texture::createFromFile", name.c_str());
        return;
    }
    material.TextureLayer[layer].Texture = texture;
    // Has to come after the assignment, since it reads the textures the record names now; before
    // it, the new texture would not be held and the replaced one still would.
    held.follow(material);
    ++textureCount;
}

void CScriptMaterial::RegenMipMap(u8 layer)
{
    // A layer out of range is treated like an empty one, so both end in the same message and
    // TextureLayer is not indexed past its end.
    irr::video::ITexture* texture = layer < kLayers ? material.TextureLayer[layer].Texture : nullptr;
    if (!texture) {
        if (debugOn())
            if (CConsole* console = getConsole())
                console->printfDefault(
                    "SetTextureLayerMipMap - TextureLayer '%s' was null.\nMake sure to use AddTexture with layer",
                    std::to_string(layer).c_str());
        return;
    }
    // With null for the level data the texture builds its smaller levels from its own image.
    texture->regenerateMipMapLevels(nullptr);
    // This switch belongs to the whole material, so mip maps are turned on for its other layers as
    // well.
    material.UseMipMaps = true;
}

void CScriptMaterial::SetVideoMaterial()
{
    if (irr::video::IVideoDriver* driver = renderscript::videoDriver())
        driver->setMaterial(materialForDriver(material, *driver));
}

// Writes the fields one by one, because for several of them "off" is a particular enum value and
// not false. The textures, each layer's LOD bias, the colours, thickness, shininess and material
// type stay as they are, and with the textures unchanged the held ones need no update.
void CScriptMaterial::DisableAllFlags()
{
    using namespace irr::video;
    material.ZBuffer = ECFN_NEVER; // the library's "no depth test"
    material.AntiAliasing = EAAM_OFF;
    for (u8 i = 0; i < kLayers; ++i) {
        SMaterialLayer& layer = material.TextureLayer[i];
        layer.TextureWrapU = ETC_REPEAT;
        layer.TextureWrapV = ETC_REPEAT;
        layer.BilinearFilter = false;
        layer.TrilinearFilter = false;
        layer.AnisotropicFilter = 0;
    }
    material.Wireframe = false;
    material.PointCloud = false;
    material.GouraudShading = false;
    material.Lighting = false;
    material.BackfaceCulling = false;
    material.FrontfaceCulling = false;
    material.FogEnable = false;
    material.NormalizeNormals = false;
    material.UseMipMaps = false;
    material.ZWriteEnable = false;
    // No colour plane is left enabled, so the material writes no colour until SetColorMask or
    // SetFlag enables some again.
    material.ColorMask = ECP_NONE;
    material.ColorMaterial = ECM_NONE;
    material.BlendOperation = EBO_NONE;
    // A factor of 0 means no offset, whatever the direction below says.
    material.PolygonOffsetFactor = 0;
    material.PolygonOffsetDirection = EPO_BACK;
}

void CScriptMaterial::SetLayerAnisotropicFilter(u8 layer, u8 value)
{
    // debugLine returns void, so the return both prints and leaves; a refused layer changes
    // nothing. The three layer setters below work the same way.
    if (layer >= kLayers)
        return debugLine("SetLayerAnisotropicFilter - Layer is higher then max material textures allowed");
    material.TextureLayer[layer].AnisotropicFilter = value;
}

void CScriptMaterial::SetLayerBilinearFilter(u8 layer, bool value)
{
    if (layer >= kLayers)
        return debugLine("SetLayerBilinearFilter - Layer is higher then max material textures allowed");
    material.TextureLayer[layer].BilinearFilter = value;
}

void CScriptMaterial::SetLayerLODBias(u8 layer, s8 value)
{
    if (layer >= kLayers)
        return debugLine("SetLayerLODBias - Layer is higher then max material textures allowed");
    material.TextureLayer[layer].LODBias = value;
}

void CScriptMaterial::SetLayerTrilinearFilter(u8 layer, bool value)
{
    if (layer >= kLayers)
        return debugLine("SetLayerTrilinearFilter - Layer is higher then max material textures allowed");
    material.TextureLayer[layer].TrilinearFilter = value;
}

void CScriptMaterial::SetFlag(int flag, bool value)
{
    // One of the library's flags: a single bit up to the last.
    const u32 bits = u32(flag);
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 6 & 5
    // is 4 and is refused. The upper bound also stops negative flags, which become very large as
    // u32, and zero needs its own test because 0 would pass the bit test.
    if (bits == 0 || bits > u32(irr::video::EMF_POLYGON_OFFSET) || (bits & (bits - 1)) != 0)
        return;
    // For the per-layer flags, such as the filters and texture wrap, the library sets all of its
    // layers at once.
    material.setFlag(irr::video::E_MATERIAL_FLAG(bits), value);
}

void CScriptMaterial::SetMaterialType(int type)
{
    // Any type is kept (a driver draws the ones it lacks as solid); a
    // negative value is no material type at all.
    if (type >= 0)
        material.MaterialType = irr::video::E_MATERIAL_TYPE(type);
}

void CScriptMaterial::setRecord(const irr::video::SMaterial& other)
{
    material = other;
    // The new record may name other textures than the old one, so the holds have to move along
    // with it.
    held.follow(material);
}

irr::video::SMaterial materialForDriver(const irr::video::SMaterial& material, irr::video::IVideoDriver& driver)
{
    irr::video::SMaterial copy = material;
    // Types are indices into the driver's renderers: with 24 of them, 23 is kept and 24 becomes
    // solid. The unsigned cast makes a negative type fail the test as well.
    if (irr::u32(copy.MaterialType) >= driver.getMaterialRendererCount())
        copy.MaterialType = irr::video::EMT_SOLID;
    return copy;
}

namespace {
// Hands the new object's single reference to the script's handle, so no AddRef is needed.
CScriptMaterial* factory() { return CScriptMaterial::Create(); }

struct EnumValue
{
    const char* name;
    int value;
};

// The engine puts the enum into its current default namespace, so the caller has to set that
// first. The type must exist before its values are added.
void registerEnum(asIScriptEngine* engine, ScriptRegistration& reg, const char* type,
                  std::initializer_list<EnumValue> values)
{
    reg.check(engine->RegisterEnum(type), type);
    for (const EnumValue& v : values)
        reg.check(engine->RegisterEnumValue(type, v.name, v.value), v.name);
}
} // namespace

// The order matters: the type comes first, then the methods with plain parameters, then the enums
// inside the namespace, and last the methods whose declarations name those enums, which the engine
// could not parse any earlier.
void registerMaterialScriptType(asIScriptEngine* engine)
{
    using M = CScriptMaterial;
    ScriptRegistration reg(engine, "SMaterial");
    reg.check(engine->RegisterObjectType("SMaterial", 0, asOBJ_REF), "type");
    reg.behaviour(asBEHAVE_FACTORY, "SMaterial@ f()", asFUNCTION(factory), asCALL_CDECL);
    reg.behaviour(asBEHAVE_ADDREF, "void f()", asMETHOD(M, AddRef), asCALL_THISCALL);
    reg.behaviour(asBEHAVE_RELEASE, "void f()", asMETHOD(M, Release), asCALL_THISCALL);
    reg.method("void AddTexture(const string &in texture)", asMETHOD(M, AddTexture), asCALL_THISCALL);
    reg.method("void AddTexture(const string &in texture, u8 layer)", asMETHOD(M, AddTextureToLayer), asCALL_THISCALL);
    reg.method("void RegenMipMap(u8 layer)", asMETHOD(M, RegenMipMap), asCALL_THISCALL);
    reg.method("void SetVideoMaterial()", asMETHOD(M, SetVideoMaterial), asCALL_THISCALL);
    reg.method("void SetAmbientColour(SColor col)", asMETHOD(M, SetAmbientColour), asCALL_THISCALL);
    reg.method("void SetDiffuseColor(SColor col)", asMETHOD(M, SetDiffuseColor), asCALL_THISCALL);
    reg.method("void SetEmissiveColor(SColor col)", asMETHOD(M, SetEmissiveColor), asCALL_THISCALL);
    reg.method("void SetThickness(u32 thick)", asMETHOD(M, SetThickness), asCALL_THISCALL);
    reg.method("void SetShininess(u32 shiny)", asMETHOD(M, SetShininess), asCALL_THISCALL);
    reg.method("u8 CurrentTextureCount()", asMETHOD(M, CurrentTextureCount), asCALL_THISCALL);
    reg.method("void DisableAllFlags()", asMETHOD(M, DisableAllFlags), asCALL_THISCALL);
    reg.method("void SetLayerAnisotropicFilter(u8 layer, u8 value)", asMETHOD(M, SetLayerAnisotropicFilter),
               asCALL_THISCALL);
    reg.method("void SetLayerBilinearFilter(u8 layer, bool value)", asMETHOD(M, SetLayerBilinearFilter),
               asCALL_THISCALL);
    reg.method("void SetLayerLODBias(u8 layer, s8 value)", asMETHOD(M, SetLayerLODBias), asCALL_THISCALL);
    reg.method("void SetLayerTrilinearFilter(u8 layer, bool value)", asMETHOD(M, SetLayerTrilinearFilter),
               asCALL_THISCALL);

    engine->SetDefaultNamespace("SMaterial");
    // SetFlag casts these numbers straight to the library's flags, so they must stay equal to its
    // single bits, from 1 up to 524288, the highest that SetFlag accepts.
    registerEnum(engine, reg, "MFlag",
                 {{"WIREFRAME", 1},          {"POINTCLOUD", 2},         {"GOURAUD_SHADING", 4},
                  {"LIGHTING", 8},           {"ZBUFFER", 16},           {"ZWRITE_ENABLE", 32},
                  {"BACK_FACE_CULLING", 64}, {"FRONT_FACE_CULLING", 128}, {"BILINEAR_FILTER", 256},
                  {"TRILINER_FILTER", 512},  {"ANISOTROPIC_FILTER", 1024}, {"FOG_ENABLE", 2048},
                  {"NORMALIZE_NORMALS", 4096}, {"TEXTURE_WRAP", 8192},   {"ANTI_ALIASING", 16384},
                  {"COLOR_MASK", 32768},     {"COLOR_MATERIAL", 65536}, {"USE_MIP_MAPS", 131072},
                  {"BLEND_OPERATION", 262144}, {"POLYGON_OFFSET", 524288}});
    // One bit per channel, so values can be combined: RGB is 2 + 4 + 8 = 14 and ALL adds ALPHA's
    // 1. The 0xF mask in SetColorMask keeps just these four bits.
    registerEnum(engine, reg, "CMask",
                 {{"NONE", 0}, {"ALPHA", 1}, {"RED", 2}, {"GREEN", 4}, {"BLUE", 8}, {"RGB", 14}, {"ALL", 15}});
    // The value 2, the library's ambient mode, has no script name here.
    registerEnum(engine, reg, "CMaterial",
                 {{"NONE", 0}, {"DIFFUSE", 1}, {"EMISSIVE", 3}, {"SPECULAR", 4}, {"DIFFUSE_AND_AMBIENT", 5}});
    registerEnum(engine, reg, "MType",
                 {{"SOLID", 0},
                  {"SOLID_2_LAYER", 1},
                  {"LIGHTMAP", 2},
                  {"LIGHTMAP_ADD", 3},
                  {"LIGHTMAP_M2", 4},
                  {"LIGHTMAP_M4", 5},
                  {"LIGHTMAP_LIGHTING", 6},
                  {"LIGHTMAP_LIGHTING_M2", 7},
                  {"LIGHTMAP_LIGHTING_M4", 8},
                  {"DETAIL_MAP", 9},
                  {"SPHERE_MAP", 10},
                  {"REFLECTION_2_LAYER", 11},
                  {"TRANSPARENT_ADD_COLOR", 12},
                  {"TRANSPARENT_ALPHA_CHANNEL", 13},
                  {"TRANSPARENT_ALPHA_CHANNEL_REF", 14},
                  {"TRANSPARENT_VERTEX_ALPHA", 15},
                  {"TRANSPARENT_REFLECTION_2_LAYER", 16},
                  {"NORMAL_MAP_SOLID", 17},
                  {"NORMAL_MAP_TRANSPARENT_ADD_COLOR", 18},
                  {"NORMAL_MAP_TRANSPARENT_VERTEX_ALPHA", 19},
                  {"PARALLAX_MAP_SOLID", 20},
                  {"PARRLLAX_MAP_TRANSPARENT_ADD_COLOR", 21},
                  {"PARALLAX_MAP_TRANSPARENT_VERTEX_ALPHA", 22},
                  {"ONETEXTURE_BLEND", 23}});
    registerEnum(engine, reg, "BlendType",
                 {{"NONE", 0},
                  {"ADD", 1},
                  {"SUBTRACT", 2},
                  {"REVSUBTRACT", 3},
                  {"MIN", 4},
                  {"MAX", 5},
                  {"MIN_FACTOR", 6},
                  {"MAX_FACTOR", 7},
                  {"MIN_ALPHA", 8},
                  {"MAX_ALPHA", 9}});
    engine->SetDefaultNamespace("");

    // Script enums are passed as 32-bit integers, which is why the C++ methods behind these
    // declarations take int.
    reg.method("void SetFlag(SMaterial::MFlag flag, bool newValue)", asMETHOD(M, SetFlag), asCALL_THISCALL);
    reg.method("void SetColorMask(SMaterial::CMask mask)", asMETHOD(M, SetColorMask), asCALL_THISCALL);
    reg.method("void SetColorMaterial(SMaterial::CMaterial mat)", asMETHOD(M, SetColorMaterial), asCALL_THISCALL);
    reg.method("void SetMaterialType(SMaterial::MType type)", asMETHOD(M, SetMaterialType), asCALL_THISCALL);
    reg.method("void SetBlendOperation(SMaterial::BlendType operation)", asMETHOD(M, SetBlendOperation),
               asCALL_THISCALL);
}
