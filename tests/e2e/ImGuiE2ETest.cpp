// The ImGui namespace on the real server: a mod's rules script calls every
// declaration once. A dedicated server has no ImGui context (it runs the null
// driver), so every call answers neutrally: false, 0, zero vectors, the
// slider's own value, nothing drawn, and no script exception, not even for an
// End without a Begin. The server keeps ticking.
#include <gtest/gtest.h>

#include <string>

#include "support/ModProbe.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace imgui_e2e_test {

using namespace orvtest;

namespace {

// Keeps a script that calls the ImGui functions in five groups (windows, styles, widgets, layout,
// item queries) and tallies the answers in counters shared by the whole script. onInit runs the
// groups in turn and prints the first tally; onTick adds one more check at game time 20, prints
// the tally again, and at 30 prints the line that ends the wait. The test starts a server with
// this script as a mod and reads the result from its output alone, so the printed words and
// numbers are the contract between script and test.
const std::string kProbe = probeChecks("imguicalls") + R"as(
bool zero(const Vec2f &in v) { return v.x == 0 && v.y == 0; }

void windows()
{
    bool open = false;
    check("Begin with open flag", !ImGui::Begin("probe", open, 0));
    check("Begin's open flag: no close request", open);
    check("Begin", !ImGui::Begin("probe"));
    check("BeginChild", !ImGui::BeginChild("child", Vec2f(10, 10), true, 0));
    check("BeginChild defaults", !ImGui::BeginChild("child"));
    ImGui::EndChild();
    ImGui::End();
    ImGui::End(); // an End too many: nothing to end, no exception
    check("IsWindowAppearing", !ImGui::IsWindowAppearing());
    check("IsWindowCollapsed", !ImGui::IsWindowCollapsed());
    check("IsWindowFocused", !ImGui::IsWindowFocused());
    check("IsWindowHovered", !ImGui::IsWindowHovered());
    check("GetWindowPos", zero(ImGui::GetWindowPos()));
    check("GetWindowSize", zero(ImGui::GetWindowSize()));
    check("GetWindowWidth", ImGui::GetWindowWidth() == 0);
    check("GetWindowHeight", ImGui::GetWindowHeight() == 0);
    ImGui::SetNextWindowPos(Vec2f(1, 2), 1, Vec2f(0.5f, 0.5f));
    ImGui::SetNextWindowPos(Vec2f(1, 2));
    ImGui::SetNextWindowSize(Vec2f(3, 4), 2);
    ImGui::SetNextWindowSize(Vec2f(3, 4));
    ImGui::SetNextWindowContentSize(Vec2f(5, 6));
    ImGui::SetNextWindowCollapsed(true, 4);
    ImGui::SetNextWindowCollapsed(false);
    ImGui::SetNextWindowFocus();
    ImGui::SetNextWindowBgAlpha(0.5f);
    check("GetContentRegionMax", zero(ImGui::GetContentRegionMax()));
    check("GetContentRegionAvail", zero(ImGui::GetContentRegionAvail()));
    check("GetWindowContentRegionMin", zero(ImGui::GetWindowContentRegionMin()));
    check("GetWindowContentRegionMax", zero(ImGui::GetWindowContentRegionMax()));
    check("GetWindowContentRegionWidth", ImGui::GetWindowContentRegionWidth() == 0);
    check("GetScrollX", ImGui::GetScrollX() == 0);
    check("GetScrollY", ImGui::GetScrollY() == 0);
    check("GetScrollMaxX", ImGui::GetScrollMaxX() == 0);
    check("GetScrollMaxY", ImGui::GetScrollMaxY() == 0);
    ImGui::SetScrollX(1);
    ImGui::SetScrollY(1);
    ImGui::SetScrollHereX(0.25f);
    ImGui::SetScrollHereX();
    ImGui::SetScrollHereY(0.25f);
    ImGui::SetScrollHereY();
    ImGui::SetScrollFromPosX(3, 0.25f);
    ImGui::SetScrollFromPosX(3);
    ImGui::SetScrollFromPosY(3, 0.25f);
    ImGui::SetScrollFromPosY(3);
}

void styles()
{
    ImGui::PushStyleColor(0, SColor(255, 10, 20, 30));
    ImGui::PushStyleColor(1000, SColor(255, 10, 20, 30)); // out of range: no exception without a context
    SColor c = ImGui::GetStyleColor(0);
    check("GetStyleColor", c.color == 0);
    check("GetStyleColor out of range", ImGui::GetStyleColor(-1).color == 0);
    ImGui::PopStyleColor(1);
    ImGui::PopStyleColor();
    ImGui::PushStyleVar(0, 0.5f);
    ImGui::PushStyleVar(1, Vec2f(2, 3));
    ImGui::PopStyleVar(2);
    ImGui::PopStyleVar();
    check("GetFontSize", ImGui::GetFontSize() == 0);
    check("GetFontTexUvWhitePixel", zero(ImGui::GetFontTexUvWhitePixel()));
    ImGui::PushItemWidth(100);
    ImGui::PopItemWidth();
    ImGui::SetNextItemWidth(50);
    check("CalcItemWidth", ImGui::CalcItemWidth() == 0);
    ImGui::PushTextWrapPos(10);
    ImGui::PushTextWrapPos();
    ImGui::PopTextWrapPos();
    ImGui::PushAllowKeyboardFocus(false);
    ImGui::PopAllowKeyboardFocus();
    ImGui::PushButtonRepeat(true);
    ImGui::PopButtonRepeat();
}

void widgets()
{
    ImGui::PushID("text id");
    ImGui::PushID(7);
    check("GetID", ImGui::GetID("x") == 0);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::TextUnformatted("plain %d");
    ImGui::Text("plain %d");
    ImGui::TextColored(SColor(255, 255, 0, 0), "red %s");
    ImGui::TextDisabled("disabled %s");
    ImGui::LabelText("label", "text %s");
    ImGui::BulletText("bullet %s");
    check("Button", !ImGui::Button("b", Vec2f(10, 10)));
    check("Button defaults", !ImGui::Button("b"));
    check("SmallButton", !ImGui::SmallButton("s"));
    ImGui::InvisibleButton("i", Vec2f(10, 10));
    check("ArrowButton", !ImGui::ArrowButton("a", 1));
    check("ArrowButton bad direction", !ImGui::ArrowButton("a", 99));
    check("Checkbox true", !ImGui::Checkbox("c", true));
    check("Checkbox false", !ImGui::Checkbox("c", false));
    check("SliderFloat keeps its value", ImGui::SliderFloat("f", 0.25f, 0, 1) == 0.25f);
    check("SliderFloat with power keeps its value", ImGui::SliderFloat("f", 0.5f, 0, 1, 2.0f) == 0.5f);
    check("SliderInt keeps its value", ImGui::SliderInt("i", 5, 0, 10) == 5);
    ImGui::Image("Sprites/default.png");
    ImGui::Image("Sprites/default.png", Vec2f(8, 8));
    ImGui::Image("Sprites/default.png", Vec2f(8, 8), Vec2f(0, 0), Vec2f(1, 1), SColor(255, 255, 255, 255), SColor(0, 0, 0, 0));
    check("ImageButton", !ImGui::ImageButton("Sprites/default.png", Vec2f(8, 8)));
    check("ImageButton all", !ImGui::ImageButton("Sprites/default.png", Vec2f(8, 8), Vec2f(0, 0), Vec2f(1, 1), 2, SColor(0, 0, 0, 0), SColor(255, 255, 255, 255)));
}

void layout()
{
    ImGui::Separator();
    ImGui::SameLine(10, 2);
    ImGui::SameLine();
    ImGui::NewLine();
    ImGui::Spacing();
    ImGui::Dummy(Vec2f(4, 4));
    ImGui::Indent(3);
    ImGui::Indent();
    ImGui::Unindent(3);
    ImGui::Unindent();
    ImGui::BeginGroup();
    ImGui::EndGroup();
    check("GetCursorPos", zero(ImGui::GetCursorPos()));
    check("GetCursorPosX", zero(ImGui::GetCursorPosX()));
    check("GetCursorPosY", zero(ImGui::GetCursorPosY()));
    ImGui::SetCursorPos(Vec2f(1, 1));
    ImGui::SetCursorPosX(2);
    ImGui::SetCursorPosY(3);
    check("GetCursorStartPos", zero(ImGui::GetCursorStartPos()));
    check("GetCursorScreenPos", zero(ImGui::GetCursorScreenPos()));
    ImGui::SetCursorScreenPos(Vec2f(4, 4));
    ImGui::AlignTextToFramePadding();
    check("GetTextLineHeight", ImGui::GetTextLineHeight() == 0);
    check("GetTextLineHeightWithSpacing", ImGui::GetTextLineHeightWithSpacing() == 0);
    check("GetFrameHeight", ImGui::GetFrameHeight() == 0);
    check("GetFrameHeightWithSpacing", ImGui::GetFrameHeightWithSpacing() == 0);
    ImGui::Bullet();
    check("GetTreeNodeToLabelSpacing", ImGui::GetTreeNodeToLabelSpacing() == 0);
    ImGui::SetNextItemOpen(true, 1);
    ImGui::SetNextItemOpen(false);
    ImGui::PushClipRect(Vec2f(0, 0), Vec2f(10, 10), true);
    ImGui::PopClipRect();
    ImGui::SetItemDefaultFocus();
    ImGui::SetKeyboardFocusHere(1);
    ImGui::SetKeyboardFocusHere();
}

void queries()
{
    check("IsItemHovered", !ImGui::IsItemHovered(0));
    check("IsItemHovered defaults", !ImGui::IsItemHovered());
    check("IsItemActive", !ImGui::IsItemActive());
    check("IsItemFocused", !ImGui::IsItemFocused(1));
    check("IsItemFocused defaults", !ImGui::IsItemFocused());
    check("IsItemClicked", !ImGui::IsItemClicked());
    check("IsItemVisible", !ImGui::IsItemVisible());
    check("IsItemEdited", !ImGui::IsItemEdited());
    check("IsItemActivated", !ImGui::IsItemActivated());
    check("IsItemDeactivated", !ImGui::IsItemDeactivated());
    check("IsItemDeactivatedAfterEdit", !ImGui::IsItemDeactivatedAfterEdit());
    check("IsItemToggledOpen", !ImGui::IsItemToggledOpen());
    check("IsAnyItemHovered", !ImGui::IsAnyItemHovered());
    check("IsAnyItemActive", !ImGui::IsAnyItemActive());
    check("IsAnyItemFocused", !ImGui::IsAnyItemFocused());
    check("GetItemRectMin", zero(ImGui::GetItemRectMin()));
    check("GetItemRectMax", zero(ImGui::GetItemRectMax()));
    check("GetItemRectSize", zero(ImGui::GetItemRectSize()));
    ImGui::SetItemAllowOverlap();
    check("IsRectVisible size", !ImGui::IsRectVisible(Vec2f(1, 1)));
    check("IsRectVisible rect", !ImGui::IsRectVisible(Vec2f(0, 0), Vec2f(1, 1)));
    check("GetTime", ImGui::GetTime() == 0);
    check("GetFrameCount", ImGui::GetFrameCount() == 0);
}

void onInit(CRules@ this)
{
    windows();
    styles();
    widgets();
    layout();
    queries();
    print("imguicalls: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    // Calls from a tick answer the same way.
    if (getGameTime() == 20)
    {
        ImGui::End();
        check("tick Begin", !ImGui::Begin("tick"));
        print("imguicalls: tick checks " + checks + " failures " + failures);
    }
    if (getGameTime() == 30)
        print("imguicalls: still ticking");
}
)as";

// The calls cover overloads and default arguments rather than build a valid window: BeginChild is
// called twice but EndChild once, and PopStyleVar() follows a PopStyleVar(2) that already matches
// the two pushes. Without a context there is no stack to unbalance, so the script is no model for
// one that draws. A new declaration needs its call in one of the five groups and, if it is
// checked, new totals below.
TEST(ImGuiE2E, EveryImGuiDeclarationAnswersNeutrallyOnADedicatedServer)
{
    // Declared before the run, so the folder object outlives everything below that uses the
    // server's files.
    TempDir dir;
    // An ASSERT, since a server started without the probe would print none of the lines and only
    // run into the wait's limit.
    ASSERT_TRUE(prepareModProbeServer(dir, "ImGuiCalls", kProbe));
    // This line is printed at game time 30, ten ticks after the tick checks, so both tallies
    // precede it in the output. Waiting for an earlier line could end the run before the second
    // tally.
    const ProbeRun orv = runServerUntilLine(dir, "imguicalls: still ticking");
    // Stops here if the line never came, because the checks below would then fail for the same
    // reason; both output streams are shown to tell why.
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    // An EXPECT, so that after a bad exit the script's own lines are still examined and reported.
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    // Looked for apart from the tallies, so that a failed run reports the FAIL lines as well as a
    // wrong total.
    EXPECT_EQ(countLines(lines, "imguicalls: FAIL"), 0) << orv.output;
    // 72 is the sum of the groups: 22 in windows(), 5 in styles(), 13 in widgets(), 10 in layout()
    // and 22 in queries(). A script exception in any of them would abort onInit before its print,
    // so the line also shows that all five ran to their end.
    EXPECT_GE(findLine(lines, "imguicalls: checks 72 failures 0"), 0) << orv.output;
    // The counters are not reset between onInit and onTick: 72 checks plus the one for Begin at
    // game time 20 make 73. The word "tick" keeps this line from matching the search for the first
    // tally, and the other way round.
    EXPECT_GE(findLine(lines, "imguicalls: tick checks 73 failures 0"), 0) << orv.output;
    // No assertion report and no script exception.
    EXPECT_EQ(countLines(lines, "ImGui assertion failed"), 0) << orv.output;
    // The first letter is left out so that both "Exception" and "exception" match.
    EXPECT_EQ(countLines(lines, "xception"), 0) << orv.output;
}

} // namespace

} // namespace imgui_e2e_test
