#pragma once
// The graphics object's post-process shaders: named vertex and fragment
// programs compiled into engine materials, each with an order value (the
// table's key: one shader per order), an on switch, an optional extra
// texture, a filter flag and the float uniforms scripts set.
//
// Every operation first asks for a real driver with shader support. A
// dedicated server runs the null driver, so there adding prints
// "Not using shaders. Not adding <name>" and every other operation returns
// at once: no shader is compiled or stored.
#include <IShaderConstantSetCallBack.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "app/CoreTypes.h"

namespace irr::video { class ITexture; }

// One uniform a script set: kind 1 an integer, 2 a float, 3 a text (scripts
// make only floats; a text is never sent to the programs).
struct ShaderUniform
{
    s32 kind = 2;
    s32 integer = 0;
    f32 number = 0.0f;
    std::string text;
};

class CPostProcessShader : public irr::video::IShaderConstantSetCallBack
{
public:
    CPostProcessShader(const std::string& name, f32 order, f32 screenWidth, f32 screenHeight);

    void OnSetMaterial(const irr::video::SMaterial&) override {}
    // Feeds "baseMap" (0), "extraMap" (1), "scale", "screenWidth",
    // "screenHeight" and every integer or float uniform to the programs.
    void OnSetConstants(irr::video::IMaterialRendererServices* services, irr::s32 userData) override;

    std::string name;
    bool on = false;
    s32 material = -1; // -1: the programs did not compile
    f32 scale = 1.0f;
    f32 screenWidth = 0.0f;
    f32 screenHeight = 0.0f;
    irr::video::ITexture* extraTexture = nullptr; // the engine's cache holds it
    bool filter = false;
    f32 order = 1.0f;
    std::unordered_map<std::string, ShaderUniform> uniforms;
};

// What the table needs of the graphics object and the files; the graphics
// object fills it in, a test may hand in its own.
struct ShaderTableServices
{
    // A real driver with shader support (v_driver not 0, shaders usable).
    std::function<bool()> usable;
    // Compiles the two program files with the record as the constant
    // callback: the engine's material, or -1.
    std::function<s32(const std::string& vertexPath, const std::string& fragmentPath, CPostProcessShader*)> compile;
    // The first file of the file index matching a name, or "".
    std::function<std::string(const std::string& name)> findFile;
    // A texture through the driver's cache, or null.
    std::function<irr::video::ITexture*(const std::string& path)> loadTexture;
    // The screen size new records take.
    std::function<void(f32& width, f32& height)> screenSize;
    // Remembers a program file's stamp for the change watch.
    std::function<void(const std::string& path)> watchFile;
};

class CPostProcessShaderTable
{
public:
    explicit CPostProcessShaderTable(ShaderTableServices services);
    ~CPostProcessShaderTable(); // releases every record
    CPostProcessShaderTable(const CPostProcessShaderTable&) = delete;
    CPostProcessShaderTable& operator=(const CPostProcessShaderTable&) = delete;

    // The first record of that name the table scan meets, or null.
    CPostProcessShader* findShader(const std::string& name) const;
    // Compiles and stores a new record (off) under its order; true also when
    // the order is taken (the table keeps the shader it has) and when the
    // programs failed to compile (stored, always off).
    bool AddShader(const std::string& name, f32 order = 1.0f);
    bool RemoveShader(const std::string& name);
    void SetShader(const std::string& name, bool on);
    // An empty texture name clears the extra texture.
    void SetShaderExtraTexture(const std::string& name, const std::string& texture);
    void SetShaderTextureFilter(const std::string& name, bool filter);
    void SetShaderFloat(const std::string& name, const std::string& uniform, f32 value);
    void SetShaderInt(const std::string& name, const std::string& uniform, s32 value);

    size_t size() const { return table.size(); }
    // Releases every record (leaving a game).
    void Clear();
    ShaderTableServices services;

private:
    // Keyed by the order (0.0 and -0.0 are one key).
    std::unordered_map<f32, CPostProcessShader*> table;
    CPostProcessShader* findForChange(const std::string& name) const;
};

// The script constant POSTPROCESS_AFTER_HUD: the order from which shaders
// apply after the HUD.
constexpr f32 kPostProcessAfterHud = 1000.0f;
