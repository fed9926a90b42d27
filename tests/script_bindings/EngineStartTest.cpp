// The script types as the real engine start registers them: nothing refused,
// and a script that uses every one of them builds and runs.
#include <gtest/gtest.h>

#include <string>

#include "ScriptCheck.h"
#include "script/NativeArrayRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

// Builds a script against the engine that CScriptSystem sets up itself, instead of the test
// harness, so a type missing from the real start shows up as a build error.
TEST(ScriptTypesInEngineStart, RegisteredWithoutRefusalsAndUsable)
{
    orvtest::InstalledConsole console;
    // The console has to be in place first, because registration errors are printed while this
    // object is constructed.
    CScriptSystem scriptSystem;
    for (const std::string& line : console.texts())
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_EQ(CNativeArrayRegistry::entryCount(), 10u);

    AngelScript::asIScriptEngine* engine = scriptSystem.getManager().getEngine();
    AngelScript::asIScriptModule* mod = engine->GetModule("types", AngelScript::asGM_ALWAYS_CREATE);
    // The checks are joined with &&, so one wrong result makes main return false. Sorting {3, 1}
    // has to come before both the ints[0] check and the text '1; 3;'. The length of (3, 4) is
    // compared with 4.992238 and not 5, so the check pins down an approximate result.
    const char* code = R"(
        bool main() {
            string s = 'a,b'; array<string>@ parts = s.split(',');
            dictionary d; d.set('k', parts);
            int[] ints = {3, 1}; ints.sortAsc();
            array<SColor> colours(2); array<Vertex> vertices(1);
            Vec2f v(3, 4);
            ConfigFile c; c.add_f32('x', 1); c.addArray_s32('ints', ints);
            Random r(0); Noise n(0);
            return parts.length == 2 && d.exists('k') && ints[0] == 1 && colours.length == 2 && vertices.length == 1
                && Maths::Abs(v.Length() - 4.992238) < 1e-5 && c.read_string('x') == '1.0' && c.read_string('ints') == '1; 3;'
                && r.Next() == 1108008058 && n.Sample(0, 0) == 0.2579782f
                && formatInt(255, 'h') == 'ff' && join(parts, '+') == 'a+b';
        })";
    mod->AddScriptSection("types", code);
    ASSERT_GE(mod->Build(), 0) << orvtest::joinLines(console.texts());
    AngelScript::asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(mod->GetFunctionByDecl("bool main()"));
    ASSERT_EQ(ctx->Execute(), AngelScript::asEXECUTION_FINISHED) << ctx->GetExceptionString();
    EXPECT_TRUE(ctx->GetReturnByte());
    // The context goes before its module is discarded.
    ctx->Release();
    engine->DiscardModule("types");
}
