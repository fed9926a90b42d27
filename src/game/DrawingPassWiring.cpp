/*
 * Connects the drawing pass, the input receiver and the script drawing functions to the camera,
 * the script layer callbacks, the overlays and the ImGui tool windows. The small adapters look up
 * the current camera or graphics object on each call, so they keep no pointer between frames.
 */
#include "gfx/NoXmlReader.h"
#include "game/DrawingPassWiring.h"

#include <ICameraSceneNode.h>

#include "gfx/Camera.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/RenderBindings.h"
#include "gfx/RenderCallbacks.h"
#include "gfx/InputReceiver.h"
#include "gui/ChatBubble.h"
#include "gui/imgui/ImGuiHost.h"

namespace {
// The world camera's view of this frame: its centre and scale (its rotation
// is not part of the pass's view).
bool cameraView(DrawingView& view)
{
    CCamera* camera = getCurrentCamera();
    // On false the view is left untouched, so its fields hold nothing from this camera.
    if (!camera || !camera->getNode())
        return false;
    view.centre = camera->getPosition();
    view.zoom = camera->zoom();
    return true;
}

// The enum's numeric value selects the callbacks, so renumbering DrawLayer changes which ones run.
void runScriptLayer(DrawLayer layer) { runRenderLayerCallbacks(s32(layer)); }

void drawOverlays()
{
    if (CGraphics* graphics = getGraphics())
        graphics->drawOverlays();
}

// The camera's matrices as its last frame step left them.
bool worldspaceTransform(irr::core::matrix4& view, irr::core::matrix4& projection)
{
    CCamera* camera = getCurrentCamera();
    // Either both matrices are written or neither is.
    if (!camera || !camera->getNode())
        return false;
    view = camera->getNode()->getViewMatrix();
    projection = camera->getNode()->getProjectionMatrix();
    return true;
}
} // namespace

void installDrawingPassHooks()
{
    // Must stay a reference: assignments to a copy would never reach the shared hooks.
    DrawingPassHooks& hooks = drawingPassHooks();
    hooks.updateCamera = updateFrameCamera;
    hooks.worldView = cameraView;
    hooks.runScriptLayer = runScriptLayer;
    hooks.drawOverlays = drawOverlays;
    hooks.drawChatBubbles = drawChatBubbles;
    hooks.beginToolWindows = imguihost::beginFrame;
    hooks.drawToolWindows = imguihost::endFrame;
    hooks.releaseToolWindows = imguihost::release;
    inputReceiverServices().toolWindowInput = imguihost::onEvent;
    renderscript::setWorldspaceTransformSource(worldspaceTransform);
}
