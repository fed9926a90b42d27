#pragma once
// The script namespace Render: textured triangle and quad lists drawn
// straight through the video driver (after the screen queue of render2d, so
// that they keep their place among the 2D drawing), render-state switches for
// them, the driver's three transforms, fog, ambient light, and the render
// callbacks of RenderCallbacks.h.
//
// Every list is checked before it is drawn: matching counts, whole triangles
// or quads, at most 65,535 vertices, and explicit indices below the vertex
// count. Without a drawing driver (a server) a draw that passes the checks
// counts toward render2d's one report of renders without a driver.
#include <S3DVertex.h>
#include <matrix4.h>

#include <vector>

#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

namespace renderscript {

// The lists the last drawing call built (tests look at them): its vertices,
// and its indices when they were generated or copied.
const std::vector<irr::video::S3DVertex>& scratchVertices();
const std::vector<u16>& scratchIndices();

// The world camera's view and projection, for SetTransformWorldspace. Handed
// in by the owner of the camera; false (nothing changes) when there is no
// camera. Without a source there never is one.
using WorldspaceTransformSource = bool (*)(irr::core::matrix4& view, irr::core::matrix4& projection);
void setWorldspaceTransformSource(WorldspaceTransformSource source);

} // namespace renderscript

// What the scripts of one server leave behind: their render callbacks (the
// numbering goes on), the mesh files read, and the clocks of the refusal
// lines. A client calls it when it leaves a server.
void resetRenderScripts();

// The namespace Render (the enum ScriptLayer and the functions).
void registerRenderNamespace(AngelScript::asIScriptEngine* engine);
