#pragma once
// What the data layer asks of the layers above it: the graphics object
// (g_locale_warnings, the video driver, reloading textures and shaders), the
// script host (recompiling a changed script) and the blob and rules
// subsystems (the throw-away objects of the preload). The start-up hands
// these in (game/BaseLayerServices.cpp). A service left empty stands for
// "not there": no graphics object, no script engine, nothing built.
#include <functional>
#include <string>
#include <vector>

struct PreloadedScript;

struct DataServices
{
    // Whether texts that have no translation are reported (g_locale_warnings).
    std::function<bool()> localeWarnings;

    // The preload's throw-away objects of a blob or rules config: each appends
    // the script files it built. False when no blob was made.
    std::function<bool(const std::string& configPath, std::vector<PreloadedScript>& scripts)> buildThrowAwayBlob;
    std::function<void(const std::string& configPath, std::vector<PreloadedScript>& scripts)> buildThrowAwayRules;

    // Hot reload. Whether the video driver is a real one (not the null driver).
    std::function<bool()> realVideoDriver;
    // Reloads a changed texture file in place.
    std::function<void(const std::string& path)> reloadTexture;
    // Removes the shader of the changed file's name and adds it again; with
    // keepParameter the shader's parameter is kept (a vertex shader file).
    std::function<void(const std::string& path, bool keepParameter)> reloadShader;
    // Recompiles a changed script file and every listed file that includes it,
    // and flags the reload hooks of the scripts.
    std::function<void(const std::string& path)> recompileScript;
};

// The process-wide services of the data layer.
DataServices& dataServices();
