/*
 * Connects scripts to the banner token table. Small wrappers turn script arguments into the types
 * that pick the right addIconToken overload, and one function registers them with the engine. It
 * has to run after string, Vec2f and SColor are registered.
 */
#include "gui/BannerScriptBindings.h"

#include <angelscript.h>

#include <string>

#include "gfx/script/ScriptRegistration.h"
#include "gui/Banner.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {

void iconTokenTeam(const std::string& name, const std::string& file, Vec2f dim, int frame, int team)
{
    bannertokens::addIconToken(name, file, dim, frame, s32(team));
}
void iconTokenColour(const std::string& name, const std::string& file, Vec2f dim, int frame, SColor colour)
{
    bannertokens::addIconToken(name, file, dim, frame, colour.color);
}
void iconTokenWhite(const std::string& name, const std::string& file, Vec2f dim, int frame)
{
    // The u32 cast selects the colour overload; an s32 here would be taken as a team.
    bannertokens::addIconToken(name, file, dim, frame, u32(0xFFFFFFFF));
}
void colourToken(const std::string& name, SColor colour) { bannertokens::addColorToken(name, colour.color); }
std::string tokenFilename(const std::string& name) { return bannertokens::iconTokenFilename(name); }

} // namespace

void RegisterBannerTokenBindings()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    if (!engine->GetTypeInfoByName("CBanner"))
        engine->RegisterObjectType("CBanner", 0, asOBJ_REF | asOBJ_NOCOUNT);
    // The declarations below name these types and could not be parsed without them. CBanner is
    // registered even if they are absent.
    if (!engine->GetTypeInfoByName("string") || !engine->GetTypeInfoByName("Vec2f")
        || !engine->GetTypeInfoByName("SColor"))
        return;
    ScriptRegistration reg(engine, "");
    // asFUNCTION does not check the signature, so each declaration must be kept in step with its
    // wrapper by hand.
    reg.function("void AddIconToken(const string &in, const string &in, Vec2f frameDimension, int frame, int teamColor)",
                 asFUNCTION(iconTokenTeam));
    reg.function("void AddIconToken(const string &in, const string &in, Vec2f frameDimension, int frame, SColor color)",
                 asFUNCTION(iconTokenColour));
    reg.function("void AddIconToken(const string &in, const string &in, Vec2f frameDimension, int frame)",
                 asFUNCTION(iconTokenWhite));
    reg.function("void AddColorToken(const string &in, SColor color)", asFUNCTION(colourToken));
    reg.function("string getIconTokenFilename(const string &in token)", asFUNCTION(tokenFilename));
}
