// The GUI namespace: one native per declaration. Where a declaration's
// arguments differ from the operation's (a single scale for both axes, a
// team or a colour left out) a small adapter here fills them in, so that no
// native is called with arguments of another shape than its declaration's.
#include "gfx/GuiScriptNamespace.h"

#include <angelscript.h>

#include "gfx/GuiDrawing.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;
using guidraw::screenRect;

namespace {
// Stands in for the colour wherever a declaration has none.
constexpr u32 kWhite = 0xFFFFFFFF;

// The two LoadSkin forms get different names here because asFUNCTION takes a bare function name,
// and an overloaded one would be ambiguous.
bool loadSkin(const std::string& path) { return guidraw::loadSkin(path); }
bool loadSkinWithFont(const std::string& path, const std::string& font) { return guidraw::loadSkin(path, font); }

// The style is a template argument because a script call passes only the two corners; each
// instantiation has its own address to register.
template <GuiSkinStyle S> void drawStyle(Vec2f ul, Vec2f lr) { guidraw::drawStyle(S, screenRect(ul, lr)); }
void drawPaneTinted(Vec2f ul, Vec2f lr, SColor c)
{
    // Goes through the skin with an explicit colour, so like the untinted pane it draws nothing
    // when there is no skin hook.
    guidraw::drawStyleInColour(GuiSkinStyle::GamePane, screenRect(ul, lr), c.color);
}
// The game rectangle without a colour is white.
void drawRectangleWhite(Vec2f ul, Vec2f lr)
{
    guidraw::drawStyleInColour(GuiSkinStyle::GameRectangle, screenRect(ul, lr), kWhite);
}
// Unlike the white form this fills a plain quad on the screen queue and does not use the skin, so
// the two DrawRectangle overloads differ in more than colour.
void drawRectangleColour(Vec2f ul, Vec2f lr, SColor c) { guidraw::drawFilledRectangle(screenRect(ul, lr), c.color); }
void drawProgressBar(Vec2f ul, Vec2f lr, f32 percent) { guidraw::drawProgressBar(ul, lr, percent); }

// The points are world positions; guidraw projects them to the screen. The same holds for the
// arrow and spline adapters below.
void drawLine(Vec2f a, Vec2f b, SColor c) { guidraw::drawWorldLine(a, b, c.color); }
void drawArrow(Vec2f a, Vec2f b, SColor c) { guidraw::drawArrow(a, b, c.color); }
void drawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, int steps, SColor c)
{
    guidraw::drawSpline(a, b, h1, h2, steps, c.color);
}
void drawSplineArrow(Vec2f a, Vec2f b, SColor c) { guidraw::drawSplineArrow(a, b, c.color); }

// The 2D variants: the world points under the screen points.
Vec2f world(Vec2f screen)
{
    const GuiDrawingHooks& hooks = guiDrawingHooks();
    // The inverse of the projection that drawWorldLine applies later, so a screen point comes back
    // to where the script put it. With neither transform installed both directions leave the point
    // unchanged.
    return hooks.screenToWorld ? hooks.screenToWorld(screen) : screen;
}
void drawLine2D(Vec2f a, Vec2f b, SColor c) { guidraw::drawWorldLine(world(a), world(b), c.color); }
// Only the end points are given in screen pixels. The head is still built in world space, 5 units
// long, so at a camera zoom of 2 its strokes measure 10 pixels.
void drawArrow2D(Vec2f a, Vec2f b, SColor c) { guidraw::drawArrow(world(a), world(b), c.color); }
void drawSpline2D(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, int steps, SColor c)
{
    // The handles are converted too, because the curve is built in world space from all four
    // points; mixing the two spaces would bend it wrongly.
    guidraw::drawSpline(world(a), world(b), world(h1), world(h2), steps, c.color);
}
// The handles are derived from the world distance between the converted ends, so the curve keeps
// its proportions under a zoom.
void drawSplineArrow2D(Vec2f a, Vec2f b, SColor c) { guidraw::drawSplineArrow(world(a), world(b), c.color); }
// Position and radius go on as screen pixels without a conversion, unlike the line, arrow and
// spline adapters without 2D in their names.
void drawCircle(Vec2f pos, f32 radius, SColor c) { guidraw::drawCircle(pos, radius, c.color); }

// Scale 1 means two screen pixels per texture pixel, so a 32x32 token covers 64x64 pixels.
void iconByName(const std::string& name, Vec2f pos) { guidraw::drawIconByName(name, pos, 1.0f); }
void iconByNameScaled(const std::string& name, Vec2f pos, f32 scale) { guidraw::drawIconByName(name, pos, scale); }
bool hasIconName(const std::string& name) { return guidraw::hasIconName(name); }
void iconByNameTeam(const std::string& name, Vec2f pos, f32 sx, f32 sy, int team, SColor c)
{
    guidraw::drawIconByNameForTeam(name, pos, sx, sy, team, c.color);
}

// The team is chosen by the script and the colour stays white, so the only recolouring is what the
// team's texture brings.
void iconTeam(const std::string& f, int frame, Vec2f dim, Vec2f pos, f32 scale, s32 team)
{
    guidraw::drawIcon(f, frame, dim, pos, scale, scale, team, kWhite);
}
// The counterpart of iconTeam: the colour is the script's and the team is fixed at 0.
void iconTinted(const std::string& f, int frame, Vec2f dim, Vec2f pos, f32 scale, SColor c)
{
    guidraw::drawIcon(f, frame, dim, pos, scale, scale, 0, c.color);
}
void iconAxesTinted(const std::string& f, int frame, Vec2f dim, Vec2f pos, f32 sx, f32 sy, SColor c)
{
    guidraw::drawIcon(f, frame, dim, pos, sx, sy, 0, c.color);
}
// The one DrawIcon form that passes on every argument of guidraw::drawIcon; the others fill in the
// scale, team or colour.
void iconGeneral(const std::string& f, int frame, Vec2f dim, Vec2f pos, f32 sx, f32 sy, s32 team, SColor c)
{
    guidraw::drawIcon(f, frame, dim, pos, sx, sy, team, c.color);
}
void iconScaled(const std::string& f, int frame, Vec2f dim, Vec2f pos, f32 scale)
{
    guidraw::drawIcon(f, frame, dim, pos, scale, scale, 0, kWhite);
}
void iconPlain(const std::string& f, int frame, Vec2f dim, Vec2f pos)
{
    guidraw::drawIcon(f, frame, dim, pos, 1.0f, 1.0f, 0, kWhite);
}
// A frame index without a frame size: the frames are taken as the whole
// texture's size, so the index counts whole textures (frame 0 is the texture).
void iconFrameAtPos(const std::string& f, int frame, Vec2f pos, f32 scale)
{
    const Vec2f size = guidraw::imageDimensions(f);
    // A file that does not load measures (-1,-1), so this check also covers a missing texture. For
    // a 64x64 image the grid has one frame per row: frame 0 reads rows 0 to 64, and frame 1 would
    // start at row 64.
    if (size.X < 1 || size.Y < 1)
        return;
    guidraw::drawIcon(f, frame, size, pos, scale, scale, 0, kWhite);
}
void iconWhole(const std::string& f, Vec2f pos) { guidraw::drawWholeIcon(f, pos, 1.0f); }
void iconWholeScaled(const std::string& f, Vec2f pos, f32 scale) { guidraw::drawWholeIcon(f, pos, scale); }
void iconDirect(const std::string& f, Vec2f pos, Vec2f framePos, Vec2f dim)
{
    // The cut-out is given by its position in texture pixels instead of a frame index, with scale
    // 1, team 0 and white filled in.
    guidraw::drawIconDirect(f, pos, framePos, dim, 1.0f, 0, kWhite);
}
void iconDirectFull(const std::string& f, Vec2f pos, Vec2f framePos, Vec2f dim, f32 scale, int team, SColor c)
{
    guidraw::drawIconDirect(f, pos, framePos, dim, scale, team, c.color);
}

using guidraw::LineAlign;
// Shadow mode and translation are template arguments because the script declaration has no
// parameter for them; the function name the script calls decides them at registration.
template <int Shadow, bool Translated>
void boxed(const std::string& t, Vec2f ul, Vec2f lr, SColor c, bool h, bool v, bool pane)
{
    guidraw::drawTextBox(t, ul, lr, c.color, h, v, pane, Shadow, Translated);
}
// A separate function and not a default argument for pane: the engine calls through a pointer,
// where C++ defaults do not apply, so the parameter count must match the declaration exactly.
template <int Shadow, bool Translated>
void boxedNoPane(const std::string& t, Vec2f ul, Vec2f lr, SColor c, bool h, bool v)
{
    guidraw::drawTextBox(t, ul, lr, c.color, h, v, false, Shadow, Translated);
}
// The alignment is fixed at compile time as well, which lets the left-aligned and centred script
// functions share one declaration of three arguments.
template <int Shadow, bool Translated, LineAlign Align> void line(const std::string& t, Vec2f pos, SColor c)
{
    guidraw::drawTextLine(t, pos, c.color, Align, Shadow, Translated);
}

// The size is returned through the reference that the script declares as &out. Without a font it
// is (-1,-1), so a script can tell this from an empty size.
void textDimensions(const std::string& t, Vec2f& dim) { dim = guidraw::textDimensions(t); }
// Unknown names give 32 by 32 and not an error value; hasIconName is the way to tell whether the
// token exists.
void iconDimensions(const std::string& n, Vec2f& dim) { dim = guidraw::iconDimensions(n); }
void imageDimensions(const std::string& f, Vec2f& dim) { dim = guidraw::imageDimensions(f); }
// The choice outlasts the call and is shared by the scripts using this namespace, so text drawn
// later by another script uses it too.
void setFont(const std::string& name) { guidraw::setFont(name); }
} // namespace

// Must run after the string, vector and colour types are registered with the engine; called too
// early, it returns without declaring anything and reports nothing.
void registerGuiDrawingNamespace(asIScriptEngine* engine)
{
    if (!engine)
        return;
    // The declarations name these types; without them nothing is declared
    // (a declaration with an unknown type would spoil the whole engine).
    for (const char* type : {"string", "Vec2f", "SColor"})
        if (!engine->GetTypeInfoByName(type))
            return;
    ScriptRegistration reg(engine, "GUI");
    // The engine puts each following declaration into its current default namespace, so this has
    // to come before the first function and be changed again at the end.
    reg.check(engine->SetDefaultNamespace("GUI"), "namespace");
    using GS = GuiSkinStyle;
    reg.function("bool LoadSkin(const string &in)", asFUNCTION(loadSkin));
    // Script overloads share a name and differ in their parameters, while each is bound to a
    // native of its own whose parameters match that declaration.
    reg.function("bool LoadSkin(const string &in, const string &in)", asFUNCTION(loadSkinWithFont));
    reg.function("void DrawPane(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::GamePane>));
    // This overload shares its name with the skin-coloured pane above; the added SColor argument
    // selects the tinted adapter.
    reg.function("void DrawPane(Vec2f upperleft, Vec2f lowerright, SColor color)", asFUNCTION(drawPaneTinted));
    reg.function("void DrawWindow(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::GameWindow>));
    reg.function("void DrawSunkenPane(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::GameSunkenPane>));
    reg.function("void DrawFramedPane(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::GameFramedPane>));
    reg.function("void DrawButton(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::GameButton>));
    reg.function("void DrawButtonPressed(Vec2f upperleft, Vec2f lowerright)",
                 asFUNCTION(drawStyle<GS::GameButtonPressed>));
    reg.function("void DrawButtonHover(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::GameButtonHover>));
    reg.function("void DrawRectangle(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawRectangleWhite));
    // Bound to the plain filled quad, so this overload still draws when no skin is loaded, while
    // the one above needs the skin.
    reg.function("void DrawRectangle(Vec2f upperleft, Vec2f lowerright, SColor color)", asFUNCTION(drawRectangleColour));
    reg.function("void DrawProgressBar(Vec2f upperleft, Vec2f lowerright, f32 percent)", asFUNCTION(drawProgressBar));
    reg.function("void DrawBubble(Vec2f upperleft, Vec2f lowerright)", asFUNCTION(drawStyle<GS::Bubble>));
    reg.function("void DrawLine(Vec2f a, Vec2f b, SColor color)", asFUNCTION(drawLine));
    reg.function("void DrawArrow(Vec2f a, Vec2f b, SColor color)", asFUNCTION(drawArrow));
    reg.function("void DrawSpline(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, int steps, SColor color)",
                 asFUNCTION(drawSpline));
    reg.function("void DrawSplineArrow(Vec2f a, Vec2f b, SColor color)", asFUNCTION(drawSplineArrow));
    // The 2D declarations have the same parameters as the world versions, so only the function
    // name tells a script which space its points are in.
    reg.function("void DrawLine2D(Vec2f a, Vec2f b, SColor color)", asFUNCTION(drawLine2D));
    reg.function("void DrawArrow2D(Vec2f a, Vec2f b, SColor color)", asFUNCTION(drawArrow2D));
    reg.function("void DrawSpline2D(Vec2f a, Vec2f b, Vec2f h1, Vec2f h2, int steps, SColor color)",
                 asFUNCTION(drawSpline2D));
    reg.function("void DrawSplineArrow2D(Vec2f a, Vec2f b, SColor color)", asFUNCTION(drawSplineArrow2D));
    // The script sees the radius under the parameter name b; the name has no effect on the
    // binding, which goes by type and order.
    reg.function("void DrawCircle(Vec2f pos, f32 b, SColor color)", asFUNCTION(drawCircle));
    reg.function("void DrawIconByName(const string &in iconName, Vec2f pos)", asFUNCTION(iconByName));
    reg.function("void DrawIconByName(const string &in iconName, Vec2f pos, f32 scale)", asFUNCTION(iconByNameScaled));
    reg.function("bool hasIconName(const string &in iconName)", asFUNCTION(hasIconName));
    // The leading :: makes the engine look the types up in the global namespace, although the
    // declaration itself is made inside GUI.
    reg.function("void DrawIconByName( const ::string &in iconName, ::Vec2f pos, ::f32 scaleX, ::f32 scaleY, "
                 "int team_num,  ::SColor color )",
                 asFUNCTION(iconByNameTeam));
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f frameDimension, "
                 "::Vec2f pos, ::f32 scale, ::s32 team_num )",
                 asFUNCTION(iconTeam));
    // This form and the one above have the same number of arguments and differ only in the last
    // type, so a team number or a colour decides which native runs.
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f frameDimension, "
                 "::Vec2f pos, ::f32 scale, ::SColor color )",
                 asFUNCTION(iconTinted));
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f frameDimension, "
                 "::Vec2f pos, ::f32 scaleX, ::f32 scaleY, ::SColor color )",
                 asFUNCTION(iconAxesTinted));
    // Two scales, then team, then colour: the order has to stay equal to iconGeneral's parameters,
    // because the engine passes the arguments by position.
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f frameDimension, "
                 "::Vec2f pos, ::f32 scaleX, ::f32 scaleY, ::s32 team_num, ::SColor color )",
                 asFUNCTION(iconGeneral));
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f frameDimension, "
                 "::Vec2f pos, ::f32 scale )",
                 asFUNCTION(iconScaled));
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f frameDimension, "
                 "::Vec2f pos )",
                 asFUNCTION(iconPlain));
    // With no frame dimension between index and position, this form measures the texture on each
    // call to get the frame size.
    reg.function("void DrawIcon( const ::string &in textureFilename, int iconFrame, ::Vec2f pos, ::f32 scale )",
                 asFUNCTION(iconFrameAtPos));
    reg.function("void DrawIcon( const ::string &in textureFilename, ::Vec2f pos )", asFUNCTION(iconWhole));
    reg.function("void DrawIcon( const ::string &in textureFilename, ::Vec2f pos, ::f32 scale )",
                 asFUNCTION(iconWholeScaled));
    reg.function("void DrawIconDirect(const ::string &in textureFilename, ::Vec2f pos, ::Vec2f framePos, "
                 "::Vec2f frameDimension)",
                 asFUNCTION(iconDirect));
    reg.function("void DrawIconDirect(const ::string &in textureFilename, ::Vec2f pos, ::Vec2f framePos, "
                 "::Vec2f frameDimension, ::f32 scale, ::int team_num, ::SColor color)",
                 asFUNCTION(iconDirectFull));

    // The text functions share three argument lists, one per adapter shape: kBoxed goes with
    // boxed, kBoxedNoPane with boxedNoPane and kLine with line. Pairing a list with another
    // adapter would make the engine call a native with the wrong arguments.
    constexpr const char* kBoxed = "( const ::string &in text, ::Vec2f upperleft, ::Vec2f lowerright, ::SColor color, "
                                   "bool HorCenter, bool VerCenter, bool drawBackgroundPane )";
    constexpr const char* kBoxedNoPane =
        "( const ::string &in text, ::Vec2f upperleft, ::Vec2f lowerright, ::SColor color, bool HorCenter, "
        "bool VerCenter )";
    constexpr const char* kLine = "( const ::string &in text, ::Vec2f pos, ::SColor color )";
    auto text = [&](const char* name, const char* args, const asSFuncPtr& f) {
        // Joins return type, name and arguments, for example void DrawText( const ::string &in
        // text, ::Vec2f pos, ::SColor color ). The temporary string lives until the call returns,
        // which keeps the c_str pointer valid for it.
        reg.function((std::string("void ") + name + args).c_str(), f);
    };
    // The extra parentheses keep the comma between the template arguments from being read as a
    // separator of macro arguments. Mode 2 lets guidraw use the rich-text hook when one is
    // installed.
    text("DrawText", kBoxed, asFUNCTION((boxed<2, false>)));
    text("DrawText", kBoxedNoPane, asFUNCTION((boxedNoPane<2, false>)));
    text("DrawText", kLine, asFUNCTION((line<2, false, LineAlign::Left>)));
    // Centred on pos in both directions; the three other centred functions below use
    // CentredAcross, where pos.Y is the top of the text.
    text("DrawTextCentered", kLine, asFUNCTION((line<2, false, LineAlign::CentredBoth>)));
    text("DrawTranslatedText", kBoxed, asFUNCTION((boxed<2, true>)));
    text("DrawTranslatedText", kBoxedNoPane, asFUNCTION((boxedNoPane<2, true>)));
    text("DrawTranslatedText", kLine, asFUNCTION((line<2, true, LineAlign::Left>)));
    text("DrawTranslatedTextCentered", kLine, asFUNCTION((line<2, true, LineAlign::CentredAcross>)));
    // Mode 1 skips the rich-text path in guidraw, which requires mode 2, so these functions use
    // the plain text drawing even with the hook installed.
    text("DrawShadowedText", kBoxed, asFUNCTION((boxed<1, false>)));
    text("DrawShadowedText", kBoxedNoPane, asFUNCTION((boxedNoPane<1, false>)));
    text("DrawShadowedText", kLine, asFUNCTION((line<1, false, LineAlign::Left>)));
    text("DrawShadowedTextCentered", kLine, asFUNCTION((line<1, false, LineAlign::CentredAcross>)));
    // Translation and shadow are independent: this set passes the text through the translate hook
    // and then draws it in the plain way with mode 1.
    text("DrawShadowedTranslatedText", kBoxed, asFUNCTION((boxed<1, true>)));
    text("DrawShadowedTranslatedText", kBoxedNoPane, asFUNCTION((boxedNoPane<1, true>)));
    text("DrawShadowedTranslatedText", kLine, asFUNCTION((line<1, true, LineAlign::Left>)));
    text("DrawShadowedTranslatedTextCentered", kLine, asFUNCTION((line<1, true, LineAlign::CentredAcross>)));

    // An &out parameter carries no value in; the engine copies the result back to the script's
    // variable after the native returns.
    reg.function("void GetTextDimensions( const ::string &in text, ::Vec2f &out dim  )", asFUNCTION(textDimensions));
    reg.function("void GetIconDimensions( const ::string &in iconName, ::Vec2f &out dim  )",
                 asFUNCTION(iconDimensions));
    reg.function("void GetImageDimensions( const ::string &in fileName, ::Vec2f &out dim  )",
                 asFUNCTION(imageDimensions));
    reg.function("void SetFont(const string &in name)", asFUNCTION(setFont));
    // Moves the default namespace off GUI again, so that whatever is registered on this engine
    // next does not end up in it.
    reg.check(engine->SetDefaultNamespace(""), "namespace");
}
