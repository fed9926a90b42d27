#pragma once
// The hot reload of a changed shader file on the graphics object.
#include <string>

// Removes the shader named by the file ("Shaders/glow.vert": "glow") and adds
// it again; with keepParameter it keeps its order (else 1). Under a real
// driver with shaders on, the re-added shader is on when it existed before
// and compiled. Nothing without a graphics object.
void reloadShaderFile(const std::string& path, bool keepParameter);
