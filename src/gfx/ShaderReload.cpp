/*
 * Replaces one post-process shader after its file changed. The old shader's order and existence
 * are noted first, then it is removed, added again and switched on or off to match.
 */
#include "gfx/ShaderReload.h"

#include "app/TextUtils.h"
#include "console/Console.h"
#include "data/ContentCache.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"

void reloadShaderFile(const std::string& path, bool keepParameter)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return;
    core::stringc stripped = StripFileExtension(path.c_str());
    core::stringc name = getFilenameFromPath(stripped.c_str());
    // An empty name is skipped because size() - 1 would wrap around on the unsigned size.
    if (name.size() > 0)
        name = name.subString(0, name.size() - 1); // the "." of the four-letter extension

    float order = 1.0f;
    // The order must be read before RemoveShader, after which the old record can no longer be
    // asked.
    if (keepParameter)
        if (const CPostProcessShader* shader = graphics->findShader(name.c_str()))
            order = shader->order;
    const bool existed = graphics->RemoveShader(name.c_str());
    if (graphics->AddShader(name.c_str(), order) && graphics->v_driver != 0 && graphics->shadersUsable) {
        if (CPostProcessShader* shader = graphics->findShader(name.c_str()))
            shader->on = shader->material == -1 ? false : existed;
        else if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Shader not found %s", name.c_str());
    }
}
