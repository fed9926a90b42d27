// Scripts' ImGui windows on the software renderer, run by the frame's drawing
// pass: a window with a checkbox is drawn (a golden frame) and a click posted
// through the device toggles it; a script that ends a window twice, or names
// a style colour ImGui does not have, ends with a script exception and the
// next frame draws; an ImGui assertion inside a script is reported with the
// script's trace.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/InputStreams.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/InputReceiver.h"
#include "gfx/render2d/Render2D.h"
#include "gui/imgui/ImGuiHost.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

const char* const kToolsScript = R"as(
bool ticked = false;

void frame()
{
    ImGui::SetNextWindowPos(Vec2f(6, 6));
    ImGui::SetNextWindowSize(Vec2f(100, 56));
    ImGui::SetNextWindowFocus();
    if (ImGui::Begin("Tools", 32 | 2)) // no collapse, no resize
    {
        if (ImGui::Checkbox("Lights", ticked))
        {
            ticked = !ticked;
            record(100);
        }
        Vec2f lo = ImGui::GetItemRectMin();
        Vec2f hi = ImGui::GetItemRectMax();
        record(int(lo.x)); record(int(lo.y)); record(int(hi.x)); record(int(hi.y));
    }
    ImGui::End();
}
)as";

// Scripts that end with a script exception, each drawn after the tools window.
struct RefusedCase
{
    const char* script;
    std::vector<long long> recorded; // what the script recorded before its exception
    const char* message;
};
const RefusedCase kRefusedCases[] = {
    {R"as(void frame()
{
    ImGui::Begin("Twice");
    ImGui::End();
    ImGui::End(); // one End too many
    record(-1);
})as",
     {},
     "ImGui::End: no window begun"},
    {R"as(void frame()
{
    ImGui::Begin("Colours");
    ImGui::PushStyleColor(52, SColor(200, 10, 100, 250)); // the last of ImGui's 53 colours
    SColor c = ImGui::GetStyleColor(52);
    record(c.getAlpha()); record(c.getRed()); record(c.getGreen()); record(c.getBlue());
    ImGui::PopStyleColor();
    record(ImGui::SliderInt("n", 5, 0, 10));
    Vec2f x = ImGui::GetCursorPosX();
    record(x.x > 0 ? 1 : 0); record(int(x.y));
    ImGui::End();
    ImGui::GetStyleColor(53); // one past the last colour
    record(-2);
})as",
     {200, 10, 100, 250, 5, 1, 0},
     "ImGui::GetStyleColor: no such style colour"},
    {R"as(void frame()
{
    ImGui::PushStyleColor(54, SColor(255, 0, 0, 0));
    record(-3);
})as",
     {},
     "ImGui::PushStyleColor: no such style colour"},
    {R"as(void frame()
{
    ImGui::Begin("Asserts");
    ImGui::InvisibleButton("zero", Vec2f(0, 0)); // ImGui asserts on an empty size
    record(-4);
})as",
     {},
     "ImGui assertion failed"},
};

std::function<void()>& layerScript()
{
    static std::function<void()> script;
    return script;
}

class ImGuiFrame : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        worldInputStreams().events = &events;
        DrawingPassHooks& hooks = drawingPassHooks();
        saved = hooks;
        hooks.beginToolWindows = imguihost::beginFrame;
        hooks.drawToolWindows = imguihost::endFrame;
        hooks.releaseToolWindows = imguihost::release;
        hooks.runScriptLayer = [](DrawLayer layer) {
            if (layer == DrawLayer::postHud && layerScript())
                layerScript()();
        };
        savedInput = inputReceiverServices().toolWindowInput;
        inputReceiverServices().toolWindowInput = imguihost::onEvent;
    }
    void TearDown() override
    {
        graphics.reset();
        EXPECT_FALSE(imguihost::contextExists()); // gone with the device
        layerScript() = nullptr;
        drawingPassHooks() = saved;
        inputReceiverServices().toolWindowInput = savedInput;
        worldInputStreams().events = nullptr;
        ScriptHostTest::TearDown();
    }
    void startDevice()
    {
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->v_showfps = 0;
        graphics->gameState = 0;
        write("Scripts/tools.as", kToolsScript);
        ASSERT_NE(manager().FindOrCreateScript("tools.as"), nullptr) << console->joined();
        layerScript() = [this] {
            toolsOk = manager().FindOrCreateScript("tools.as")->CallByDecl("void frame()");
            if (!caseScript.empty())
                caseOk = manager().FindOrCreateScript(caseScript)->CallByDecl("void frame()");
        };
    }
    void postMouse(irr::EMOUSE_INPUT_EVENT kind, s32 x, s32 y, u32 buttons)
    {
        orvtest::postMouse(software.device(), kind, x, y, buttons);
    }
    // One frame of the drawing pass; the frame's image when asked for.
    irr::video::IImage* frame(bool shot = false)
    {
        scripttest::recorded().clear();
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF203040)));
        render2d::beginFrame();
        runDrawingPass(*graphics, *driver);
        return shot ? driver->createScreenShot() : nullptr;
    }
    bool consoleHas(const std::string& part) const
    {
        for (const scripttest::Line& line : console->lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    DrawingPassHooks saved;
    std::function<void(const irr::SEvent&)> savedInput;
    CInputEventStream events;
    orvtest::SoftwareDevice software{112, 88};
    std::unique_ptr<CGraphics> graphics;
    bool toolsOk = false;
    bool caseOk = false;
    std::string caseScript;
};

TEST_F(ImGuiFrame, GoldenWindowWithACheckboxThatAPostedClickToggles)
{
    start();
    startDevice();
    postMouse(irr::EMIE_MOUSE_MOVED, 1, 80, 0);
    frame();
    ASSERT_TRUE(toolsOk) << console->joined();
    ASSERT_TRUE(imguihost::contextExists());
    frame(); // the window's first frame only measures it
    ASSERT_TRUE(toolsOk) << console->joined();
    const std::vector<long long> box = scripttest::recorded();
    ASSERT_EQ(box.size(), 4u) << console->joined();
    EXPECT_GE(box[0], 6);
    EXPECT_GT(box[2], box[0]);
    EXPECT_GT(box[3], box[1]);
    irr::video::IImage* image = frame(true);
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "imgui-checkbox");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The focused window's title bar is the dark style's opaque colour
    // (0.16, 0.29, 0.48, 1): an opaque shape covers what lies under it.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 60, 8), 0xFF294A7A, 2))
        << std::hex << orvtest::pixelAt(*image, 60, 8);
    image->drop();

    // Press and release over the box, one frame apart: the checkbox answers
    // true in one frame only, and the script keeps the new value.
    const s32 x = s32(box[0] + 5), y = s32((box[1] + box[3]) / 2);
    postMouse(irr::EMIE_MOUSE_MOVED, x, y, 0);
    frame();
    postMouse(irr::EMIE_LMOUSE_PRESSED_DOWN, x, y, irr::EMBSM_LEFT);
    frame();
    EXPECT_EQ(scripttest::recorded().size(), 4u);
    postMouse(irr::EMIE_LMOUSE_LEFT_UP, x, y, 0);
    frame();
    ASSERT_FALSE(scripttest::recorded().empty());
    EXPECT_EQ(scripttest::recorded().front(), 100);
    irr::video::IImage* ticked = frame(true);
    ASSERT_NE(ticked, nullptr);
    EXPECT_EQ(scripttest::recorded().size(), 4u);
    // The box shows its tick: the frame is not the (unticked) golden one.
    if (!std::getenv("ORV_REGEN_GOLDENS"))
        EXPECT_FALSE(orvtest::compareWithGolden(*ticked, "imgui-checkbox").matched);
    ticked->drop();

    // A press and a release between two frames are one click too: the box
    // is unticked again and the frame is the golden one.
    postMouse(irr::EMIE_LMOUSE_PRESSED_DOWN, x, y, irr::EMBSM_LEFT);
    postMouse(irr::EMIE_LMOUSE_LEFT_UP, x, y, 0);
    int clicks = 0;
    for (int i = 0; i < 3; ++i) {
        frame();
        for (long long v : scripttest::recorded())
            clicks += v == 100;
    }
    EXPECT_EQ(clicks, 1);
    postMouse(irr::EMIE_MOUSE_MOVED, 1, 80, 0);
    frame();
    irr::video::IImage* unticked = frame(true);
    ASSERT_NE(unticked, nullptr);
    const orvtest::GoldenResult again = orvtest::compareWithGolden(*unticked, "imgui-checkbox");
    EXPECT_TRUE(again.matched) << again.report;
    unticked->drop();
}

TEST_F(ImGuiFrame, RefusedCallsEndTheScriptAndTheNextFrameDraws)
{
    start();
    startDevice();
    frame();
    frame();
    ASSERT_TRUE(toolsOk) << console->joined();
    irr::video::IImage* before = frame(true);
    ASSERT_NE(before, nullptr);

    int n = 0;
    for (const RefusedCase& c : kRefusedCases) {
        SCOPED_TRACE(c.message);
        caseScript = "case" + std::to_string(++n) + ".as";
        write("Scripts/" + caseScript, c.script);
        // The script's exception is reported on standard output here (no world).
        testing::internal::CaptureStdout();
        frame();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(toolsOk) << console->joined();
        EXPECT_FALSE(caseOk) << out << console->joined();
        std::vector<long long> recorded = scripttest::recorded();
        ASSERT_GE(recorded.size(), 4u);
        recorded.erase(recorded.begin(), recorded.begin() + 4); // the tools window's
        EXPECT_EQ(recorded, c.recorded) << out << console->joined();
        EXPECT_NE(out.find(c.message), std::string::npos) << out << console->joined();
        if (n == 4) {
            // The assertion's report: the expression, where it failed, that a
            // script caused it, and the script's trace.
            EXPECT_TRUE(consoleHas("ImGui assertion failed: size_arg.x != 0.0f && size_arg.y != 0.0f"))
                << console->joined();
            EXPECT_TRUE(consoleHas("... in ")) << console->joined();
            EXPECT_TRUE(consoleHas("This appears to be caused from within a script")) << console->joined();
            EXPECT_TRUE(consoleHas("case4.as:4") || out.find("case4.as:4") != std::string::npos)
                << out << console->joined();
        }
        // The frame went on, and the next one draws the tools window as before.
        caseScript.clear();
        frame();
        irr::video::IImage* after = frame(true);
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(toolsOk) << console->joined();
        EXPECT_EQ(scripttest::recorded().size(), 4u);
        u32 differing = 0;
        for (u32 py = 0; py < 88; ++py)
            for (u32 px = 0; px < 112; ++px)
                differing += !orvtest::sameColour(orvtest::pixelAt(*before, px, py), orvtest::pixelAt(*after, px, py));
        EXPECT_EQ(differing, 0u);
        after->drop();
    }
    before->drop();
    EXPECT_EQ(imguihost::contextResets(), 0u);
}

} // namespace
