/*
 * Runs AngelScript code against the registered CBitStream type and checks the outcome from C++.
 * The fixture builds an engine, registers the types and an expect() function, then run() compiles
 * a script and executes its main(). Compiler and registration messages gather in one list and the
 * ids of failed checks in another, so a test looks at both after run() returns. Leaks are found by
 * comparing the count of script streams before and after, and the reports of bad reads by
 * capturing the console.
 */
#include <gtest/gtest.h>

#include <angelscript.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "ScriptTestTypes.h"
#include "data/BitStream.h"
#include "data/BitStreamBindings.h"
#include "script/ScriptString.h"
#include "script_bindings/Vec2fBindings.h"

using namespace AngelScript;

namespace {

// An engine with the types the stream's methods name, and expect() for scripts.
class BitStreamScript : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = asCreateScriptEngine();
        // The callback goes in before the types are registered, so that a registration error also
        // lands in messages.
        engine->SetMessageCallback(asFUNCTION(onMessage), this, asCALL_CDECL);
        registerStreamScriptTypes(engine);
        // expectCall is a plain function without an object argument, so it finds the running
        // fixture through this static pointer; it has to be set before a script runs.
        current = this;
        engine->RegisterGlobalFunction("void expect(bool, int)", asFUNCTION(expectCall), asCALL_CDECL);
        ctx = engine->CreateContext();
    }
    void TearDown() override
    {
        // The context belongs to the engine and is released before the engine shuts down.
        ctx->Release();
        engine->ShutDownAndRelease();
    }

    static void onMessage(const asSMessageInfo* msg, BitStreamScript* self)
    {
        self->messages.push_back(std::string(msg->section) + ":" + std::to_string(msg->row) + ": " + msg->message);
    }
    static inline BitStreamScript* current = nullptr;
    static void expectCall(bool ok, int id)
    {
        // A failed check is noted and the script goes on, so one run can gather several failed
        // ids.
        if (!ok)
            current->failures.push_back(id);
    }

    // Builds and runs "void main()"; true when it ran to its end.
    bool run(const std::string& code)
    {
        // asGM_ALWAYS_CREATE replaces an earlier module of the same name, which lets one test call
        // run() several times.
        asIScriptModule* mod = engine->GetModule("test", asGM_ALWAYS_CREATE);
        mod->AddScriptSection("test", code.c_str(), code.size());
        // Build() returns a negative code when the script does not compile; the reasons are then
        // in messages.
        if (mod->Build() < 0)
            return false;
        ctx->Prepare(mod->GetFunctionByDecl("void main()"));
        return ctx->Execute() == asEXECUTION_FINISHED;
    }

    asIScriptEngine* engine = nullptr;
    asIScriptContext* ctx = nullptr;
    std::vector<std::string> messages;
    std::vector<int> failures;
};

} // namespace

TEST_F(BitStreamScript, RegistersEveryMethod)
{
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
    asITypeInfo* type = engine->GetTypeInfoByName("CBitStream");
    ASSERT_NE(type, nullptr);
    // The count is exact, so binding a method more or less means changing this number too.
    EXPECT_EQ(type->GetMethodCount(), 67u);
}

TEST_F(BitStreamScript, ScriptsWriteAndReadEveryType)
{
    s32 before = CBitStream::scriptStreamCount;
    // The first sum is 297 bits: a string costs 16 bits of length plus 8 a character, so "hello"
    // takes 16+40. In check 17 the nested stream costs a 32-bit count and its 8 bits, then come 8
    // and 4 raw bits, 52 in all. Check 20 shows that assignment puts the cursor at the end,
    // although outer itself stands at 40.
    ASSERT_TRUE(run(R"(
void main()
{
    CBitStream bs;
    bs.write_s8(-5); bs.write_u8(200); bs.write_s16(-300); bs.write_u16(60000);
    bs.write_netid(77); bs.write_s32(-70000); bs.write_u32(4000000000); bs.write_f32(1.5f);
    bs.write_bool(true); bs.write_string("hello"); bs.write_Vec2f(Vec2f(1, -2)); bs.write_TileType(9);
    expect(bs.getBitsUsed() == 8+8+16+16+16+32+32+32+1+16+40+64+16, 1);
    bs.Reset();
    expect(bs.read_s8() == -5, 2);
    expect(bs.read_u8() == 200, 3);
    expect(bs.read_s16() == -300, 4);
    u16 w; expect(bs.saferead_u16(w) && w == 60000, 5);
    expect(bs.read_netid() == 77, 6);
    expect(bs.read_s32() == -70000, 7);
    expect(bs.read_u32() == 4000000000, 8);
    expect(bs.read_f32() == 1.5f, 9);
    expect(bs.read_bool(), 10);
    string s; expect(bs.saferead_string(s) && s == "hello", 11);
    expect(bs.read_Vec2f() == Vec2f(1, -2), 12);
    expect(bs.read_TileType() == 9, 13);
    expect(bs.isBufferEnd(), 14);
    u8 b; expect(!bs.saferead_u8(b), 15);

    bs.overwrite_at_bit_u16(8, 0x1234);
    expect(bs.read_at_bit_u16(8) == 0x1234, 16);

    CBitStream inner;
    inner.write_u8(42);
    CBitStream outer;
    outer.write_CBitStream(inner);
    outer.writeBitStream(inner);
    outer.writeBitStream(inner, 4, 4);
    expect(outer.getBitsUsed() == 32 + 8 + 8 + 4, 17);
    outer.ResetBitIndex();
    CBitStream got;
    expect(outer.saferead_CBitStream(got) && got.getBitsUsed() == 8, 18);
    CBitStream@ none;
    expect(outer.saferead_CBitStream(none) == false, 19);

    CBitStream copy;
    copy = outer;
    expect(copy.getBitIndex() == 52 && copy.getBitsUsed() == 52, 20);

    CBitStream big;
    for (int i = 0; i < 100; i++) big.write_u32(i % 10);
    big.Compress(1);
    expect(big.Length() < 100, 21);
    big.Decompress();
    expect(big.getBitsUsed() == 3200, 22);
    big.ResetBuffer();
    expect(big.Length() == 400 && big.getBitsUsed() == 0, 23);
    big.Clear();
    expect(big.Length() == 0, 24);
}
)"));
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front());
    EXPECT_TRUE(failures.empty()) << "first failed check " << (failures.empty() ? 0 : failures.front());
    // Collecting first keeps objects that still wait for the garbage collector from looking like
    // leaked streams.
    engine->GarbageCollect();
    EXPECT_EQ(CBitStream::scriptStreamCount, before);
}

TEST_F(BitStreamScript, BadReadNamesTheScriptLine)
{
    ConsoleCapture console;
    ASSERT_TRUE(run("void main()\n{\n    CBitStream bs;\n    expect(bs.read_u32() == 0, 1);\n}\n"));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(console.count("Bad CBitStream read call! Returning dummy data."), 1u);
    EXPECT_EQ(console.count("PRINTING SCRIPT EXECUTION TRACE"), 1u);
    EXPECT_EQ(console.count("#1: test:4: void main()"), 1u);
}

// A script reading past its own stream every tick, or a peer sending streams
// cut short, makes the bad read again and again: the first says so at once
// (with the script's call stack), then a few a second, the dummy data still
// coming back each time.
TEST_F(BitStreamScript, TenThousandBadReadsPrintABoundedNumberOfLines)
{
    struct Case
    {
        const char* what;
        std::function<void()> reads; // 10,000 bad reads
    };
    const Case cases[] = {
        {"a native stream", [] {
             CBitStream empty;
             for (int i = 0; i < 10000; ++i)
                 EXPECT_EQ(empty.read_u32(), 0u);
         }},
        {"a script's own stream", [this] {
             ASSERT_TRUE(run("void main()\n{\n    CBitStream bs;\n    for (int i = 0; i < 10000; i++)\n"
                             "        expect(bs.read_u32() == 0, 1);\n}\n"));
             EXPECT_TRUE(failures.empty());
         }},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        const auto start = std::chrono::steady_clock::now();
        c.reads();
        // The whole seconds are rounded down and 2 is added, so a run of 0.4 seconds that crosses
        // from one second into the next is allowed the lines of two.
        const size_t seconds =
            size_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()) + 2;
        ASSERT_FALSE(console.lines.empty()) << c.what;
        EXPECT_EQ(console.lines[0].text, "Bad CBitStream read call! Returning dummy data.") << c.what;
        size_t reports = 0;
        // rfind at position 0 tests for a prefix, so a report with more text after the sentence
        // counts as well.
        for (const ConsoleCapture::Line& line : console.lines)
            reports += line.text.rfind("Bad CBitStream read call! Returning dummy data.", 0) == 0;
        EXPECT_GE(reports, 1u) << c.what;
        EXPECT_LE(reports, seconds * LinesASecond::kLinesPerSecond) << c.what;
        // The call stack goes only with its line.
        EXPECT_LE(console.lines.size(), reports * 8) << c.what;
    }
}

TEST_F(BitStreamScript, HandleArgumentsAreReleased)
{
    // The snippets pass handles to real streams, with an empty range too, to a nested read that
    // succeeds, and as null. A reference not given back on one of these paths would leave the
    // count above its old value.
    const char* snippets[] = {
        "CBitStream a; CBitStream b; a.writeBitStream(b); a.writeBitStream(b, 0, 0); a.write_CBitStream(b);",
        "CBitStream a; CBitStream b; a.write_u32(8); a.write_u8(1); a.Reset(); a.saferead_CBitStream(b);",
        "CBitStream a; CBitStream@ n; a.saferead_CBitStream(n); a.writeBitStream(n); a.write_CBitStream(n);",
    };
    for (const char* snippet : snippets) {
        s32 before = CBitStream::scriptStreamCount;
        ASSERT_TRUE(run(std::string("void main() {") + snippet + "}")) << snippet;
        engine->GarbageCollect();
        EXPECT_EQ(CBitStream::scriptStreamCount, before) << snippet;
    }
}

TEST(ScriptTrace, WithoutARunningScriptOnlyTheHeaderAndAWarning)
{
    ConsoleCapture console;
    CBitStream empty;
    empty.read_u8();
    // The positions are fixed: the bad read's own line comes first, the trace header third and the
    // warning last.
    ASSERT_EQ(console.lines.size(), 6u);
    EXPECT_EQ(console.lines[2].text, "PRINTING SCRIPT EXECUTION TRACE");
    EXPECT_EQ(console.lines[2].colour, ConsoleColour::CRAZY.color);
    EXPECT_EQ(console.lines[5].text, "No active scripts found. Are you running printTrace() from script prompt?");
    EXPECT_EQ(console.lines[5].colour, ConsoleColour::ERROR.color);
}
