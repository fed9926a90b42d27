/*
 * Gives scripts two forms of LoadFont and a GUI::isFontLoaded query, each passing its arguments to
 * the graphics object fetched at the time of the call. Without one, loading does nothing and the
 * query answers false.
 */
#include "gfx/script/FontBindings.h"

#include <string>

#include "gfx/Graphics.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;

namespace {
// The size and antialias flag reach only TrueType fonts (a bitmap font has its own size).
void loadFontSized(const std::string& name, const std::string& fileName, u32 size)
{
    if (CGraphics* graphics = getGraphics())
        graphics->LoadFont(name, fileName, size, true);
}
// The two loaders have different C++ names because asFUNCTION takes a plain function name and
// could not choose between overloads.
void loadFontSizedAntialiased(const std::string& name, const std::string& fileName, u32 size, bool antialias)
{
    if (CGraphics* graphics = getGraphics())
        graphics->LoadFont(name, fileName, size, antialias);
}
bool isFontLoaded(const std::string& name)
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->isFontLoaded(name);
}
} // namespace

void registerFontLoadingFunctions(asIScriptEngine* engine)
{
    ScriptRegistration r(engine, "");
    r.function("void LoadFont(const string &in name, const string &in filename, u32 size, bool antialias)",
               asFUNCTION(loadFontSizedAntialiased));
    r.function("void LoadFont(const string &in name, const string &in filename, u32 size)",
               asFUNCTION(loadFontSized));
    engine->SetDefaultNamespace("GUI");
    r.function("bool isFontLoaded(const string &in name)", asFUNCTION(isFontLoaded));
    // The default namespace belongs to the engine, so it is put back for later registrations.
    engine->SetDefaultNamespace("");
}
