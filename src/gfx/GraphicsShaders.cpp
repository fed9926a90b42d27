// The graphics object's side of the post-process shaders: the table works
// through the object's driver, the file index and the change watch.
#include <IGPUProgrammingServices.h>
#include <IVideoDriver.h>

#include "data/ContentCache.h"
#include "data/FileMatcher.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"

// Builds the table on the first call and returns that same one afterwards. The callbacks capture
// this object and ask for the driver each time they run, so the table may be made before a device
// exists and follows one replaced later.
CPostProcessShaderTable& CGraphics::shaders()
{
    if (shaderTable)
        return *shaderTable;
    ShaderTableServices services;
    // Both must hold: v_driver is 0 under the null driver, and shadersUsable stays false until
    // Init's feature check passes.
    services.usable = [this] { return v_driver != 0 && shadersUsable; };
    services.compile = [this](const std::string& vertex, const std::string& fragment, CPostProcessShader* shader) {
        irr::video::IVideoDriver* videoDriver = getVideoDriver();
        irr::video::IGPUProgrammingServices* gpu = videoDriver ? videoDriver->getGPUProgrammingServices() : nullptr;
        // The cast matters: the lambda's return type is deduced, so both returns must be s32.
        if (!gpu)
            return s32(-1);
        // The shader object is the callback that sets the constants; the result is the new
        // material type's number, or -1 on failure, as without GPU services.
        return s32(gpu->addHighLevelShaderMaterialFromFiles(
            vertex.c_str(), "main", irr::video::EVST_VS_1_1, fragment.c_str(), "main", irr::video::EPST_PS_1_1, "",
            "main", irr::video::EGST_GS_4_0, irr::scene::EPT_TRIANGLES, irr::scene::EPT_TRIANGLE_STRIP, 0, shader,
            irr::video::EMT_SOLID, 0));
    };
    services.findFile = [](const std::string& name) {
        CFileMatcher matcher;
        matcher.search(name);
        return matcher.getFirst();
    };
    // Textures go through the object's own loader (never the engine's image loaders).
    services.loadTexture = [this](const std::string& path) { return LoadTexture(path.c_str(), 0); };
    // Without a driver the size is 0 by 0, so check it before dividing.
    services.screenSize = [this](f32& width, f32& height) {
        irr::video::IVideoDriver* videoDriver = getVideoDriver();
        width = videoDriver ? f32(videoDriver->getScreenSize().Width) : 0.0f;
        height = videoDriver ? f32(videoDriver->getScreenSize().Height) : 0.0f;
    };
    services.watchFile = [](const std::string& path) { contentCacheRecordFileStamp(path); };
    shaderTable = std::make_unique<CPostProcessShaderTable>(std::move(services));
    return *shaderTable;
}

// A null name becomes an empty one, as std::string must not be built from null.
bool CGraphics::AddShader(const char* name, float order) { return shaders().AddShader(name ? name : "", order); }

bool CGraphics::RemoveShader(const char* name) { return shaders().RemoveShader(name ? name : ""); }

// Even a lookup creates the table if none exists yet.
CPostProcessShader* CGraphics::findShader(const char* name) { return shaders().findShader(name ? name : ""); }
