/*
 * Keeps shader records in a table keyed by order and feeds their values to the compiled programs.
 * AddShader compiles a record and stores it switched off; the setters find it by name and change
 * its fields. Uniforms reach the programs when the engine calls OnSetConstants, so changing one
 * needs no new compile. The table owns one reference to each record and gives it up with drop.
 * Without a usable service that answers true, additions, changes and removals are turned away.
 */
#include "gfx/PostProcessShaders.h"

#include <IMaterialRendererServices.h>

#include "console/Console.h"
#include "console/RateBoundedLine.h"

CPostProcessShader::CPostProcessShader(const std::string& name, f32 order, f32 screenWidth, f32 screenHeight)
    : name(name), screenWidth(screenWidth), screenHeight(screenHeight), order(order)
{
}

void CPostProcessShader::OnSetConstants(irr::video::IMaterialRendererServices* services, irr::s32 /*userData*/)
{
    if (!services)
        return;
    // A sampler takes the number of a texture unit, not a texture, so these two go out as
    // integers.
    const irr::s32 baseMap = 0;
    const irr::s32 extraMap = 1;
    services->setPixelShaderConstant("baseMap", &baseMap, 1);
    services->setPixelShaderConstant("extraMap", &extraMap, 1);
    services->setPixelShaderConstant("scale", &scale, 1);
    services->setPixelShaderConstant("screenWidth", &screenWidth, 1);
    services->setPixelShaderConstant("screenHeight", &screenHeight, 1);
    for (const auto& [uniform, value] : uniforms) {
        if (value.kind == 1)
            services->setPixelShaderConstant(uniform.c_str(), &value.integer, 1);
        else if (value.kind == 2)
            services->setPixelShaderConstant(uniform.c_str(), &value.number, 1);
    }
}

namespace {
// A script may change or remove a shader it never added every frame: each of
// the two is a rate-bounded line of its own.
void notFound(const char* kind, const std::string& name)
{
    printRefusalLine(kind, ConsoleColour::ERROR, "Shader not found " + name);
}
} // namespace

CPostProcessShaderTable::CPostProcessShaderTable(ShaderTableServices services) : services(std::move(services)) {}

CPostProcessShaderTable::~CPostProcessShaderTable() { Clear(); }

void CPostProcessShaderTable::Clear()
{
    // Records are reference counted, and the compiler was given each one as a callback and may
    // still hold it, so they are dropped, not deleted.
    for (auto& [order, shader] : table)
        shader->drop();
    table.clear();
}

CPostProcessShader* CPostProcessShaderTable::findShader(const std::string& name) const
{
    // The key is the order, so a name needs a scan. A name added under orders 1 and 2 has two
    // records, and the hash table's layout decides which is met first.
    for (const auto& [order, shader] : table)
        if (shader->name == name)
            return shader;
    return nullptr;
}

CPostProcessShader* CPostProcessShaderTable::findForChange(const std::string& name) const
{
    // An unusable driver gives null silently; only a missing name prints a line.
    if (!services.usable || !services.usable())
        return nullptr;
    CPostProcessShader* shader = findShader(name);
    if (!shader)
        notFound("shader to change not found", name);
    return shader;
}

bool CPostProcessShaderTable::AddShader(const std::string& name, f32 order)
{
    CConsole* console = getConsole();
    if (!services.usable || !services.usable()) {
        if (console)
            console->printfDefault("Not using shaders. Not adding %s", name.c_str());
        return false;
    }
    if (console)
        console->printfDefault("Compiling shader: %s", name.c_str());
    f32 width = 0.0f, height = 0.0f;
    if (services.screenSize)
        services.screenSize(width, height);
    auto* shader = new CPostProcessShader(name, order, width, height);
    std::string vertex, fragment;
    if (name == "hq2x") {
        vertex = "Shaders/" + name + ".vert";
        fragment = "Shaders/" + name + ".frag";
    } else if (services.findFile) {
        vertex = services.findFile(name + ".vert");
        fragment = services.findFile(name + ".frag");
    }
    // The record must exist before compiling, because it is handed over as the constant callback.
    // A failure stays as -1, which SetShader checks to keep the shader off.
    shader->material = services.compile ? services.compile(vertex, fragment, shader) : -1;
    if (shader->material == -1 && console)
        console->printf(ConsoleColour::ERROR, "Failed to compile shader %s", fragment.c_str());
    if (services.watchFile) {
        services.watchFile(vertex);
        services.watchFile(fragment);
    }
    // 0.0 and -0.0 are one order.
    const f32 key = order == 0.0f ? 0.0f : order;
    if (!table.emplace(key, shader).second)
        shader->drop(); // the order is taken: the table keeps the shader it has
    return true;
}

bool CPostProcessShaderTable::RemoveShader(const std::string& name)
{
    if (!services.usable || !services.usable())
        return false;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->second->name != name)
            continue;
        // The pointer is copied out first because erase invalidates the iterator, which is also
        // why the loop must end here. One call removes one record, even if the name is stored
        // twice.
        CPostProcessShader* shader = it->second;
        table.erase(it);
        shader->drop();
        return true;
    }
    notFound("shader to remove not found", name);
    return false;
}

void CPostProcessShaderTable::SetShader(const std::string& name, bool on)
{
    if (CPostProcessShader* shader = findForChange(name))
        shader->on = shader->material == -1 ? false : on;
}

void CPostProcessShaderTable::SetShaderExtraTexture(const std::string& name, const std::string& texture)
{
    CPostProcessShader* shader = findForChange(name);
    if (!shader)
        return;
    if (texture.empty()) {
        shader->extraTexture = nullptr;
        return;
    }
    const std::string path = services.findFile ? services.findFile(texture) : std::string();
    // A texture that is not found or not loaded clears the earlier one. The pointer is borrowed,
    // so replacing it releases nothing.
    shader->extraTexture = !path.empty() && services.loadTexture ? services.loadTexture(path) : nullptr;
}

void CPostProcessShaderTable::SetShaderTextureFilter(const std::string& name, bool filter)
{
    if (CPostProcessShader* shader = findForChange(name))
        shader->filter = filter;
}

void CPostProcessShaderTable::SetShaderFloat(const std::string& name, const std::string& uniform, f32 value)
{
    CPostProcessShader* shader = findForChange(name);
    if (!shader)
        return;
    // The first set of a uniform creates its slot; later ones overwrite it.
    ShaderUniform& slot = shader->uniforms[uniform];
    slot.kind = 2;
    slot.number = value;
    slot.integer = 0;
    slot.text.clear();
    slot.text.shrink_to_fit();
}

void CPostProcessShaderTable::SetShaderInt(const std::string& name, const std::string& uniform, s32 value)
{
    // The value is stored as a float, so 3 reaches the program as 3.0. Whole numbers are exact up
    // to 16777216; 16777217 would arrive as 16777216.
    SetShaderFloat(name, uniform, static_cast<f32>(value));
}
