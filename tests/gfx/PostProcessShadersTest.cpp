// The post-process shader table: under the null driver nothing is stored;
// with a driver that compiles (a stand-in here) the table keeps one shader
// per order, finds by name, and feeds the programs their constants.
#include <gtest/gtest.h>

#include <IMaterialRendererServices.h>

#include <map>
#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"

namespace {

// Fixture around a shader table whose services are all fakes, so no driver or file is needed. The
// lambdas capture `this`: what a test reads or changes here is what the table sees, and a copied
// Table would leave them pointing at the old object. `table` is declared last so that the members
// its services use are built before it.
struct Table
{
    std::vector<std::string> compiled; // "vertex|fragment"
    std::vector<std::string> watched;
    s32 nextMaterial = 7;
    CPostProcessShaderTable table{services()};

    ShaderTableServices services()
    {
        ShaderTableServices s;
        s.usable = [] { return true; };
        // Records each compile as one "vertex|fragment" string. `nextMaterial` is read when the
        // call comes, not when the services are made, so a test can set it to -1 midway to have
        // later programs fail.
        s.compile = [this](const std::string& vertex, const std::string& fragment, CPostProcessShader*) {
            compiled.push_back(vertex + "|" + fragment);
            return nextMaterial;
        };
        // `rfind(..., 0) == 0` is a prefix test: "missingfx.vert" resolves to an empty path, while
        // "a.vert" becomes "Mods/x/Shaders/a.vert".
        s.findFile = [](const std::string& name) {
            return name.rfind("missing", 0) == 0 ? std::string() : "Mods/x/Shaders/" + name;
        };
        s.loadTexture = [](const std::string&) { return static_cast<irr::video::ITexture*>(nullptr); };
        // The size that new records are expected to carry as screenWidth and screenHeight.
        s.screenSize = [](f32& w, f32& h) {
            w = 320.0f;
            h = 200.0f;
        };
        s.watchFile = [this](const std::string& path) { watched.push_back(path); };
        return s;
    }
};

TEST(PostProcessShaders, UnderTheNullDriverNothingIsStoredAndOnlyAddingSpeaks)
{
    ConsoleCapture console;
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    EXPECT_FALSE(graphics.AddShader("glow"));
    EXPECT_EQ(console.count("Not using shaders. Not adding glow"), 1u);
    // Taken after the one message that is expected; the calls below must leave the line count
    // unchanged.
    const size_t printed = console.lines.size();
    EXPECT_FALSE(graphics.RemoveShader("glow"));
    CPostProcessShaderTable& shaders = graphics.shaders();
    shaders.SetShader("glow", true);
    shaders.SetShaderExtraTexture("glow", "noise.png");
    shaders.SetShaderTextureFilter("glow", true);
    shaders.SetShaderFloat("glow", "amount", 1.0f);
    shaders.SetShaderInt("glow", "amount", 1);
    EXPECT_EQ(console.lines.size(), printed);
    EXPECT_EQ(shaders.size(), 0u);
    EXPECT_EQ(graphics.findShader("glow"), nullptr);
    // Switching them on does not make them usable.
    graphics.shadersOn = true;
    // Usability is more than the `shadersOn` flag: the flag is set here and the answer is still
    // no.
    EXPECT_FALSE(graphics.CanUseShaders());
    graphics.Stop();
}

TEST(PostProcessShaders, OneShaderPerOrderFoundByName)
{
    ConsoleCapture console;
    Table t;
    EXPECT_TRUE(t.table.AddShader("a", 2.0f));
    EXPECT_EQ(console.count("Compiling shader: a"), 1u);
    // The bare name "a" is looked up as "a.vert" and "a.frag", and the resolved paths go to the
    // compiler, vertex program first. The same two paths are then watched.
    EXPECT_EQ(t.compiled, std::vector<std::string>{"Mods/x/Shaders/a.vert|Mods/x/Shaders/a.frag"});
    EXPECT_EQ(t.watched, (std::vector<std::string>{"Mods/x/Shaders/a.vert", "Mods/x/Shaders/a.frag"}));
    CPostProcessShader* a = t.table.findShader("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->on);
    // The value the fake compiler returned, kept as the record's material.
    EXPECT_EQ(a->material, 7);
    EXPECT_FLOAT_EQ(a->order, 2.0f);
    EXPECT_FLOAT_EQ(a->scale, 1.0f);
    EXPECT_FLOAT_EQ(a->screenWidth, 320.0f);
    EXPECT_FLOAT_EQ(a->screenHeight, 200.0f);

    // The order is taken: success reported, the table keeps "a".
    EXPECT_TRUE(t.table.AddShader("b", 2.0f));
    // The table is keyed by order, not by name, so a second shader at 2.0 is dropped although
    // adding it returned true. A caller can't tell from the result whether its shader was stored.
    EXPECT_EQ(t.table.size(), 1u);
    EXPECT_EQ(t.table.findShader("b"), nullptr);
    t.table.SetShader("b", true);
    EXPECT_EQ(console.count("Shader not found b"), 1u);
    // 0 and -0 are one order.
    EXPECT_TRUE(t.table.AddShader("zero", 0.0f));
    EXPECT_TRUE(t.table.AddShader("minuszero", -0.0f));
    // -0.0f compares equal to 0.0f, so the second add finds its order occupied by "zero" and is
    // dropped like "b" above.
    EXPECT_EQ(t.table.findShader("minuszero"), nullptr);

    // The same name under two orders: two records; names reach one of them.
    EXPECT_TRUE(t.table.AddShader("a", 3.0f));
    // Three records: "a" at 2, "zero" at 0 and the second "a" at 3.
    EXPECT_EQ(t.table.size(), 3u);
    CPostProcessShader* first = t.table.findShader("a");
    t.table.SetShader("a", true);
    // `first` was fetched before the switch, so this shows that SetShader and findShader settle on
    // the same one of the two records named "a".
    EXPECT_TRUE(first->on);

    // "hq2x" is read from the Shaders folder, never through the file index.
    t.compiled.clear();
    EXPECT_TRUE(t.table.AddShader("hq2x", 5.0f));
    // The fake lookup puts "Mods/x/" before what it finds, so paths without that prefix show it
    // was bypassed.
    EXPECT_EQ(t.compiled, std::vector<std::string>{"Shaders/hq2x.vert|Shaders/hq2x.frag"});

    EXPECT_FALSE(t.table.RemoveShader("nobody"));
    EXPECT_EQ(console.count("Shader not found nobody"), 1u);
}

TEST(PostProcessShaders, AMissingShaderChangedEveryFrameIsSaidOnce)
{
    ConsoleCapture console;
    Table t;
    // 30,000 calls on an unknown name; if each one printed, a script calling every frame would
    // flood the console.
    for (int i = 0; i < 10000; ++i) {
        t.table.SetShader("never", true);
        t.table.SetShaderFloat("never", "amount", 1.0f);
        EXPECT_FALSE(t.table.RemoveShader("never"));
    }
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0].text, "Shader not found never");
    EXPECT_GE(console.count("Shader not found never"), 2u) << "changing and removing are each said";
    // A bound rather than an exact count: three different calls are made per pass, and the test
    // leaves open how many of them have a message of their own.
    EXPECT_LE(console.count("Shader not found never"), 4u);
}

TEST(PostProcessShaders, UniformsFailedProgramsAndAFreshRecordAfterRemoval)
{
    ConsoleCapture console;
    Table t;
    ASSERT_TRUE(t.table.AddShader("glow", 1.0f));
    CPostProcessShader* glow = t.table.findShader("glow");
    t.table.SetShaderInt("glow", "count", 3);
    // Kinds are 1 for an integer, 2 for a float and 3 for text. SetShaderInt stores a float all
    // the same: 3 becomes kind 2 with number 3.0.
    EXPECT_EQ(glow->uniforms["count"].kind, 2);
    EXPECT_FLOAT_EQ(glow->uniforms["count"].number, 3.0f);
    // A text held by a uniform gives way to the float.
    glow->uniforms["label"] = ShaderUniform{3, 0, 0.0f, "some text"};
    t.table.SetShaderFloat("glow", "label", 0.5f);
    EXPECT_EQ(glow->uniforms["label"].kind, 2);
    // The kind alone isn't enough; the old text must be cleared as well.
    EXPECT_TRUE(glow->uniforms["label"].text.empty());
    EXPECT_FLOAT_EQ(glow->uniforms["label"].number, 0.5f);
    t.table.SetShaderTextureFilter("glow", true);
    t.table.SetShader("glow", true);
    EXPECT_TRUE(glow->filter);

    // Removed and added again: off, no uniforms, no texture, no filter.
    EXPECT_TRUE(t.table.RemoveShader("glow"));
    EXPECT_EQ(t.table.findShader("glow"), nullptr);
    ASSERT_TRUE(t.table.AddShader("glow", 1.0f));
    // Fetched again because the earlier pointer belonged to the removed record.
    glow = t.table.findShader("glow");
    EXPECT_FALSE(glow->on);
    EXPECT_TRUE(glow->uniforms.empty());
    EXPECT_FALSE(glow->filter);
    EXPECT_EQ(glow->extraTexture, nullptr);

    // Programs that fail to compile (or files that are missing): stored, always off.
    t.nextMaterial = -1;
    // Adding still returns true: a failed program takes up its order like a working one.
    ASSERT_TRUE(t.table.AddShader("missingfx", 4.0f));
    EXPECT_EQ(console.count("Failed to compile shader "), 1u); // no fragment file found
    CPostProcessShader* broken = t.table.findShader("missingfx");
    ASSERT_NE(broken, nullptr);
    t.table.SetShader("missingfx", true);
    EXPECT_FALSE(broken->on);
}

// Records the constants a shader hands its programs.
struct RecordingServices : irr::video::IMaterialRendererServices
{
    // Constant name to a string of type, first value and count, such as "f0.250000x1" for one
    // float of 0.25. A name sent twice keeps the later value.
    std::map<std::string, std::string> set;
    void setBasicRenderStates(const irr::video::SMaterial&, const irr::video::SMaterial&, bool) override {}
    // The vertex overloads accept everything but record nothing, so a constant sent only to the
    // vertex program would be absent from `set`.
    bool setVertexShaderConstant(const irr::c8*, const irr::f32*, int) override { return true; }
    bool setVertexShaderConstant(const irr::c8*, const bool*, int) override { return true; }
    bool setVertexShaderConstant(const irr::c8*, const irr::s32*, int) override { return true; }
    void setVertexShaderConstant(const irr::f32*, irr::s32, irr::s32) override {}
    bool setPixelShaderConstant(const irr::c8* name, const irr::f32* floats, int count) override
    {
        set[name] = "f" + std::to_string(*floats) + "x" + std::to_string(count);
        return true;
    }
    bool setPixelShaderConstant(const irr::c8* name, const bool*, int) override
    {
        // No expected entry reads "bool", so a value sent through this overload would fail the
        // comparison.
        set[name] = "bool";
        return true;
    }
    bool setPixelShaderConstant(const irr::c8* name, const irr::s32* ints, int count) override
    {
        set[name] = "i" + std::to_string(*ints) + "x" + std::to_string(count);
        return true;
    }
    void setPixelShaderConstant(const irr::f32*, irr::s32, irr::s32) override {}
    irr::video::IVideoDriver* getVideoDriver() override { return nullptr; }
};

TEST(PostProcessShaders, TheProgramsGetTheirConstantsAndTheUniforms)
{
    CPostProcessShader shader("glow", 1.0f, 640.0f, 480.0f);
    shader.uniforms["amount"] = ShaderUniform{2, 0, 0.25f, ""};
    // The fields are kind, integer, float and text, and the kind picks which one is sent: "steps"
    // sends its integer 4, "amount" its float 0.25.
    shader.uniforms["steps"] = ShaderUniform{1, 4, 0.0f, ""};
    shader.uniforms["note"] = ShaderUniform{3, 0, 0.0f, "not sent"};
    RecordingServices services;
    shader.OnSetConstants(&services, 0);
    const std::map<std::string, std::string> expected = {
        {"baseMap", "i0x1"},          {"extraMap", "i1x1"},         {"scale", "f1.000000x1"},
        {"screenWidth", "f640.000000x1"}, {"screenHeight", "f480.000000x1"}, {"amount", "f0.250000x1"},
        {"steps", "i4x1"}};
    // Whole maps are compared, so a constant too many fails as surely as a missing one. That is
    // what proves "note", of kind 3, is skipped.
    EXPECT_EQ(services.set, expected);
    shader.OnSetConstants(nullptr, 0); // no services: nothing to do
}

} // namespace
