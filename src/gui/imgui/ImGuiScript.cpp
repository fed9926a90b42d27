/*
 * Gives AngelScript scripts a namespace of ImGui functions, set up by one registration function at
 * the end. A script call lands in an adapter or in a wrapper generated from ImGui's own function
 * signature, and guarded then decides whether ImGui may be reached at all. Inside it, arguments
 * are converted, limits and stack sizes are checked against ImGui's live context, and a refusal is
 * thrown before ImGui's state changes. The checks rely on the stack sizes ImGui records when a
 * window begins, and on a per-frame list of clip rectangles kept here. Pushes and pops, and begins
 * and ends, must therefore pair up within the frame.
 */
#include "gui/imgui/ImGuiScript.h"

#include <angelscript.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "app/CoreTypes.h"
#include "gui/imgui/ImGuiApi.h"
#include "gfx/script/ScriptRegistration.h"
#include "gui/imgui/ImGuiHost.h"
#include "script/ScriptExceptions.h"

using namespace AngelScript;

namespace {

// Bounds on what one frame's scripts may stack up, and on the windows kept.
constexpr int kMaxStackDepth = 1024;
// ImGui keeps a window's record after scripts stop opening it, so a script that makes up new names
// would grow the list without end. Child windows count towards the same number.
constexpr int kMaxWindows = 1000;
// Window flags a script may give: ImGui's own (child, tooltip, popup, modal,
// menu) mark windows that only ImGui's internal calls may open and close.
constexpr int kScriptWindowFlags = (1 << 21) - 1;

// Numbers from scripts: not-a-number and infinities become 0, and magnitudes
// stay far from ImGui's own range limits.
f32 sane(f32 v)
{
    // This test has to come before the clamp: not-a-number compares false with both bounds and
    // would pass through it unchanged.
    if (!std::isfinite(v))
        return 0.0f;
    // For example 5e12 becomes 1e9, while 640 stays 640.
    return std::clamp(v, -1.0e9f, 1.0e9f);
}
ImVec2 sane(const Vec2f& v) { return ImVec2(sane(v.X), sane(v.Y)); }
Vec2f toScript(const ImVec2& v) { return Vec2f(v.x, v.y); }

// ImVec4 holds red, green, blue, alpha in x, y, z, w, each from 0 to 1; a channel of 51 becomes
// 0.2.
ImVec4 toImGui(const SColor& c)
{
    return ImVec4(f32(c.getRed()) / 255.0f, f32(c.getGreen()) / 255.0f, f32(c.getBlue()) / 255.0f,
                  f32(c.getAlpha()) / 255.0f);
}
u32 channel(f32 v)
{
    // Converting a non-finite float to an integer is undefined in C++, so such values leave here.
    if (!std::isfinite(v))
        return 0;
    // The clamp keeps the product within what s32 can hold. The fraction is cut and the low eight
    // bits are kept: 1.0 gives 255, 0.5 gives 127 (from 127.5), and 2.0 gives 510, which leaves
    // 254.
    return u32(s32(std::clamp(v * 255.0f, -1.0e6f, 1.0e6f))) & 0xFFu;
}
// SColor takes alpha first, ImVec4 keeps it last in w, hence the changed order.
SColor toScript(const ImVec4& c) { return SColor(channel(c.w), channel(c.x), channel(c.y), channel(c.z)); }

// A refusal: the calling script ends with a script exception.
struct Refused
{
    // Only the pointer is kept, so the text must outlive the throw; the callers here pass string
    // literals.
    const char* message;
};

// Runs one ImGui call for a script: the neutral answer without an open
// frame; a refusal or a failed ImGui assertion becomes a script exception
// (the assertion handler has reported the assertion) and the neutral answer.
template <typename R, typename Fn> R guarded(R neutral, Fn&& fn)
{
    // This comes before fn runs because the bodies dereference the current context, which need not
    // exist outside a frame. No exception is raised here: the script simply goes on with the
    // neutral value.
    if (!imguihost::frameOpen())
        return neutral;
    // The throw has to end here, inside the native function that the script engine called. With
    // one colour pushed, PopStyleColor(3) throws Refused from its check, the script gets the
    // exception, and the one colour is still on the stack. Types other than Refused and
    // std::exception are not caught.
    try {
        return fn();
    } catch (const Refused& refused) {
        // Refused does not derive from std::exception, so it needs a handler of its own.
        raiseScriptException(refused.message);
    } catch (const std::exception& e) {
        raiseScriptException(e.what());
    }
    // Reached after either handler: the C++ function must still hand a value back to its caller.
    return neutral;
}
template <typename Fn> void guardedVoid(Fn&& fn)
{
    // guarded must return something, so a void call is wrapped to yield a 0 that is then dropped.
    guarded(0, [&] {
        fn();
        return 0;
    });
}

// Precondition: a context exists. Call it only from code running inside guarded, where the open
// frame has been checked.
ImGuiContext& context() { return *ImGui::GetCurrentContext(); }

// Throws, so it belongs only in bodies run by guarded, and ahead of the ImGui call it protects.
void refuseUnless(bool ok, const char* message)
{
    if (!ok)
        throw Refused{message};
}
// Takes the size before the push: 1023 passes and the stack grows to 1024, while 1024 is refused.
void checkDepth(int size, const char* message) { refuseUnless(size < kMaxStackDepth, message); }

// Script values map to ImGui's: Vec2f to ImVec2, floats made sane.
template <typename T> struct In
{
    using type = T;
    // Integers, booleans and other types without a specialization below go through unchanged.
    static T get(T v) { return v; }
};
template <> struct In<float>
{
    using type = float;
    static float get(float v) { return sane(v); }
};
template <> struct In<const ImVec2&>
{
    using type = const Vec2f&;
    // The returned ImVec2 is a temporary. It binds to ImGui's reference parameter and lives until
    // the call expression ends, which suffices as long as ImGui does not keep the reference.
    static ImVec2 get(const Vec2f& v) { return sane(v); }
};
template <typename R> struct Out
{
    using type = R;
    static R put(R v) { return v; }
};
// There is no put here because a void result has nothing to convert; Direct takes its other branch
// for it.
template <> struct Out<void>
{
    using type = void;
};
template <> struct Out<ImVec2>
{
    using type = Vec2f;
    static Vec2f put(ImVec2 v) { return toScript(v); }
};

// A declaration bound straight to ImGui's function of the same shape.
template <auto F> struct Direct;
// The result and parameter types are deduced from the function pointer, so each ImGui function
// gets its own call with a script-side signature. SetNextWindowPos(const ImVec2&, int, const
// ImVec2&) becomes call(const Vec2f&, int, const Vec2f&). Default arguments are not part of a
// function's type and must be repeated in the script declaration.
template <typename R, typename... A, R (*F)(A...)> struct Direct<F>
{
    using Result = typename Out<R>::type;
    // The script engine cannot check this signature against the declaration text, so both must
    // agree in the number, order and types of parameters.
    static Result call(typename In<A>::type... a)
    {
        // The choice is made at compile time, since Result{} and put do not exist for void. In the
        // other branch the neutral answer is a value-initialized result, such as false or 0.
        if constexpr (std::is_void_v<R>)
            guardedVoid([&] { F(In<A>::get(a)...); });
        else
            return guarded(Result{}, [&] { return Out<R>::put(F(In<A>::get(a)...)); });
    }
};

// The state ImGui keeps of the current window's stacks when it began: End
// and EndChild check against it before ImGui does, so that an unbalanced
// window is refused whole instead of failing half-way through its end.
bool windowStacksBalanced()
{
    // Must run before ImGui's own end call, while the window is still the current one.
    ImGuiContext& g = context();
    // The last entry of the window stack belongs to the current window and holds the sizes noted
    // at its begin.
    const ImGuiStackSizes& s = g.CurrentWindowStack.back().StackSizesOnBegin;
    const ImGuiWindow* window = g.CurrentWindow;
    // Stacks compared with == must be exactly as they were at the begin. Those compared with <=
    // may also be shorter: a colour pushed before Begin and popped inside the window leaves 0
    // against a recorded 1, which passes, while one pushed inside and left there gives 1 against 0
    // and fails. Open tree nodes, tables, tab bars and columns fail too. Item widths and text wrap
    // positions are not compared, so leftovers of those do not stop an End.
    return window->IDStack.Size == s.SizeOfIDStack && g.GroupStack.Size == s.SizeOfGroupStack &&
           g.BeginPopupStack.Size == s.SizeOfBeginPopupStack && g.DisabledStackSize == s.SizeOfDisabledStack &&
           g.ItemFlagsStack.Size <= s.SizeOfItemFlagsStack && g.ColorStack.Size <= s.SizeOfColorStack &&
           g.StyleVarStack.Size <= s.SizeOfStyleVarStack && g.FontStack.Size <= s.SizeOfFontStack &&
           g.FocusScopeStack.Size == s.SizeOfFocusScopeStack && window->DC.TreeDepth == 0 && !g.CurrentTable &&
           !g.CurrentTabBar && !window->DC.CurrentColumns;
}

// Clip rectangles the scripts pushed this frame, by window.
std::vector<ImGuiWindow*>& scriptClipRects()
{
    // Shared by pushClipRect and popClipRect across calls. The stored pointers are only compared
    // with the current window and not dereferenced.
    static std::vector<ImGuiWindow*> windows;
    // Frame counts are not negative, so the first call takes the branch below.
    static int frame = -1;
    // ImGui rebuilds its clip rectangle stacks with the frame, so entries from an earlier frame no
    // longer match anything and are dropped at the first use in a new one.
    if (frame != ImGui::GetFrameCount()) {
        windows.clear();
        frame = ImGui::GetFrameCount();
    }
    return windows;
}

// ----- adapters -----

bool beginWindow(const std::string& name, bool* open, int flags)
{
    // Set ahead of guarded so that the script's out parameter holds a value even when no frame is
    // open or the call is refused.
    if (open)
        *open = true; // no close request unless ImGui makes one
    return guarded(false, [&] {
        ImGuiContext& g = context();
        // A bit above bit 20 is refused, and so is a negative number, whose top bit is set.
        refuseUnless((flags & ~kScriptWindowFlags) == 0, "ImGui::Begin: flags outside the window flags");
        // The stack also holds the fallback window that ImGui opens with the frame, so its size is
        // one more than the windows scripts have open.
        checkDepth(g.CurrentWindowStack.Size, "ImGui::Begin: too many windows open at once");
        // At the limit a name that ImGui already knows may still open; only a new name is refused.
        refuseUnless(g.Windows.Size < kMaxWindows || ImGui::FindWindowByName(name.c_str()),
                     "ImGui::Begin: too many windows");
        // A false result means collapsed or fully clipped, yet the window has been begun all the
        // same: the script must call End in either case.
        return ImGui::Begin(name.c_str(), open, flags);
    });
}
bool beginOpen(const std::string& name, bool* open, int flags) { return beginWindow(name, open, flags); }
// A null pointer tells ImGui to show no close button, which is the difference from the overload
// with p_open.
bool begin(const std::string& name, int flags) { return beginWindow(name, nullptr, flags); }

bool beginChild(const std::string& id, const Vec2f& size, bool border, int flags)
{
    return guarded(false, [&] {
        ImGuiContext& g = context();
        refuseUnless((flags & ~kScriptWindowFlags) == 0, "ImGui::BeginChild: flags outside the window flags");
        checkDepth(g.CurrentWindowStack.Size, "ImGui::BeginChild: too many windows open at once");
        // ImGui stores a child under a name built from its parent's name and the id, so the plain
        // id cannot be looked up as in beginWindow. At the limit a child is refused whether or not
        // it exists already.
        refuseUnless(g.Windows.Size < kMaxWindows, "ImGui::BeginChild: too many windows");
        // As with Begin, EndChild must follow whatever the result is.
        return ImGui::BeginChild(id.c_str(), sane(size), border, flags);
    });
}

void end()
{
    guardedVoid([] {
        ImGuiContext& g = context();
        // The bottom entry is ImGui's fallback window, which ImGui closes itself at the end of the
        // frame, so a script may end a window only while there are at least two.
        refuseUnless(g.CurrentWindowStack.Size > 1, "ImGui::End: no window begun");
        refuseUnless(!(g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow),
                     "ImGui::End: the current window is a child window (EndChild ends it)");
        // After this refusal the window is still open and current, so its stacks can still be
        // popped; otherwise the host closes it at the end of the frame.
        refuseUnless(windowStacksBalanced(), "ImGui::End: the window's pushed ids, groups or styles are not popped");
        ImGui::End();
    });
}

void endChild()
{
    guardedVoid([] {
        ImGuiContext& g = context();
        // Popups and child menus can carry the child flag as well but are ended by other calls, so
        // the flag alone does not prove that BeginChild opened the window.
        refuseUnless(g.CurrentWindowStack.Size > 1 && (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow) &&
                         !(g.CurrentWindow->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu)),
                     "ImGui::EndChild: no child window begun");
        refuseUnless(windowStacksBalanced(),
                     "ImGui::EndChild: the window's pushed ids, groups or styles are not popped");
        ImGui::EndChild();
    });
}

void pushStyleColor(int idx, const SColor& colour)
{
    guardedVoid([&] {
        // ImGui uses the number as an index into its colour array, so it is checked first.
        refuseUnless(idx >= 0 && idx < ImGuiCol_COUNT, "ImGui::PushStyleColor: no such style colour");
        // The colour stack belongs to the context, not to a window: a colour pushed before Begin
        // applies to that window too.
        checkDepth(context().ColorStack.Size, "ImGui::PushStyleColor: too many pushed colours");
        ImGui::PushStyleColor(idx, toImGui(colour));
    });
}
SColor getStyleColor(int idx)
{
    return guarded(SColor(0), [&] {
        refuseUnless(idx >= 0 && idx < ImGuiCol_COUNT, "ImGui::GetStyleColor: no such style colour");
        // This is the colour as stored in the style, without the style's global alpha applied.
        return toScript(ImGui::GetStyleColorVec4(idx));
    });
}
void popStyleColor(int count)
{
    guardedVoid([&] {
        // A count of 0 is accepted and pops nothing. The limit is the whole context's stack, so
        // colours pushed before the current window began may be popped inside it.
        refuseUnless(count >= 0 && count <= context().ColorStack.Size,
                     "ImGui::PopStyleColor: more colours than were pushed");
        ImGui::PopStyleColor(count);
    });
}
void pushStyleVarFloat(int idx, f32 value)
{
    guardedVoid([&] {
        // The range check does not tell float variables from vector ones. Pushing the wrong kind
        // is left to ImGui's own assertion, which guarded turns into a script exception.
        refuseUnless(idx >= 0 && idx < ImGuiStyleVar_COUNT, "ImGui::PushStyleVar: no such style variable");
        checkDepth(context().StyleVarStack.Size, "ImGui::PushStyleVar: too many pushed style variables");
        ImGui::PushStyleVar(idx, sane(value));
    });
}
void pushStyleVarVec(int idx, const Vec2f& value)
{
    guardedVoid([&] {
        refuseUnless(idx >= 0 && idx < ImGuiStyleVar_COUNT, "ImGui::PushStyleVar: no such style variable");
        checkDepth(context().StyleVarStack.Size, "ImGui::PushStyleVar: too many pushed style variables");
        // sane returns an ImVec2 here and a float in the function above, and that alone selects
        // the PushStyleVar overload.
        ImGui::PushStyleVar(idx, sane(value));
    });
}
void popStyleVar(int count)
{
    guardedVoid([&] {
        // Like colours, style variables are counted for the whole context; a negative count is
        // refused along with one that is too large.
        refuseUnless(count >= 0 && count <= context().StyleVarStack.Size,
                     "ImGui::PopStyleVar: more style variables than were pushed");
        ImGui::PopStyleVar(count);
    });
}

void pushIdText(const std::string& id)
{
    guardedVoid([&] {
        // Ids are stacked per window, so the depth is that of the current window alone.
        checkDepth(context().CurrentWindow->IDStack.Size, "ImGui::PushID: too many pushed ids");
        // Passing both ends takes the length from the string object instead of searching for a
        // terminator.
        ImGui::PushID(id.data(), id.data() + id.size());
    });
}
void pushIdInt(int id)
{
    guardedVoid([&] {
        checkDepth(context().CurrentWindow->IDStack.Size, "ImGui::PushID: too many pushed ids");
        ImGui::PushID(id);
    });
}
void popId()
{
    guardedVoid([] {
        ImGuiContext& g = context();
        // The first condition protects what was on the stack when the window began, the second the
        // window's own id at the bottom. With one entry at the begin, a PushID makes two; one
        // PopID passes and a second is refused.
        refuseUnless(g.CurrentWindow->IDStack.Size > g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfIDStack &&
                         g.CurrentWindow->IDStack.Size > 1,
                     "ImGui::PopID: no id pushed in this window");
        ImGui::PopID();
    });
}
u32 getId(const std::string& id)
{
    // The result depends on the ids pushed at the moment: the same text gives another number under
    // another PushID.
    return guarded(u32(0), [&] { return u32(ImGui::GetID(id.data(), id.data() + id.size())); });
}

void textUnformatted(const std::string& text)
{
    // The text is not read as a format, so a percent sign appears as it is. Both Text and
    // TextUnformatted are registered on this function.
    guardedVoid([&] { ImGui::TextUnformatted(text.data(), text.data() + text.size()); });
}
void textColored(const SColor& colour, const std::string& text)
{
    // The fixed "%s" keeps script text out of the format argument: a text such as "50%d" is shown
    // literally instead of making ImGui read an argument that was not passed. The other formatted
    // text calls below do the same.
    guardedVoid([&] { ImGui::TextColored(toImGui(colour), "%s", text.c_str()); });
}
void textDisabled(const std::string& text) { guardedVoid([&] { ImGui::TextDisabled("%s", text.c_str()); }); }
void labelText(const std::string& label, const std::string& text)
{
    guardedVoid([&] { ImGui::LabelText(label.c_str(), "%s", text.c_str()); });
}
void bulletText(const std::string& text) { guardedVoid([&] { ImGui::BulletText("%s", text.c_str()); }); }

bool button(const std::string& text, const Vec2f& size)
{
    // A size of 0 on an axis lets ImGui fit the button to its label on that axis.
    return guarded(false, [&] { return ImGui::Button(text.c_str(), sane(size)); });
}
bool smallButton(const std::string& text)
{
    return guarded(false, [&] { return ImGui::SmallButton(text.c_str()); });
}
void invisibleButton(const std::string& id, const Vec2f& size)
{
    // ImGui asserts that neither side is 0, which also catches a not-a-number that sane turned
    // into 0. The press result is dropped; scripts can ask IsItemClicked or IsItemActive right
    // afterwards.
    guardedVoid([&] { ImGui::InvisibleButton(id.c_str(), sane(size)); });
}
bool arrowButton(const std::string& text, int dir)
{
    return guarded(false, [&] {
        // ImGuiDir_None is -1 and so falls outside the range, as an arrow needs a direction.
        refuseUnless(dir >= ImGuiDir_Left && dir <= ImGuiDir_Down, "ImGui::ArrowButton: no such direction");
        return ImGui::ArrowButton(text.c_str(), dir);
    });
}
bool checkbox(const std::string& label, bool current)
{
    return guarded(false, [&] {
        // ImGui flips this local copy, which is then discarded. The result says that the box was
        // toggled in this frame, not its new state: a click returns true whether current was false
        // or true, and the script must flip its own variable.
        bool value = current;
        return ImGui::Checkbox(label.c_str(), &value);
    });
}
f32 sliderFloat(const std::string& id, f32 v, f32 min, f32 max, f32 power)
{
    // Without an open frame the script gets its own value back unchanged, so assigning the result
    // to the variable does no harm.
    return guarded(v, [&] {
        f32 value = sane(v);
        // ImGui takes the bounds by pointer, hence named copies. After sane they are far inside
        // the half-range that ImGui asserts for float sliders.
        const f32 lo = sane(min), hi = sane(max);
        // A power other than 1 is the logarithmic slider that replaced it.
        const ImGuiSliderFlags flags = power != 1.0f ? ImGuiSliderFlags_Logarithmic : ImGuiSliderFlags_None;
        ImGui::SliderScalar(id.c_str(), ImGuiDataType_Float, &value, &lo, &hi, "%.3f", flags);
        return value;
    });
}
int sliderInt(const std::string& id, int v, int min, int max)
{
    return guarded(v, [&] {
        constexpr int kLimit = INT32_MAX / 2;
        // Both bounds are tested on both sides because min may be greater than max. At the
        // extremes the span is 1073741823 * 2 = 2147483646, which still fits a 32-bit signed
        // integer.
        refuseUnless(min >= -kLimit && max <= kLimit && min <= kLimit && max >= -kLimit,
                     "ImGui::SliderInt: min and max must lie within 1073741823 of 0");
        int value = v;
        ImGui::SliderScalar(id.c_str(), ImGuiDataType_S32, &value, &min, &max, "%d", ImGuiSliderFlags_None);
        // The value is returned instead of ImGui's changed flag; a script detects a change by
        // comparing it with what it passed in.
        return value;
    });
}

// ----- direct bindings whose declaration differs a little -----

bool isWindowFocused() { return guarded(false, [] { return ImGui::IsWindowFocused(0); }); }
bool isWindowHovered() { return guarded(false, [] { return ImGui::IsWindowHovered(0); }); }
// Button 0 is the left mouse button.
bool isItemClicked() { return guarded(false, [] { return ImGui::IsItemClicked(0); }); }
// The parameter exists to match the script declaration and has no effect, as ImGui's focus test
// knows no button.
bool isItemFocused(int /*mouse_button*/) { return guarded(false, [] { return ImGui::IsItemFocused(); }); }
// The script declaration returns a Vec2f although ImGui gives one number. Here and in
// getCursorPosY that number is in X, and Y is 0.
Vec2f getCursorPosX() { return guarded(Vec2f(0, 0), [] { return Vec2f(ImGui::GetCursorPosX(), 0.0f); }); }
Vec2f getCursorPosY() { return guarded(Vec2f(0, 0), [] { return Vec2f(ImGui::GetCursorPosY(), 0.0f); }); }
float getWindowContentRegionWidth()
{
    // The two edges are relative to the window: from 8 to 192 the width is 184.
    return guarded(0.0f, [] { return ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x; });
}
// Also registered as GetTextLineHeight, since ImGui's line height without spacing is the font
// size.
float getFontSize() { return guarded(0.0f, [] { return ImGui::GetFontSize(); }); }

void pushItemWidth(f32 width)
{
    guardedVoid([&] {
        checkDepth(context().CurrentWindow->DC.ItemWidthStack.Size, "ImGui::PushItemWidth: too many pushed widths");
        ImGui::PushItemWidth(sane(width));
    });
}
void popItemWidth()
{
    guardedVoid([] {
        // The widths are kept in the current window, so one pushed in an outer window cannot be
        // popped from inside a child.
        refuseUnless(context().CurrentWindow->DC.ItemWidthStack.Size > 0, "ImGui::PopItemWidth: no width pushed");
        ImGui::PopItemWidth();
    });
}
void pushTextWrapPos(f32 pos)
{
    guardedVoid([&] {
        checkDepth(context().CurrentWindow->DC.TextWrapPosStack.Size,
                   "ImGui::PushTextWrapPos: too many pushed wrap positions");
        // At 0 the text wraps at the end of the content region; a negative position turns wrapping
        // off.
        ImGui::PushTextWrapPos(sane(pos));
    });
}
void popTextWrapPos()
{
    guardedVoid([] {
        refuseUnless(context().CurrentWindow->DC.TextWrapPosStack.Size > 0,
                     "ImGui::PopTextWrapPos: no wrap position pushed");
        ImGui::PopTextWrapPos();
    });
}
void pushAllowKeyboardFocus(bool allow)
{
    guardedVoid([&] {
        // The item flag stack is common to the context and shared with pushButtonRepeat, so the
        // limit applies to both together.
        checkDepth(context().ItemFlagsStack.Size, "ImGui::PushAllowKeyboardFocus: too many pushed item flags");
        ImGui::PushAllowKeyboardFocus(allow);
    });
}
void pushButtonRepeat(bool repeat)
{
    guardedVoid([&] {
        checkDepth(context().ItemFlagsStack.Size, "ImGui::PushButtonRepeat: too many pushed item flags");
        ImGui::PushButtonRepeat(repeat);
    });
}
// Both pop ImGui's item-flag stack.
void popItemFlag()
{
    guardedVoid([] {
        // The bottom entry is ImGui's default, put there when the frame starts, and must stay. The
        // newest flag goes whichever script name was used: after PushAllowKeyboardFocus and
        // PushButtonRepeat, PopAllowKeyboardFocus removes the button repeat.
        refuseUnless(context().ItemFlagsStack.Size > 1, "ImGui: no item flag pushed");
        ImGui::PopItemFlag();
    });
}
void beginGroup()
{
    guardedVoid([] {
        checkDepth(context().GroupStack.Size, "ImGui::BeginGroup: too many groups open");
        ImGui::BeginGroup();
    });
}
void endGroup()
{
    guardedVoid([] {
        ImGuiContext& g = context();
        // Groups of different windows share one stack. A group opened in an outer window is
        // already counted when a child begins, so with 1 recorded and 1 present EndGroup is
        // refused inside the child. The size test also comes first so that back() is not called on
        // an empty stack.
        refuseUnless(g.GroupStack.Size > g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfGroupStack &&
                         g.GroupStack.back().WindowID == g.CurrentWindow->ID,
                     "ImGui::EndGroup: no group begun in this window");
        ImGui::EndGroup();
    });
}
void pushClipRect(const Vec2f& min, const Vec2f& max, bool intersect)
{
    guardedVoid([&] {
        std::vector<ImGuiWindow*>& pushed = scriptClipRects();
        checkDepth(int(pushed.size()), "ImGui::PushClipRect: too many pushed clip rectangles");
        ImGui::PushClipRect(sane(min), sane(max), intersect);
        // Recorded after ImGui has taken the rectangle: if that call throws, the list does not
        // claim a push that did not happen.
        pushed.push_back(context().CurrentWindow);
    });
}
void popClipRect()
{
    guardedVoid([] {
        std::vector<ImGuiWindow*>& pushed = scriptClipRects();
        ImGuiWindow* window = context().CurrentWindow;
        // ImGui pushes clip rectangles of its own for a window, so the size of its stack does not
        // show what a script may pop. The newest entry must be a script's push in this very
        // window.
        refuseUnless(!pushed.empty() && pushed.back() == window && window->DrawList->_ClipRectStack.Size > 1,
                     "ImGui::PopClipRect: no clip rectangle pushed in this window");
        ImGui::PopClipRect();
        // Removed only once ImGui's pop has returned, so that the list and ImGui's stack stay in
        // step.
        pushed.pop_back();
    });
}
bool isRectVisibleSize(const Vec2f& size)
{
    // Tests a rectangle of this size starting at the current cursor position; the overload below
    // takes two corners in screen coordinates.
    return guarded(false, [&] { return ImGui::IsRectVisible(sane(size)); });
}
bool isRectVisibleRect(const Vec2f& min, const Vec2f& max)
{
    return guarded(false, [&] { return ImGui::IsRectVisible(sane(min), sane(max)); });
}

// Textures are not shown in ImGui windows.
void image(const std::string&) {}
// The unused parameters must stay in line with the declaration registered below, as the script
// engine passes arguments by it.
void imageSized(const std::string&, const Vec2f&, const Vec2f&, const Vec2f&, const SColor&, const SColor&) {}
bool imageButton(const std::string&, const Vec2f&, const Vec2f&, const Vec2f&, int, const SColor&, const SColor&)
{
    // Reports no press, so a script's branch on ImageButton is not entered.
    return false;
}

} // namespace

void registerImGuiScriptApi(asIScriptEngine* engine)
{
    if (!engine)
        return;
    ScriptRegistration reg(engine, "ImGui");
    // The declarations that follow land in this namespace, so scripts call ImGui::Button and the
    // like. The types they name, such as Vec2f, SColor and string, must be registered with the
    // engine beforehand.
    reg.check(engine->SetDefaultNamespace("ImGui"), "namespace");
// An ImGui function with overloads cannot be named here alone; it needs a cast that picks one, as
// with SetScrollX below.
#define DIRECT(decl, fn) reg.function(decl, asFUNCTION(Direct<fn>::call))
    // Adapters.
    reg.function("bool Begin(const string &in name, bool &out p_open, int flags = 0)", asFUNCTION(beginOpen));
    reg.function("bool Begin(const string &in name, int flags = 0)", asFUNCTION(begin));
    // AngelScript keeps a default argument as text and compiles it where a script leaves the
    // argument out, so the name Vec2f_zero must be known there. The C++ function receives the full
    // list in either case.
    reg.function("bool BeginChild(const string &in str_id, const Vec2f &in size = Vec2f_zero, bool border = false, "
                 "int flags = 0)",
                 asFUNCTION(beginChild));
    reg.function("void PushStyleColor(int idx, const SColor &in color)", asFUNCTION(pushStyleColor));
    reg.function("SColor GetStyleColor(int idx)", asFUNCTION(getStyleColor));
    reg.function("void PushID(const string &in str_id)", asFUNCTION(pushIdText));
    reg.function("u32 GetID(const string &in str_id)", asFUNCTION(getId));
    reg.function("void TextUnformatted(const string& in text)", asFUNCTION(textUnformatted));
    reg.function("void Text(const string &in text)", asFUNCTION(textUnformatted));
    reg.function("void TextColored(const SColor &in color, const string &in text)", asFUNCTION(textColored));
    reg.function("void TextDisabled(const string &in text)", asFUNCTION(textDisabled));
    reg.function("void LabelText(const string &in label, const string &in text)", asFUNCTION(labelText));
    reg.function("void BulletText(const string &in text)", asFUNCTION(bulletText));
    reg.function("bool Button(const string &in text, const Vec2f &in size = Vec2f_zero)", asFUNCTION(button));
    reg.function("bool SmallButton(const string &in text)", asFUNCTION(smallButton));
    reg.function("void InvisibleButton(const string &in str_id, const Vec2f &in size)", asFUNCTION(invisibleButton));
    reg.function("bool ArrowButton(const string &in text, int dir)", asFUNCTION(arrowButton));
    reg.function("bool Checkbox(const string &in label, bool current_value)", asFUNCTION(checkbox));
    reg.function("float SliderFloat(const string &in str_id, float v, float min, float max, float power = 1.0f)",
                 asFUNCTION(sliderFloat));
    reg.function("int SliderInt(const string &in str_id, int v, int min, int max)", asFUNCTION(sliderInt));

    // Bound to ImGui's function of the same name.
    reg.function("void End()", asFUNCTION(end));
    reg.function("void EndChild()", asFUNCTION(endChild));
    DIRECT("bool IsWindowAppearing()", ImGui::IsWindowAppearing);
    DIRECT("bool IsWindowCollapsed()", ImGui::IsWindowCollapsed);
    reg.function("bool IsWindowFocused()", asFUNCTION(isWindowFocused));
    reg.function("bool IsWindowHovered()", asFUNCTION(isWindowHovered));
    DIRECT("Vec2f GetWindowPos()", ImGui::GetWindowPos);
    DIRECT("Vec2f GetWindowSize()", ImGui::GetWindowSize);
    DIRECT("float GetWindowWidth()", ImGui::GetWindowWidth);
    DIRECT("float GetWindowHeight()", ImGui::GetWindowHeight);
    DIRECT("void SetNextWindowPos(const Vec2f &in pos, int cond = 0, const Vec2f &in pivot = Vec2f_zero)",
           ImGui::SetNextWindowPos);
    DIRECT("void SetNextWindowSize(const Vec2f &in pos, int cond = 0)", ImGui::SetNextWindowSize);
    DIRECT("void SetNextWindowContentSize(const Vec2f &in size)", ImGui::SetNextWindowContentSize);
    DIRECT("void SetNextWindowCollapsed(bool collapsed, int cond = 0)", ImGui::SetNextWindowCollapsed);
    DIRECT("void SetNextWindowFocus()", ImGui::SetNextWindowFocus);
    DIRECT("void SetNextWindowBgAlpha(float alpha)", ImGui::SetNextWindowBgAlpha);
    DIRECT("Vec2f GetContentRegionMax()", ImGui::GetContentRegionMax);
    DIRECT("Vec2f GetContentRegionAvail()", ImGui::GetContentRegionAvail);
    DIRECT("Vec2f GetWindowContentRegionMin()", ImGui::GetWindowContentRegionMin);
    DIRECT("Vec2f GetWindowContentRegionMax()", ImGui::GetWindowContentRegionMax);
    reg.function("float GetWindowContentRegionWidth()", asFUNCTION(getWindowContentRegionWidth));
    DIRECT("float GetScrollX()", ImGui::GetScrollX);
    DIRECT("float GetScrollY()", ImGui::GetScrollY);
    DIRECT("float GetScrollMaxX()", ImGui::GetScrollMaxX);
    DIRECT("float GetScrollMaxY()", ImGui::GetScrollMaxY);
    // ImGui's internal header adds overloads that take a window, hence the cast to the one for the
    // current window.
    DIRECT("void SetScrollX(float scroll_x)", static_cast<void (*)(float)>(ImGui::SetScrollX));
    DIRECT("void SetScrollY(float scroll_y)", static_cast<void (*)(float)>(ImGui::SetScrollY));
    DIRECT("void SetScrollHereX(float center_x_ratio = 0.5)", ImGui::SetScrollHereX);
    DIRECT("void SetScrollHereY(float center_y_ratio = 0.5)", ImGui::SetScrollHereY);
    DIRECT("void SetScrollFromPosX(float local_x, float center_x_ratio = 0.5)",
           static_cast<void (*)(float, float)>(ImGui::SetScrollFromPosX));
    DIRECT("void SetScrollFromPosY(float local_y, float center_y_ratio = 0.5)",
           static_cast<void (*)(float, float)>(ImGui::SetScrollFromPosY));
    reg.function("void PopStyleColor(int count = 1)", asFUNCTION(popStyleColor));
    reg.function("void PushStyleVar(int idx, float val)", asFUNCTION(pushStyleVarFloat));
    reg.function("void PushStyleVar(int idx, const Vec2f &in val)", asFUNCTION(pushStyleVarVec));
    reg.function("void PopStyleVar(int count = 1)", asFUNCTION(popStyleVar));
    reg.function("float GetFontSize()", asFUNCTION(getFontSize));
    DIRECT("Vec2f GetFontTexUvWhitePixel()", ImGui::GetFontTexUvWhitePixel);
    reg.function("void PushItemWidth(float item_width)", asFUNCTION(pushItemWidth));
    reg.function("void PopItemWidth()", asFUNCTION(popItemWidth));
    DIRECT("void SetNextItemWidth(float item_width)", ImGui::SetNextItemWidth);
    DIRECT("float CalcItemWidth()", ImGui::CalcItemWidth);
    reg.function("void PushTextWrapPos(float wrap_local_pos = 0.0)", asFUNCTION(pushTextWrapPos));
    reg.function("void PopTextWrapPos()", asFUNCTION(popTextWrapPos));
    reg.function("void PushAllowKeyboardFocus(bool allow_keyboard_focus)", asFUNCTION(pushAllowKeyboardFocus));
    // Shares its function with PopButtonRepeat, because ImGui keeps both settings on one stack.
    reg.function("void PopAllowKeyboardFocus()", asFUNCTION(popItemFlag));
    reg.function("void PushButtonRepeat(bool repeat)", asFUNCTION(pushButtonRepeat));
    reg.function("void PopButtonRepeat()", asFUNCTION(popItemFlag));
    DIRECT("void Separator()", ImGui::Separator);
    // A negative spacing makes ImGui use the spacing of the current style.
    DIRECT("void SameLine(float offset_from_start_x = 0.0, float spacing = -1.0)", ImGui::SameLine);
    DIRECT("void NewLine()", ImGui::NewLine);
    DIRECT("void Spacing()", ImGui::Spacing);
    DIRECT("void Dummy(const Vec2f &in size)", ImGui::Dummy);
    DIRECT("void Indent(float indent_w = 0.0)", ImGui::Indent);
    DIRECT("void Unindent(float indent_w = 0.0)", ImGui::Unindent);
    reg.function("void BeginGroup()", asFUNCTION(beginGroup));
    reg.function("void EndGroup()", asFUNCTION(endGroup));
    DIRECT("Vec2f GetCursorPos()", ImGui::GetCursorPos);
    reg.function("Vec2f GetCursorPosX()", asFUNCTION(getCursorPosX));
    reg.function("Vec2f GetCursorPosY()", asFUNCTION(getCursorPosY));
    DIRECT("void SetCursorPos(const Vec2f &in local_pos)", ImGui::SetCursorPos);
    DIRECT("void SetCursorPosX(float local_x)", ImGui::SetCursorPosX);
    DIRECT("void SetCursorPosY(float local_y)", ImGui::SetCursorPosY);
    DIRECT("Vec2f ImGui::GetCursorStartPos()", ImGui::GetCursorStartPos);
    DIRECT("Vec2f GetCursorScreenPos()", ImGui::GetCursorScreenPos);
    DIRECT("void SetCursorScreenPos(const Vec2f &in pos)", ImGui::SetCursorScreenPos);
    DIRECT("void AlignTextToFramePadding()", ImGui::AlignTextToFramePadding);
    reg.function("float GetTextLineHeight()", asFUNCTION(getFontSize));
    DIRECT("float GetTextLineHeightWithSpacing()", ImGui::GetTextLineHeightWithSpacing);
    DIRECT("float GetFrameHeight()", ImGui::GetFrameHeight);
    DIRECT("float GetFrameHeightWithSpacing()", ImGui::GetFrameHeightWithSpacing);
    reg.function("void PushID(int int_id)", asFUNCTION(pushIdInt));
    reg.function("void PopID()", asFUNCTION(popId));
    DIRECT("void Bullet()", ImGui::Bullet);
    DIRECT("float GetTreeNodeToLabelSpacing()", ImGui::GetTreeNodeToLabelSpacing);
    DIRECT("void SetNextItemOpen(bool is_open, int cond = 0)", ImGui::SetNextItemOpen);
    reg.function("void PushClipRect(const Vec2f &in clip_rect_min, const Vec2f &in clip_rect_max, bool "
                 "intersect_with_current_clip_rect)",
                 asFUNCTION(pushClipRect));
    reg.function("void PopClipRect()", asFUNCTION(popClipRect));
    DIRECT("void SetItemDefaultFocus()", ImGui::SetItemDefaultFocus);
    // An offset below -1 trips ImGui's assertion and reaches the script as an exception.
    DIRECT("void SetKeyboardFocusHere(int offset = 0)", ImGui::SetKeyboardFocusHere);
    DIRECT("bool IsItemHovered(int flags = 0)", ImGui::IsItemHovered);
    DIRECT("bool IsItemActive()", ImGui::IsItemActive);
    reg.function("bool IsItemFocused(int mouse_button = 0)", asFUNCTION(isItemFocused));
    reg.function("bool IsItemClicked()", asFUNCTION(isItemClicked));
    DIRECT("bool IsItemVisible()", ImGui::IsItemVisible);
    DIRECT("bool IsItemEdited()", ImGui::IsItemEdited);
    DIRECT("bool IsItemActivated()", ImGui::IsItemActivated);
    DIRECT("bool IsItemDeactivated()", ImGui::IsItemDeactivated);
    DIRECT("bool IsItemDeactivatedAfterEdit()", ImGui::IsItemDeactivatedAfterEdit);
    DIRECT("bool IsItemToggledOpen()", ImGui::IsItemToggledOpen);
    DIRECT("bool IsAnyItemHovered()", ImGui::IsAnyItemHovered);
    DIRECT("bool IsAnyItemActive()", ImGui::IsAnyItemActive);
    DIRECT("bool IsAnyItemFocused()", ImGui::IsAnyItemFocused);
    DIRECT("Vec2f GetItemRectMin()", ImGui::GetItemRectMin);
    DIRECT("Vec2f GetItemRectMax()", ImGui::GetItemRectMax);
    DIRECT("Vec2f GetItemRectSize()", ImGui::GetItemRectSize);
    DIRECT("void SetItemAllowOverlap()", ImGui::SetItemAllowOverlap);
    reg.function("bool IsRectVisible(const Vec2f &in size)", asFUNCTION(isRectVisibleSize));
    reg.function("bool IsRectVisible(const Vec2f &in rect_min, const Vec2f &in rect_max)",
                 asFUNCTION(isRectVisibleRect));
    DIRECT("double GetTime()", ImGui::GetTime);
    DIRECT("int GetFrameCount()", ImGui::GetFrameCount);
#undef DIRECT

    // Registered without effect.
    reg.function("void Image(const string &in texture_name)", asFUNCTION(image));
    reg.function("void Image(const string &in texture_name, const Vec2f &in size, const Vec2f &in uv0 = Vec2f(0, 0), "
                 "const Vec2f &in uv1 = Vec2f(-1, -1), const SColor &in tint_col = SColor(255, 255, 255, 255), const "
                 "SColor &in border_col = SColor(0, 0, 0, 0))",
                 asFUNCTION(imageSized));
    reg.function("bool ImageButton(const string &in texture_name, const Vec2f &in size, const Vec2f &in uv0 = "
                 "Vec2f(0, 0), const Vec2f &in uv1 = Vec2f(1, 1), int frame_padding = -1, const SColor &in bg_col = "
                 "SColor(0, 0, 0, 0), const SColor &in tint_col = SColor(255, 255, 255, 255))",
                 asFUNCTION(imageButton));
    // Back to the global namespace, as the setting stays on the engine and would otherwise apply
    // to whatever is registered next.
    reg.check(engine->SetDefaultNamespace(""), "namespace");
}
