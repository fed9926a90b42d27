// The typed native arrays and their registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScriptCheck.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "script/NativeArrayRegistry.h"
#include "script/ScriptHostSettings.h"
#include "script_bindings/NativeArray.h"
#include "support/RepeatedRefusal.h"

using orvtest::exceptionOf;
using orvtest::expectScript;
using orvtest::ScriptHarness;

namespace {

// Restores the compatibility settings after each test.
struct CompatibilitySettings
{
    // Copies the settings when the test starts; the destructor writes them back through the
    // reference that scriptHostSettings() returns.
    ScriptHostSettings saved = scriptHostSettings();
    ~CompatibilitySettings() { scriptHostSettings() = saved; }
};

} // namespace

// The aliases must lead to the same types: int[] has the native array's methods, and an
// array<TileType> can be passed where array<u16> is expected.
TEST(NativeArray, TypesAndAliases)
{
    ScriptHarness h;
    expectScript(h, R"(
        int[] a = {3, 1, 2};
        expect(a.size() == 3 && a.get_length() == 3 && a.length == 3, 'lengths');
        a.sortAsc();
        expect(a[0] == 1 && a[1] == 2 && a[2] == 3 && a.find(2) == 1 && a.find(7) == -1, 'sort and find');
        array<TileType> tiles = {1, 2};
        expect(takesU16(tiles) == 2 && takesF32(array<float>(3)) == 3, 'same types under every name');
    )", "int takesU16(array<u16>@ a) { return a.size(); }\nint takesF32(f32[]@ a) { return a.size(); }");

    const char* natives[] = {"array<u8>", "array<u16>", "array<u32>", "array<s8>", "array<s16>",
                             "array<s32>", "array<f32>", "array<Vec2f>", "array<SColor>", "array<Vertex>"};
    for (const char* decl : natives)
        EXPECT_TRUE(CNativeArrayRegistry::isNativeArray(h.engine->GetTypeIdByDecl(decl))) << decl;
    // These element types are not native, so the registry must not claim them.
    for (const char* decl : {"array<string>", "array<bool>", "array<double>", "array<int64>"})
        EXPECT_FALSE(CNativeArrayRegistry::isNativeArray(h.engine->GetTypeIdByDecl(decl))) << decl;
    EXPECT_EQ(CNativeArrayRegistry::entryCount(), 10u);
}

TEST(NativeArray, AnOutOfBoundsReadInALoopPrintsABoundedWarning)
{
    // Declared first and therefore destroyed last, after graphics, so the old settings are put
    // back once nothing else in the test can change them.
    CompatibilitySettings restore;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    CGraphics graphics;
    graphics.g_warndeprecated = true;
    // Index 3 in an array of three reads the last element and does not raise, so the script
    // completes its 10000 passes and each pass has cause to warn.
    const orvtest::RepeatedRefusal refusal{
        "a read past the end on every pass",
        "DEPRECATED: Out-of-bounds access will refer to last element!!! Index out of bounds (3 >= 3)",
        [&] { expectScript(h, "array<u8> a = {1, 2, 3}; for (int i = 0; i < 10000; ++i) { u8 x = a[3]; }"); }};
    orvtest::expectRateBounded([&] { return console.texts(); }, refusal, 1);
}

// Walks through three modes of indexing: a silent fallback to the last element, the same with a
// warning, and strict indexing that raises. It ends with the cases that raise even when the
// fallback is allowed.
TEST(NativeArray, CompatibilityAndStrictIndexing)
{
    CompatibilitySettings restore;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    // The settings are the graphics object's game properties.
    CGraphics graphics;
    // The steps below start from this state, fallback allowed and warnings off, so a changed
    // default stops the test here.
    ASSERT_TRUE(graphics.g_allowdeprecated);
    ASSERT_FALSE(graphics.g_warndeprecated);
    // Both 3 and 7 are past the end of three elements and refer to index 2: the read gives 3, and
    // the write puts 9 there without touching the other two.
    expectScript(h, R"(
        array<u8> a = {1, 2, 3};
        expect(a[3] == 3, 'bad index reads the last element');
        a[7] = 9;
        expect(a[0] == 1 && a[1] == 2 && a[2] == 9, 'and writes it');
    )");
    EXPECT_TRUE(console.printed.empty());

    graphics.g_warndeprecated = true;
    expectScript(h, "array<u8> a = {1, 2, 3}; u8 x = a[3];");
    ASSERT_FALSE(console.printed.empty());
    EXPECT_EQ(console.texts()[0], "DEPRECATED: Out-of-bounds access will refer to last element!!! Index out of bounds (3 >= 3)");

    // With the fallback off, a negative index raises too, and its message names the lower bound
    // instead of the length.
    graphics.g_allowdeprecated = false;
    EXPECT_EQ(exceptionOf(h, "array<u8> a = {1, 2, 3}; u8 x = a[-1];"), "Index out of bounds (-1 < 0)");
    // The exception can be caught in the script, and the refused write leaves the only element at
    // 1.
    expectScript(h, "array<u8> a = {1}; bool caught = false; try { a[1] = 5; } catch { caught = true; } expect(caught && a[0] == 1, 'caught');");

    // Back to the fallback, to show that it does not cover the cases below. An empty array, for
    // instance, has no last element to refer to.
    graphics.g_allowdeprecated = true;
    struct Case { const char* body; const char* exception; };
    // An empty exception text means that the script must finish. Sorting Vec2f values raises with
    // two elements but passes with one, as there is nothing to compare. A negative index is
    // reported as such even on an empty array. In sortAsc(0, 3) on two elements the end is
    // exclusive, so the index reported is 3 - 1 = 2.
    const Case cases[] = {
        {"array<s32> a; int x = a[0];", "Attempt to access empty array"},
        {"array<s32> a; int x = a[-2];", "Index out of bounds (-2 < 0)"},
        {"array<s32> a = {1, 2, 3}; a.insertAt(5, 4);", "Index out of bounds (5 >= 3)"},
        {"array<s32> a; a.insertAt(1, 4);", "Attempt to access empty array"},
        {"array<s32> a; a.removeLast();", "Attempt to access empty array"},
        {"array<s32> a = {1}; a.removeAt(1);", "Index out of bounds (1 >= 1)"},
        {"array<s32> a = {1}; a.reserve(-1);", "Caught an exception from the application"},
        {"array<s32> a = {1}; a.resize(-1);", "Caught an exception from the application"},
        {"array<Vec2f> a = {Vec2f(), Vec2f()}; a.sortAsc();", "Attempt to sort array of non-comparable values"},
        {"array<Vec2f> a = {Vec2f()}; a.sortAsc(); a.sortDesc(0, 1);", ""},
        {"array<SColor> a; array<SColor> b; bool e = a == b;", "Attempt to compare array of non-comparable values"},
        {"array<Vertex> a = {Vertex(), Vertex()}; a.sortDesc();", "Attempt to sort array of non-comparable values"},
        {"array<s32> a = {1, 2}; a.sortAsc(0, 3);", "Index out of bounds (2 >= 2)"},
        {"array<s32> a = {1, 2}; a.sortAsc(-1, 1);", "Index out of bounds (-1 < 0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exceptionOf(h, c.body), c.exception) << c.body;
}

// Covers the array methods on valid input, including the edges: inserting at the length, growing,
// shrinking, partial sorts and comparison of unusual floats.
TEST(NativeArray, EditsSortsAndSearches)
{
    ScriptHarness h;
    // The second argument of a range sort is an end index and not a count: sortAsc(1, 3) on 5, 4,
    // 3, 2, 1 orders only indices 1 and 2 and gives 5, 3, 4, 2, 1. In find with two arguments the
    // start comes first, so find(2, 2) looks for 2 from index 2. Growing fills numbers with zero
    // but colours with white. Vec2f search tolerates tiny differences: 1.0000005 matches 1,
    // 1.00001 does not.
    expectScript(h, R"(
        array<s32> a = {1, 2, 3};
        a.insertAt(3, 4); expect(a.length == 4 && a[3] == 4, 'append at length');
        a.removeAt(1); expect(a[0] == 1 && a[1] == 3 && a[2] == 4, 'remove');
        array<s32> e; e.insertAt(0, 5); expect(e.length == 1 && e[0] == 5, 'insert into empty');
        array<s16> b = {1, 2}; b.resize(5);
        expect(b.length == 5 && b[4] == 0, 'resize grows with zeros');
        b.resize(1); expect(b.length == 1 && b[0] == 1, 'resize shrinks');
        b.reserve(100); expect(b.length == 1, 'reserve');
        array<SColor> c; c.resize(2); expect(c[1].color == 0xFFFFFFFF, 'white colours');
        array<Vertex> v; v.resize(1); expect(v[0].x == 0 && v[0].u == 0 && v[0].col.color == 0xFFFFFFFF, 'default vertex');
        expect(array<s32>(-3).length == 0 && array<s32>(0, 5).length == 0 && array<s32>(2, 7)[1] == 7, 'factories');
        array<u8> u = {255, 1}; u.sortAsc(); expect(u[0] == 1 && u[1] == 255, 'unsigned order');
        array<s8> s = {-1, 1}; s.sortAsc(); expect(s[0] == -1, 'signed order');
        array<s32> r = {5, 4, 3, 2, 1};
        r.sortAsc(1, 3); expect(r[0] == 5 && r[1] == 3 && r[2] == 4 && r[3] == 2, 'range sort: end index');
        r.sortAsc(2, 3); r.sortDesc(3, 1); expect(r[2] == 4 && r[3] == 2, 'tiny ranges do nothing');
        array<f32> z = {0.0, -0.0}; z.sortAsc();
        expect(formatFloat(z[1], '+', 0, 1) == '-0.0', 'stable with equal zeros');
        array<f32> d = {1, 3, 2}; d.sortDesc(); expect(d[0] == 3 && d[1] == 2 && d[2] == 1, 'descending');
        array<s32> f = {1, 2, 2};
        expect(f.find(2) == 1 && f.find(2, 2) == 2 && f.find(3, 2) == -1 && array<s32>().find(1) == -1, 'find from');
        float nan = float(parseFloat('nan'));
        array<f32> n1 = {nan}; array<f32> n2 = {nan};
        expect(n1.find(nan) == -1 && !(n1 == n2), 'NaN equals nothing');
        array<f32> z1 = {0.0}; array<f32> z2 = {-0.0}; expect(z1 == z2, 'signed zeros are equal');
        array<Vec2f> p = {Vec2f(1, 2)};
        expect(p.find(Vec2f(1.0000005, 2)) == 0 && p.find(Vec2f(1.00001, 2)) == -1, 'vector tolerance');
        array<s32> x = {1, 2}; array<s32> y = {1, 2, 3};
        expect(!(x == y) && array<u16>() == array<u16>(), 'equality');
        x = x; expect(x.length == 2 && x[1] == 2, 'self assignment');
        y = x; expect(y.length == 2 && y == x, 'assignment copies');
        x.reverse(); expect(x[0] == 2 && x[1] == 1, 'reverse');
        x.push_back(9); x.pop_back(); x.insert(0, 8); x.erase(0); x.clear(); expect(x.empty() && x.isEmpty(), 'aliases');
    )");
}

// Uses the registry as C++ code does, with type ids and plain pointers. Bad indices and unknown
// ids are answered with false, zero or null.
TEST(NativeArrayRegistry, HandlersAndSafeBounds)
{
    ScriptHarness h;
    int s32Array = h.engine->GetTypeIdByDecl("array<s32>");
    int intId = h.engine->GetTypeIdByDecl("int");
    int floatId = h.engine->GetTypeIdByDecl("float");
    // A handler is found only if both ids fit: the array must be native and the element type must
    // be its own.
    EXPECT_NE(CNativeArrayRegistry::findHandler(s32Array, intId), nullptr);
    EXPECT_EQ(CNativeArrayRegistry::findHandler(s32Array, floatId), nullptr);
    EXPECT_EQ(CNativeArrayRegistry::findHandler(h.engine->GetTypeIdByDecl("array<string>"), intId), nullptr);

    // The array is reference counted, so the deleter calls Release instead of delete; this also
    // covers an early exit from the test.
    std::unique_ptr<NativeArray<s32>, void (*)(NativeArray<s32>*)> a(NativeArray<s32>::Create(),
                                                                       [](NativeArray<s32>* p) { p->Release(); });
    a->elements = {4, 5, 6};
    EXPECT_EQ(CNativeArrayRegistry::getSize(s32Array, a.get()), 3u);
    int out = -7;
    EXPECT_TRUE(CNativeArrayRegistry::getAt(s32Array, a.get(), intId, &out, 1));
    EXPECT_EQ(out, 5);
    // Tries one past the end and one before the start. Unlike indexing in a script, these calls do
    // not fall back to the last element, and out must keep its -7.
    for (int bad : {3, -1}) {
        out = -7;
        EXPECT_FALSE(CNativeArrayRegistry::getAt(s32Array, a.get(), intId, &out, bad)) << bad;
        EXPECT_EQ(out, -7);
        int v = 1;
        EXPECT_FALSE(CNativeArrayRegistry::setAt(s32Array, a.get(), intId, &v, bad)) << bad;
    }
    int nine = 9;
    // Inserting at index 3 with three elements is allowed and appends.
    EXPECT_TRUE(CNativeArrayRegistry::InsertAt(s32Array, a.get(), intId, &nine, 3));
    EXPECT_EQ(a->elements.back(), 9);
    EXPECT_FALSE(CNativeArrayRegistry::RemoveAt(s32Array, a.get(), 9)); // nothing removed: not a success
    EXPECT_EQ(a->length(), 4u);

    a->elements = {4, 5, 5};
    int five = 5, seven = 7;
    // Takes out the first match only, so 4, 5, 5 becomes 4, 5 and not just 4. The value 7 is
    // absent, which returns false.
    EXPECT_TRUE(CNativeArrayRegistry::RemoveElement(s32Array, a.get(), &five));
    EXPECT_EQ(a->elements, (std::vector<s32>{4, 5}));
    EXPECT_FALSE(CNativeArrayRegistry::RemoveElement(s32Array, a.get(), &seven));
    EXPECT_TRUE(CNativeArrayRegistry::Clear(s32Array, a.get()));
    EXPECT_EQ(a->length(), 0u);
    // The id of int names no native array, so the pointer is left alone: Clear returns false and
    // getSize returns 0.
    EXPECT_FALSE(CNativeArrayRegistry::Clear(intId, a.get()));
    EXPECT_EQ(CNativeArrayRegistry::getSize(intId, a.get()), 0u);

    int vecArray = h.engine->GetTypeIdByDecl("array<Vec2f>");
    auto* v = NativeArray<Vec2f>::Create();
    v->elements = {Vec2f(1, 2)};
    Vec2f probe(1.0000005f, 2);
    // The handler compares with the same tolerance as find in a script: 1.0000005 is close enough
    // to 1 and gives index 0.
    EXPECT_EQ(CNativeArrayRegistry::findHandler(vecArray, h.engine->GetTypeIdByDecl("Vec2f"))->find(v, &probe), 0);
    v->Release();
}

// Registering the types for a second engine must not add to the entries of the first.
TEST(NativeArrayRegistry, SecondEngineReplacesEntries)
{
    int firstId;
    {
        // The inner scope destroys the first engine before the second one is created.
        ScriptHarness first;
        firstId = first.engine->GetTypeIdByDecl("array<s32>");
    }
    ScriptHarness second;
    // Still 10 and not 20, so the second registration replaced the entries and the handlers
    // instead of piling them up.
    EXPECT_EQ(CNativeArrayRegistry::entryCount(), 10u);
    EXPECT_EQ(CNativeArrayRegistry::handlerCount(), 10u);
    EXPECT_TRUE(CNativeArrayRegistry::isNativeArray(second.engine->GetTypeIdByDecl("array<s32>")));
    (void)firstId;
}

// Runs one script template over nine element types, so that each of them goes through inserting,
// finding, resizing and copying.
TEST(NativeArray, EveryElementType)
{
    struct Case { const char* element; const char* a; const char* b; };
    // Several values of b fit their type but not its signed or unsigned counterpart: 200 is too
    // large for s8, 65000 for s16 and 4000000000 for s32. An element handled with the wrong sign
    // would not be found again.
    const Case cases[] = {
        {"u8", "7", "200"}, {"u16", "7", "65000"}, {"u32", "7", "4000000000"}, {"s8", "-7", "100"},
        {"s16", "-7", "30000"}, {"s32", "-7", "2000000000"}, {"f32", "-7.5", "1e30"},
        {"Vec2f", "Vec2f(1, 2)", "Vec2f(-3, 4)"}, {"SColor", "SColor(0xff102030)", "SColor(0x01020304)"},
    };
    ScriptHarness h;
    for (const Case& c : cases) {
        // With A and B as the two values, the array becomes B, A, B, so A is found at 1 and B at
        // 0, or at 2 when the search starts from 1. Removing both ends leaves A. After growing to
        // three, B is written at index 2 and must be found there, which requires that the fill
        // value differs from B.
        std::string body = R"(
            array<$E> a = {$A};
            a.insertLast($B); a.insertAt(0, $B);
            expect(a.size() == 3 && a.find($A) == 1 && a.find(1, $B) == 2 && a.find(0, $B) == 0, 'insert and find');
            array<$E> b(2, $A);
            expect(b.length == 2 && b.find($B) == -1, 'filled');
            a.removeAt(0); a.removeLast();
            expect(a.length == 1 && a.find($A) == 0, 'removed');
            a.resize(3); a[2] = $B;
            expect(a.find($B) == 2, 'grown and written');
            array<$E> c = a; expect(c.length == 3 && c.find($B) == 2, 'copy');
            c.clear(); expect(c.isEmpty(), 'clear');
        )";
        // Takes the text by value, so the template itself is unchanged and each call replaces
        // placeholders in its own copy.
        auto fill = [&](std::string s) {
            // Each placeholder is two characters long, hence the 2 in replace. The inner loop ends
            // because none of the inserted values contains a placeholder.
            for (auto [key, value] : {std::pair{"$E", c.element}, {"$A", c.a}, {"$B", c.b}})
                for (std::size_t p; (p = s.find(key)) != std::string::npos;)
                    s.replace(p, 2, value);
            return s;
        };
        // Adds the element type to a failure message, which would otherwise not tell which pass of
        // the loop failed.
        SCOPED_TRACE(c.element);
        expectScript(h, fill(body));
    }
    // Vertex is tested apart, since its value is set up field by field. The search compares
    // content: v differs from a default vertex in x and colour, so Vertex() is found at 1 and not
    // at 0.
    expectScript(h, R"(
        Vertex v; v.x = 1; v.col = SColor(0xff000000);
        array<Vertex> a = {v};
        a.insertLast(Vertex());
        expect(a.find(v) == 0 && a.find(Vertex()) == 1 && a[0].col.color == 0xff000000, 'vertex');
    )");
}
