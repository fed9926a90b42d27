/*
 * Binds free functions to script names. They fetch the graphics object or the chat console at the
 * moment of the call and have a fixed answer or do nothing when it is absent, so the bindings may
 * be registered before either exists. registerRenderGlobals puts types and enums into the engine
 * ahead of the functions whose declarations use them, and switches the engine's default namespace
 * around each group. The functions outside the unnamed namespace serve C++ callers and scripts
 * alike.
 */
#include "gfx/RenderGlobals.h"

#include <angelscript.h>

#include <cmath>

#include "console/ChatConsole.h"
#include "console/ConsoleColour.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "gfx/ScreenTransforms.h"
#include "gfx/TeamTexture.h"
#include "gfx/script/ScriptRegistration.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

using namespace AngelScript;

namespace {

// asCALL_CDECL_OBJLAST passes the script object as the last argument, which is why self follows
// index here.
PixelOffset* teamTexturePixelOffset(int index, TeamTexture* self) { return self->getPixelOffset(index); }

void scriptSetGameState(int state)
{
    if (CGraphics* graphics = getGraphics())
        graphics->setGameState(state);
}
int scriptGetGameState()
{
    CGraphics* graphics = getGraphics();
    // -1 is neither registered enum value (game 0, menu 1), so a script comparing the result
    // matches neither state.
    return graphics ? graphics->gameState : -1;
}

bool scriptIsPointOnScreen(Vec2f v, f32 margin) { return isPointOnScreen(v, margin); }
f32 interpolationFactor() { CGraphics* g = getGraphics(); return g ? g->interpolationFactor : 0.0f; }
// Element 1 answers both getRenderDeltaTime and getRenderSmoothDeltaTime, element 0 only the exact
// variant. Without a graphics object both give 1/30 rather than 0, so a script may still divide by
// the result.
f32 renderDeltaTime() { CGraphics* g = getGraphics(); return g ? g->frameDeltaTime[1] : 1.0f / 30; }
f32 renderExactDeltaTime() { CGraphics* g = getGraphics(); return g ? g->frameDeltaTime[0] : 1.0f / 30; }
f32 renderCorrectionFactor() { CGraphics* g = getGraphics(); return g ? g->getRenderCorrectionFactor() : 1.0f; }
bool isChatVisible() { CChatConsole* chat = getChatConsole(); return chat && chat->visible; }
bool isChatPromptActive() { CChatConsole* chat = getChatConsole(); return chat && chat->open; }

// The size and antialias flag reach only TrueType fonts (a bitmap font has its own size).
void loadFont(const std::string& name, const std::string& fileName, u32 size)
{
    if (CGraphics* graphics = getGraphics())
        graphics->LoadFont(name, fileName, size, true);
}
void loadFontAntialiased(const std::string& name, const std::string& fileName, u32 size, bool antialias)
{
    if (CGraphics* graphics = getGraphics())
        graphics->LoadFont(name, fileName, size, antialias);
}
bool isFontLoaded(const std::string& name)
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->isFontLoaded(name);
}

// The engine keeps the address of a registered global and not a copy of its value, so this must
// have static storage.
const f32 postprocessAfterHud = 1000.0f;
} // namespace


bool isPointOnScreen(Vec2f v, f32 margin)
{
    CGraphics* graphics = getGraphics();
    if (!graphics || graphics->v_driver == 0)
        return true;
    f32 box[4];
    if (!currentCameraViewBox(box))
        return false;
    // The box holds left, top, right and bottom, and the edges count as inside. With a box from 0
    // to 100 and a margin of 8, X = 108 passes and X = 109 does not; a negative margin shrinks the
    // box.
    return box[0] - margin <= v.X && v.X <= box[2] + margin && box[1] - margin <= v.Y && v.Y <= box[3] + margin;
}

void setChatVisible(bool v)
{
    if (CChatConsole* chat = getChatConsole())
        chat->setVisible(v);
}

void setChatLayout(Vec2f topLeft, Vec2f bottomRight)
{
    CChatConsole* chat = getChatConsole();
    if (!chat)
        return;
    // Scripts supply these floats, so each goes through toScreenInt instead of a plain cast, which
    // is undefined for NaN or huge values.
    chat->windowLeft = toScreenInt(topLeft.X);
    chat->windowTop = toScreenInt(topLeft.Y);
    chat->windowRight = toScreenInt(bottomRight.X);
    chat->windowBottom = toScreenInt(bottomRight.Y);
    chat->customLayout = true;
}

void resetChatLayout()
{
    CChatConsole* chat = getChatConsole();
    if (!chat)
        return;
    // The flag is cleared before updateLayout runs, so the recomputation already sees a chat
    // without a custom layout. A missing graphics object passes a size of 0 by 0.
    chat->customLayout = false;
    CGraphics* graphics = getGraphics();
    chat->updateLayout(graphics ? graphics->screenWidth : 0, graphics ? graphics->screenHeight : 0);
}

void registerRenderGlobals(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "GameState");
    // asOBJ_NOCOUNT means the engine counts no references: a script handle does not keep its
    // object alive. The C++ side owns both types, and a PixelOffset handle points into the list of
    // its TeamTexture.
    reg.check(engine->RegisterObjectType("PixelOffset", 0, asOBJ_REF | asOBJ_NOCOUNT), "PixelOffset");
    reg.check(engine->RegisterObjectProperty("PixelOffset", "int x", asOFFSET(PixelOffset, x)), "PixelOffset x");
    reg.check(engine->RegisterObjectProperty("PixelOffset", "int y", asOFFSET(PixelOffset, y)), "PixelOffset y");
    reg.check(engine->RegisterObjectProperty("PixelOffset", "int level", asOFFSET(PixelOffset, level)),
              "PixelOffset level");
    reg.check(engine->RegisterObjectType("TeamTexture", 0, asOBJ_REF | asOBJ_NOCOUNT), "TeamTexture");
    reg.check(engine->RegisterObjectMethod("TeamTexture", "PixelOffset@ getPixelOffset(int index)",
                                           asFUNCTION(teamTexturePixelOffset), asCALL_CDECL_OBJLAST),
              "TeamTexture getPixelOffset");

    // The enum has to exist before setGameState and getGameState are registered below, since their
    // declarations name it as GameState::State from the global namespace.
    engine->SetDefaultNamespace("GameState");
    reg.check(engine->RegisterEnum("State"), "GameState::State");
    reg.check(engine->RegisterEnumValue("State", "game", 0), "game");
    reg.check(engine->RegisterEnumValue("State", "menu", 1), "menu");
    engine->SetDefaultNamespace("");

    reg.function("bool isPointOnScreen(Vec2f v, float margin = 0.0f)", asFUNCTION(scriptIsPointOnScreen));
    reg.function("float getInterpolationFactor()", asFUNCTION(interpolationFactor));
    reg.function("float getRenderDeltaTime()", asFUNCTION(renderDeltaTime));
    reg.function("float getRenderExactDeltaTime()", asFUNCTION(renderExactDeltaTime));
    // The same function as getRenderDeltaTime under a second script name.
    reg.function("float getRenderSmoothDeltaTime()", asFUNCTION(renderDeltaTime));
    reg.function("float getRenderApproximateCorrectionFactor()", asFUNCTION(renderCorrectionFactor));
    reg.function("void setGameState(GameState::State state)", asFUNCTION(scriptSetGameState));
    reg.function("GameState::State getGameState()", asFUNCTION(scriptGetGameState));
    reg.function("void SetChatVisible(bool v)", asFUNCTION(setChatVisible));
    reg.function("bool IsChatVisible()", asFUNCTION(isChatVisible));
    reg.function("bool IsChatPromptActive()", asFUNCTION(isChatPromptActive));
    reg.function("void SetChatLayout(Vec2f topleft, Vec2f bottomright)", asFUNCTION(setChatLayout));
    reg.function("void ResetChatLayout()", asFUNCTION(resetChatLayout));

    engine->SetDefaultNamespace("ConsoleColour");
    // Pairs a script declaration with the address of the live colour. The leading :: reaches the
    // global SColor type while ConsoleColour is the default namespace. The declarations are not
    // const, so a script that assigns to one changes the console's own colour.
    struct Named { const char* decl; SColor* colour; };
    const Named colours[] = {
        {"::SColor ERROR", &ConsoleColour::ERROR},     {"::SColor WARNING", &ConsoleColour::WARNING},
        {"::SColor GENERIC", &ConsoleColour::GENERIC}, {"::SColor INFO", &ConsoleColour::INFO},
        {"::SColor CRAZY", &ConsoleColour::CRAZY},     {"::SColor SCRIPT", &ConsoleColour::SCRIPT},
        {"::SColor GAME", &ConsoleColour::GAME},       {"::SColor CHATSPEC", &ConsoleColour::CHATSPEC},
        {"::SColor RCON", &ConsoleColour::RCON},       {"::SColor PRIVCHAT", &ConsoleColour::PRIVCHAT},
    };
    for (const Named& c : colours)
        reg.check(engine->RegisterGlobalProperty(c.decl, c.colour), c.decl);
    engine->SetDefaultNamespace("GUI");
    // Both script overloads are called LoadFont, but their C++ functions have different names, so
    // asFUNCTION can take each address without ambiguity. The shorter one turns antialiasing on.
    reg.function("void LoadFont(const string &in name, const string &in filename, u32 size, bool antialias)",
                 asFUNCTION(loadFontAntialiased));
    reg.function("void LoadFont(const string &in name, const string &in filename, u32 size)", asFUNCTION(loadFont));
    reg.function("bool isFontLoaded(const string &in name)", asFUNCTION(isFontLoaded));
    engine->SetDefaultNamespace("");
    // The engine takes a non-const pointer, hence the cast; the const in the script declaration is
    // what stops scripts from writing to the constant.
    reg.check(engine->RegisterGlobalProperty("const f32 POSTPROCESS_AFTER_HUD", const_cast<f32*>(&postprocessAfterHud)),
              "POSTPROCESS_AFTER_HUD");
}
