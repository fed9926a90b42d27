#include "gui/imgui/ImGuiHost.h"

#include <IEventReceiver.h>
#include <ITexture.h>
#include <IVideoDriver.h>
#include <SMaterial.h>
#include <S3DVertex.h>
#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/DriverTexture.h"
#include "gfx/render2d/Render2D.h"
#include "gui/imgui/ImGuiApi.h"
#include "script/ScriptTrace.h"

namespace imguihost {
namespace {

using Clock = std::chrono::steady_clock;

struct Host
{
    ImGuiContext* context = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::video::ITexture* font = nullptr;
    // Alpha 0 to 255 along u, white: shapes take their alpha from it.
    irr::video::ITexture* alphaRamp = nullptr;
    Clock::time_point lastFrame{};
    bool frameOpen = false;
    // A button pressed since the last frame start: its release waits for the
    // next frame, so that a press and release between two frames is a click.
    bool pressedSinceFrame[3] = {false, false, false};
    bool releasePending[3] = {false, false, false};
    unsigned resets = 0;
};

Host& host()
{
    static Host h;
    return h;
}

// The assertion report: the first at once, later ones at most every few
// seconds (a script can fail the same way every frame).
struct ReportGate
{
    Clock::time_point last{};
    unsigned long long held = 0;
    bool printed = false;

    bool open()
    {
        const Clock::time_point now = Clock::now();
        if (printed && now - last < std::chrono::seconds(5)) {
            ++held;
            return false;
        }
        printed = true;
        last = now;
        return true;
    }
};

const char* const kFontTextureName = "orv:imgui-font";
const char* const kAlphaRampName = "orv:imgui-alpha";

// The textures go with the driver that made them; a driver that has gone
// (the device was made anew without a release) took them with it.
void destroyFontTexture(Host& h, bool driverAlive)
{
    if (h.driver && driverAlive) {
        if (h.font)
            h.driver->removeTexture(h.font);
        if (h.alphaRamp)
            h.driver->removeTexture(h.alphaRamp);
    }
    h.font = nullptr;
    h.alphaRamp = nullptr;
}

// The 2D renderer's ramp layout (four columns an alpha, u at their middle)
// in a texture of the host's own. With one column an alpha the software
// renderer mixed a quarter of the next column into each sample, and the
// last column's next is the first: alpha 255 drew at three quarters.
irr::video::ITexture* makeAlphaRamp(irr::video::IVideoDriver& driver)
{
    if (irr::video::ITexture* old = driver.findTexture(kAlphaRampName))
        driver.removeTexture(old);
    return render2d::makeAlphaRamp(&driver, kAlphaRampName);
}

void destroyContext(Host& h, bool driverAlive = true)
{
    if (h.context) {
        ImGui::DestroyContext(h.context);
        h.context = nullptr;
    }
    ImGui::SetCurrentContext(nullptr);
    destroyFontTexture(h, driverAlive);
    h.driver = nullptr;
    h.frameOpen = false;
    for (int b = 0; b < 3; ++b)
        h.pressedSinceFrame[b] = h.releasePending[b] = false;
}

// The font atlas as a driver texture, from ImGui's RGBA pixels (never
// through the engine's image loaders).
irr::video::ITexture* makeFontTexture(irr::video::IVideoDriver& driver, ImGuiIO& io)
{
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels || width <= 0 || height <= 0)
        return nullptr;
    ArgbImage image;
    image.width = u32(width);
    image.height = u32(height);
    image.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = pixels + i * 4;
        image.pixels[i] = u32(p[3]) << 24 | u32(p[0]) << 16 | u32(p[1]) << 8 | u32(p[2]);
    }
    if (irr::video::ITexture* old = driver.findTexture(kFontTextureName))
        driver.removeTexture(old);
    irr::video::ITexture* texture = makeTextureFromImage(&driver, image, kFontTextureName);
    io.Fonts->ClearTexData();
    return texture;
}

void mapKeys(ImGuiIO& io)
{
    io.KeyMap[ImGuiKey_Tab] = irr::KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = irr::KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = irr::KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = irr::KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = irr::KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = irr::KEY_PRIOR;
    io.KeyMap[ImGuiKey_PageDown] = irr::KEY_NEXT;
    io.KeyMap[ImGuiKey_Home] = irr::KEY_HOME;
    io.KeyMap[ImGuiKey_End] = irr::KEY_END;
    io.KeyMap[ImGuiKey_Insert] = irr::KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = irr::KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = irr::KEY_BACK;
    io.KeyMap[ImGuiKey_Space] = irr::KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = irr::KEY_RETURN;
    io.KeyMap[ImGuiKey_Escape] = irr::KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = irr::KEY_RETURN;
    io.KeyMap[ImGuiKey_A] = irr::KEY_KEY_A;
    io.KeyMap[ImGuiKey_C] = irr::KEY_KEY_C;
    io.KeyMap[ImGuiKey_V] = irr::KEY_KEY_V;
    io.KeyMap[ImGuiKey_X] = irr::KEY_KEY_X;
    io.KeyMap[ImGuiKey_Y] = irr::KEY_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = irr::KEY_KEY_Z;
}

bool makeContext(Host& h, irr::video::IVideoDriver& driver)
{
    h.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(h.context);
    h.driver = &driver;
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is written beside the game: no settings file, no log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendRendererName = "orv-irrlicht";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    mapKeys(io);
    ImGui::StyleColorsDark();
    h.font = makeFontTexture(driver, io);
    h.alphaRamp = makeAlphaRamp(driver);
    if (!h.font || !h.alphaRamp) {
        if (CConsole* console = getConsole())
            console->print("ImGui: the font texture could not be made; no ImGui windows", ConsoleColour::ERROR);
        destroyContext(h);
        return false;
    }
    io.Fonts->SetTexID(static_cast<ImTextureID>(h.font));
    h.lastFrame = Clock::now();
    return true;
}

// The triangles of one draw command cut to its clip rectangle on the CPU
// (drivers differ in what a viewport does to the projection), as a list of
// triangles without shared corners.
struct ClipRect
{
    f32 x0, y0, x1, y1;
};

irr::video::S3DVertex lerp(const irr::video::S3DVertex& a, const irr::video::S3DVertex& b, f32 t)
{
    irr::video::S3DVertex v = a;
    v.Pos = a.Pos + (b.Pos - a.Pos) * t;
    v.TCoords = a.TCoords + (b.TCoords - a.TCoords) * t;
    v.Color = b.Color.getInterpolated(a.Color, t);
    return v;
}

// Sutherland-Hodgman against one edge: keeps the side where inside(v) >= 0.
template <typename Inside>
size_t clipEdge(const irr::video::S3DVertex* in, size_t count, irr::video::S3DVertex* out, Inside inside)
{
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const irr::video::S3DVertex& a = in[i];
        const irr::video::S3DVertex& b = in[(i + 1) % count];
        const f32 da = inside(a), db = inside(b);
        if (da >= 0.0f)
            out[n++] = a;
        if ((da >= 0.0f) != (db >= 0.0f))
            out[n++] = lerp(a, b, da / (da - db));
    }
    return n;
}

void clipTriangle(const irr::video::S3DVertex* tri, const ClipRect& clip, std::vector<irr::video::S3DVertex>& out)
{
    f32 minX = tri[0].Pos.X, maxX = minX, minY = tri[0].Pos.Y, maxY = minY;
    for (int i = 1; i < 3; ++i) {
        minX = std::min(minX, tri[i].Pos.X), maxX = std::max(maxX, tri[i].Pos.X);
        minY = std::min(minY, tri[i].Pos.Y), maxY = std::max(maxY, tri[i].Pos.Y);
    }
    if (!(maxX > clip.x0 && minX < clip.x1 && maxY > clip.y0 && minY < clip.y1))
        return; // outside (or not a number)
    if (minX >= clip.x0 && maxX <= clip.x1 && minY >= clip.y0 && maxY <= clip.y1) {
        out.insert(out.end(), tri, tri + 3);
        return;
    }
    // A triangle cut by four edges has at most seven corners.
    irr::video::S3DVertex a[8], b[8];
    size_t n = 3;
    std::copy(tri, tri + 3, a);
    n = clipEdge(a, n, b, [&](const irr::video::S3DVertex& v) { return v.Pos.X - clip.x0; });
    n = clipEdge(b, n, a, [&](const irr::video::S3DVertex& v) { return clip.x1 - v.Pos.X; });
    n = clipEdge(a, n, b, [&](const irr::video::S3DVertex& v) { return v.Pos.Y - clip.y0; });
    n = clipEdge(b, n, a, [&](const irr::video::S3DVertex& v) { return clip.y1 - v.Pos.Y; });
    for (size_t i = 1; i + 1 < n; ++i) {
        out.push_back(a[0]);
        out.push_back(a[i]);
        out.push_back(a[i + 1]);
    }
}

irr::video::SMaterial imguiMaterial()
{
    irr::video::SMaterial m;
    m.MaterialType = irr::video::EMT_TRANSPARENT_ALPHA_CHANNEL;
    m.BlendOperation = irr::video::EBO_ADD;
    m.Lighting = false;
    m.ZBuffer = irr::video::ECFN_ALWAYS;
    m.ZWriteEnable = false;
    m.BackfaceCulling = false;
    m.FrontfaceCulling = false;
    m.UseMipMaps = false;
    m.AntiAliasing = irr::video::EAAM_OFF;
    irr::video::SMaterialLayer& layer = m.TextureLayer[0];
    layer.BilinearFilter = false;
    layer.TrilinearFilter = false;
    layer.TextureWrapU = irr::video::ETC_CLAMP_TO_EDGE;
    layer.TextureWrapV = irr::video::ETC_CLAMP_TO_EDGE;
    return m;
}

// ImGui's draw lists through the driver: each command's triangles, cut to
// its clip rectangle, with the font texture.
void drawLists(irr::video::IVideoDriver& driver, const ImDrawData& data, irr::video::ITexture* font,
               irr::video::ITexture* alphaRamp)
{
    // Direct driver drawing: what render2d queued for the screen goes first.
    render2d::flushScreen();
    const irr::core::dimension2d<irr::u32> screen = driver.getScreenSize();
    const f32 sw = f32(screen.Width), sh = f32(screen.Height);
    if (sw < 1.0f || sh < 1.0f)
        return;
    const irr::core::matrix4 oldProjection = driver.getTransform(irr::video::ETS_PROJECTION);
    const irr::core::matrix4 oldView = driver.getTransform(irr::video::ETS_VIEW);
    const irr::core::matrix4 oldWorld = driver.getTransform(irr::video::ETS_WORLD);
    driver.setTransform(irr::video::ETS_PROJECTION, render2d::pixelProjection(sw, sh));
    driver.setTransform(irr::video::ETS_VIEW, irr::core::matrix4());
    driver.setTransform(irr::video::ETS_WORLD, irr::core::matrix4());
    // Both blend by the texture's alpha (the one blend every driver draws
    // alike), as no material multiplies it by the vertex colour's: glyphs
    // take it from the font, shapes (every corner on the atlas's white pixel)
    // from the alpha ramp, at the place of their corners' alpha.
    irr::video::SMaterial shapes = imguiMaterial();
    shapes.setTexture(0, alphaRamp);
    irr::video::SMaterial glyphs = imguiMaterial();
    irr::video::SMaterial* material = &shapes;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;

    static std::vector<irr::video::S3DVertex> vertices, clipped;
    static std::vector<u16> indices;
    // Draws what is cut so far (at most 65535 corners at a time: 16-bit indices).
    auto flush = [&] {
        if (clipped.empty())
            return;
        indices.resize(clipped.size());
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = u16(i);
        driver.setMaterial(*material);
        driver.drawVertexPrimitiveList(clipped.data(), u32(clipped.size()), indices.data(), u32(clipped.size() / 3),
                                       irr::video::EVT_STANDARD, irr::scene::EPT_TRIANGLES, irr::video::EIT_16BIT);
        clipped.clear();
    };
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        vertices.resize(size_t(list->VtxBuffer.Size));
        for (int i = 0; i < list->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            // ImGui packs colours as A, B, G, R from the top byte down.
            const u32 c = v.col;
            const u32 argb = (c & 0xFF000000u) | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
            vertices[size_t(i)] =
                irr::video::S3DVertex(v.pos.x, v.pos.y, 0.0f, 0.0f, 0.0f, -1.0f, irr::video::SColor(argb), v.uv.x, v.uv.y);
        }
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount < 3)
                continue;
            const ClipRect clip{std::max(cmd.ClipRect.x, 0.0f), std::max(cmd.ClipRect.y, 0.0f),
                                std::min(cmd.ClipRect.z, sw), std::min(cmd.ClipRect.w, sh)};
            if (!(clip.x1 > clip.x0 && clip.y1 > clip.y0))
                continue;
            if (size_t(cmd.IdxOffset) + cmd.ElemCount > size_t(list->IdxBuffer.Size))
                continue;
            irr::video::ITexture* texture = cmd.TextureId ? static_cast<irr::video::ITexture*>(cmd.TextureId) : font;
            if (glyphs.getTexture(0) != texture) {
                flush();
                glyphs.setTexture(0, texture);
            }
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            for (unsigned t = 0; t + 2 < cmd.ElemCount; t += 3) {
                irr::video::S3DVertex tri[3];
                bool valid = true;
                for (int k = 0; k < 3; ++k) {
                    const size_t at = size_t(cmd.VtxOffset) + idx[t + unsigned(k)];
                    valid = valid && at < vertices.size();
                    if (valid)
                        tri[k] = vertices[at];
                }
                if (!valid)
                    continue;
                const bool shape = tri[0].TCoords.X == white.x && tri[0].TCoords.Y == white.y &&
                                   tri[1].TCoords == tri[0].TCoords && tri[2].TCoords == tri[0].TCoords;
                if ((material == &shapes) != shape) {
                    flush();
                    material = shape ? &shapes : &glyphs;
                }
                if (shape)
                    for (irr::video::S3DVertex& corner : tri) {
                        corner.TCoords.set(render2d::alphaRampU(u8(corner.Color.getAlpha())), 0.5f);
                        corner.Color.setAlpha(255);
                    }
                if (clipped.size() + 21 > 65535)
                    flush();
                clipTriangle(tri, clip, clipped);
            }
        }
    }
    flush();
    driver.setTransform(irr::video::ETS_PROJECTION, oldProjection);
    driver.setTransform(irr::video::ETS_VIEW, oldView);
    driver.setTransform(irr::video::ETS_WORLD, oldWorld);
}

// A failed assertion outside a script call, at the frame's start or end: the
// context is made anew at the next frame rather than kept in whatever state
// the assertion left it.
void resetAfterFailure(Host& h, const char* where)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "ImGui: %s failed; its windows start again", where);
    ++h.resets;
    destroyContext(h);
}

} // namespace

[[noreturn]] void assertionFailed(const char* expression, const char* file, int line, const char* function)
{
    static ReportGate gate;
    CConsole* console = getConsole();
    if (console && gate.open()) {
        console->printf(ConsoleColour::ERROR, "ImGui assertion failed: %s", expression ? expression : "");
        console->printf(ConsoleColour::ERROR, "... in %s:%d, function %s", file ? file : "", line,
                        function ? function : "");
        if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext()) {
            console->print("This appears to be caused from within a script, so this error maybe won't crash the game. "
                           "Prayers.",
                           ConsoleColour::WARNING);
            PrintScriptTrace(context);
        }
        if (gate.held > 0) {
            console->printf(ConsoleColour::ERROR, "(%llu more ImGui assertion failures since the last report)",
                            gate.held);
            gate.held = 0;
        }
    }
    throw std::runtime_error("ImGui assertion failed");
}

bool frameOpen()
{
    const Host& h = host();
    return h.context && h.frameOpen && ImGui::GetCurrentContext() == h.context;
}

bool contextExists() { return host().context != nullptr; }

unsigned contextResets() { return host().resets; }

void beginFrame(CGraphics& graphics, irr::video::IVideoDriver& driver)
{
    Host& h = host();
    if (!graphics.hasDrawingDriver())
        return;
    if (h.context && h.driver != &driver)
        destroyContext(h, /*driverAlive=*/false);
    if (!h.context && !makeContext(h, driver))
        return;
    ImGui::SetCurrentContext(h.context);
    if (h.frameOpen) // the last pass did not close its frame
        endFrame(graphics, driver);
    if (!h.context)
        return;
    ImGuiIO& io = ImGui::GetIO();
    const irr::core::dimension2d<irr::u32> screen = driver.getScreenSize();
    io.DisplaySize = ImVec2(f32(screen.Width), f32(screen.Height));
    const Clock::time_point now = Clock::now();
    const f32 delta = std::chrono::duration<f32>(now - h.lastFrame).count();
    io.DeltaTime = std::isfinite(delta) ? std::clamp(delta, 1.0f / 1000.0f, 1.0f) : 1.0f / 60.0f;
    h.lastFrame = now;
    try {
        ImGui::NewFrame();
    } catch (const std::exception&) {
        resetAfterFailure(h, "starting a frame");
        return;
    }
    h.frameOpen = true;
    for (int b = 0; b < 3; ++b) {
        h.pressedSinceFrame[b] = false;
        if (h.releasePending[b]) {
            io.MouseDown[b] = false;
            h.releasePending[b] = false;
        }
    }
}

void endFrame(CGraphics& graphics, irr::video::IVideoDriver& driver)
{
    Host& h = host();
    if (!h.context || !h.frameOpen)
        return;
    ImGui::SetCurrentContext(h.context);
    h.frameOpen = false;
    try {
        // Windows, ids and styles that scripts left open close here.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
        ImGui::Render();
    } catch (const std::exception&) {
        resetAfterFailure(h, "ending a frame");
        return;
    }
    const ImDrawData* data = ImGui::GetDrawData();
    if (data && data->Valid && data->CmdListsCount > 0 && graphics.hasDrawingDriver())
        drawLists(driver, *data, h.font, h.alphaRamp);
}

void release() { destroyContext(host()); }

void onEvent(const irr::SEvent& event)
{
    Host& h = host();
    if (!h.context)
        return;
    ImGuiIO& io = h.context->IO;
    auto button = [&](int b, bool down) {
        if (down) {
            io.MouseDown[b] = true;
            h.pressedSinceFrame[b] = true;
            h.releasePending[b] = false;
        } else if (h.pressedSinceFrame[b]) {
            h.releasePending[b] = true;
        } else {
            io.MouseDown[b] = false;
        }
    };
    switch (event.EventType) {
    case irr::EET_MOUSE_INPUT_EVENT: {
        const irr::SEvent::SMouseInput& mouse = event.MouseInput;
        io.MousePos = ImVec2(f32(mouse.X), f32(mouse.Y));
        io.KeyShift = mouse.Shift;
        io.KeyCtrl = mouse.Control;
        switch (mouse.Event) {
        case irr::EMIE_LMOUSE_PRESSED_DOWN: button(0, true); break;
        case irr::EMIE_LMOUSE_LEFT_UP: button(0, false); break;
        case irr::EMIE_RMOUSE_PRESSED_DOWN: button(1, true); break;
        case irr::EMIE_RMOUSE_LEFT_UP: button(1, false); break;
        case irr::EMIE_MMOUSE_PRESSED_DOWN: button(2, true); break;
        case irr::EMIE_MMOUSE_LEFT_UP: button(2, false); break;
        case irr::EMIE_MOUSE_WHEEL:
            if (std::isfinite(mouse.Wheel))
                io.MouseWheel += std::clamp(mouse.Wheel, -100.0f, 100.0f);
            break;
        default: break;
        }
        break;
    }
    case irr::EET_KEY_INPUT_EVENT: {
        const irr::SEvent::SKeyInput& key = event.KeyInput;
        const u32 code = u32(key.Key);
        if (code < IM_ARRAYSIZE(io.KeysDown))
            io.KeysDown[code] = key.PressedDown;
        io.KeyShift = key.Shift;
        io.KeyCtrl = key.Control;
        if (key.Key == irr::KEY_MENU || key.Key == irr::KEY_LMENU || key.Key == irr::KEY_RMENU)
            io.KeyAlt = key.PressedDown;
        // Typed characters wait for the next frame; a flood between frames is cut.
        if (key.PressedDown && key.Char >= 32 && key.Char != 127 && io.InputQueueCharacters.Size < 256)
            io.AddInputCharacter(u32(key.Char));
        break;
    }
    default: break;
    }
}

} // namespace imguihost
