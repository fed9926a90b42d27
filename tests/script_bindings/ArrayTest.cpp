// The script array template: growth, edits, sorting, searching and equality
// across element kinds (primitives, strings, handles, script classes).
#include <gtest/gtest.h>

#include "ScriptCheck.h"
#include "script/NativeArrayRegistry.h"
#include "script/ScriptArray.h"

using orvtest::exceptionOf;
using orvtest::expectScript;
using orvtest::ScriptHarness;

namespace {
// Item can be ordered but has no opEquals, and Plain has neither operator, which is what the error
// and equality cases rely on. The items function prints null as n and ends every element with a
// comma, so null, 1 and 2 give "n,1,2,".
const char* kClasses = R"(
    class Item { int v; Item() { v = 0; } Item(int x) { v = x; } int opCmp(const Item &in o) const { return v - o.v; } }
    class Plain { int v; }
    string items(array<Item@>@ a) { string s; for (uint i = 0; i < a.length; i++) s += (a[i] is null ? 'n' : ('' + a[i].v)) + ','; return s; }
)";
}

TEST(ScriptArray, LengthEditsAndAliases)
{
    ScriptHarness h;
    // Inserting {1,2,3,4} into itself at 1 gives 1, then the four old values, then 2,3,4, so the
    // source must be read as it was before the gap opened. Adding 1 to a count of 0xFFFFFFFF would
    // wrap to 0 in 32 bits, so removeRange has to cap the count at the elements left. The aliases
    // run from {1} to {1,7}, {6,1,7} and {6,7}.
    expectScript(h, R"(
        array<string> s;
        s.length = 3;
        expect(s.length == 3 && s.size() == 3 && s.get_length() == 3 && s[2] == '', 'three empty strings');
        array<int64> a = {1, 2, 3};
        a.insertAt(3, 4);
        expect(a.length == 4 && a[3] == 4, 'insert at length appends');
        a.insertAt(1, a);
        expect(join(toText(a), ',') == '1,1,2,3,4,2,3,4', 'insert into itself: ' + join(toText(a), ','));
        array<int64> b = {1, 2, 3};
        b.removeRange(1, 0xFFFFFFFF);
        expect(b.length == 1 && b[0] == 1, 'removeRange capped');
        b.push_back(7); b.insert(0, 6); b.erase(1);
        expect(b.length == 2 && b[0] == 6 && b[1] == 7, 'aliases');
        b.pop_back(); b.clear();
        expect(b.isEmpty() && b.empty(), 'cleared');
        array<double> c(3, 1.5);
        expect(c.length == 3 && c[1] == 1.5, 'filled');
        c.reserve(100);
        expect(c.length == 3, 'reserve keeps length');
        c.reverse();
        array<bool> flags = {true, false};
        flags.reverse();
        expect(!flags[0] && flags[1], 'reverse bools');
    )", "array<string>@ toText(array<int64>@ a) { array<string> r; for (uint i = 0; i < a.length; i++) r.insertLast('' + a[i]); return r; }");
}

TEST(ScriptArray, ErrorsRaiseCatchableExceptions)
{
    ScriptHarness h;
    struct Case { const char* body; const char* exception; };
    // An empty string means that no exception is raised. sortAsc(2, 5) on four elements reaches
    // past the end and raises, while sortAsc(10, 1) returns quietly, because fewer than two
    // elements need no sorting whatever the start. An array of Plain raises even when empty, so
    // the operator is checked before the length. At 8 bytes a handle, 600000000 elements would
    // take 4800000000 bytes, more than 32 bits can count.
    const Case cases[] = {
        {"array<int64> a = {1}; a.insertAt(2, 5);", "Index out of bounds"},
        {"array<int64> a; a.removeLast();", "Index out of bounds"},
        {"array<int64> a = {1}; a.removeAt(1);", "Index out of bounds"},
        {"array<int64> a = {1}; int64 x = a[1];", "Index out of bounds"},
        {"array<int64> a = {1,2,3,4}; a.sortAsc(2, 5);", "Index out of bounds"},
        {"array<int64> a = {1,2,3,4}; a.sortAsc(10, 1);", ""},
        {"array<Plain@> a; a.sortAsc();", "Type 'Plain' does not have a matching opCmp method"},
        {"array<Plain@> a = {Plain()}; a.find(a[0]);", "Type 'Plain' does not have a matching opEquals or opCmp method"},
        {"array<Item@> a; a.resize(600000000);", "Too large array size"},
        {"array<int64> a = {1}; array<int64> b = {2}; a.removeRange(2, 1);", "Index out of bounds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exceptionOf(h, c.body, kClasses), c.exception) << c.body;
    // A script may catch the error and go on, so the failed write must leave the length as it was.
    expectScript(h, R"(
        array<int64> a = {1};
        bool caught = false;
        try { a[5] = 1; } catch { caught = true; }
        expect(caught && a.length == 1, 'caught and unchanged');
    )");
}

// Sorting {2,null,1,2} upwards gives n,1,2,2 with the first 2 at index 2. Sorting that downwards
// must put the same object at index 0. Simply reversing the ascending result would put it at index
// 1, so descending needs its own stable comparison.
TEST(ScriptArray, SortsAreStableAndKeepWidthAndSign)
{
    ScriptHarness h;
    // The values differ only above the low 32 bits: 4294967296 has a low half of 0, so a narrowed
    // comparison would find it when looking for 0 and return index 0, not 1. 0xFFFFFFFF00000000
    // would sort first if it were taken as signed. Sorting with a function from 2 for 5 elements
    // is cut to the last two, turning 2,1 into 1,2, where sortAsc with the same range raises.
    expectScript(h, R"(
        array<int64> big = {5000000000, -5000000000, 1, -1};
        big.sortAsc();
        expect(big[0] == -5000000000 && big[1] == -1 && big[2] == 1 && big[3] == 5000000000, 'int64 full width');
        array<uint64> ubig = {0xFFFFFFFF00000000, 1, 0x100000000};
        ubig.sortAsc();
        expect(ubig[0] == 1 && ubig[1] == 0x100000000 && ubig[2] == 0xFFFFFFFF00000000, 'uint64 unsigned');
        ubig.sortDesc();
        expect(ubig[0] == 0xFFFFFFFF00000000, 'uint64 desc');
        array<int64> f = {4294967296, 0};
        expect(f.find(0) == 1 && f.find(4294967296) == 0, 'int64 find full width');
        array<int64> g = {4294967296};
        array<int64> g2 = {0};
        expect(!(g == g2), 'int64 equality full width');
        array<double> d = {2.5, -1.0, 0.5};
        d.sortDesc();
        expect(d[0] == 2.5 && d[2] == -1.0, 'double desc');
        array<int64> r = {4, 3, 2, 1};
        r.sort(function(a, b) { return a < b; }, 2, 5);
        expect(r[0] == 4 && r[1] == 3 && r[2] == 1 && r[3] == 2, 'sort with function clamps the count');
    )");

    // Stability and null handles with script objects.
    expectScript(h, R"(
        array<Item@> a = {Item(2), null, Item(1), Item(2)};
        Item@ firstTwo = a[0];
        a.sortAsc();
        expect(items(a) == 'n,1,2,2,', 'asc puts null first: ' + items(a));
        expect(a[2] is firstTwo, 'equal elements keep their order');
        a.sortDesc();
        expect(items(a) == '2,2,1,n,', 'desc puts null last: ' + items(a));
        expect(a[0] is firstTwo, 'stable descending');
        Item@ other = Item(1);
        expect(a.find(other) == 2 && a.findByRef(other) == -1 && a.findByRef(a[2]) == 2, 'find by value and by reference');
        array<Item> values = {Item(3), Item(1)};
        values.sortAsc();
        expect(values[0].v == 1, 'object values sort');
    )", kClasses);
}

TEST(ScriptArray, AssignAndEquality)
{
    ScriptHarness h;
    // Assignment copies the elements, so changing b leaves a alone, and assigning an array to
    // itself must not empty it first. Two arrays of Plain are equal only when both are empty,
    // since without an operator no pair of elements can be shown to be equal.
    expectScript(h, R"(
        array<string> a = {'x', 'y'};
        array<string> b;
        b = a;
        expect(b == a && b.length == 2, 'copy');
        b[0] = 'z';
        expect(a[0] == 'x' && !(a == b), 'independent copy');
        a = a;
        expect(a.length == 2, 'self assignment');
        array<Plain> p1; array<Plain> p2;
        expect(p1 == p2, 'empty arrays without comparison are equal');
        p1.resize(1); p2.resize(1);
        expect(!(p1 == p2), 'objects without comparison are unequal');
    )", kClasses);
}

TEST(ScriptArray, NativeMakeResizeAndSetValue)
{
    ScriptHarness h;
    auto* type = h.engine->GetTypeInfoById(h.engine->GetTypeIdByDecl("array<string>"));
    ASSERT_NE(type, nullptr);
    // Make hands the caller a reference, which the Release below gives back. The array must not be
    // used after that.
    ScriptArray* a = ScriptArray::Make(type, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetSize(), 2u);
    std::string hello = "hello";
    // Resize takes a change in length and a position. A position past the end means the end, so
    // the length goes from 2 to 3 and the new element is at index 2.
    a->Resize(1, 0xFFFFFFFFu);
    // For a string element the value is passed as the address of a std::string, and At likewise
    // returns the address of the element.
    a->SetValue(2, &hello);
    EXPECT_EQ(*static_cast<std::string*>(a->At(2)), "hello");
    EXPECT_EQ(a->FindValue(0, &hello), 2);
    // Takes one element out at index 0, so the later ones move down and "hello" goes from index 2
    // to 1.
    a->Resize(-1, 0);
    EXPECT_EQ(a->GetSize(), 2u);
    EXPECT_EQ(*static_cast<std::string*>(a->At(1)), "hello");
    // Outside a script call an out-of-range access reports nothing and changes nothing.
    EXPECT_EQ(a->At(5), nullptr);
    a->SetValue(5, &hello);
    EXPECT_EQ(a->GetSize(), 2u);
    a->Release();

    // Arrays of element types with a native array are not this template.
    EXPECT_TRUE(CNativeArrayRegistry::isNativeArray(h.engine->GetTypeIdByDecl("int[]")));
    // This is why the tests above use int64 and not int when they mean the template.
    EXPECT_FALSE(CNativeArrayRegistry::isNativeArray(h.engine->GetTypeIdByDecl("array<string>")));
    EXPECT_FALSE(CNativeArrayRegistry::isNativeArray(h.engine->GetTypeIdByDecl("array<int64>")));
}

TEST(ScriptArray, TemplateChecksAndCycles)
{
    ScriptHarness h;
    // A class that declares only a constructor with a parameter has no default one. The array
    // could not fill new elements, so the script must fail to compile.
    EXPECT_FALSE(h.build("class NoDefault { NoDefault(int x) {} }\nvoid f() { array<NoDefault> a; }"));
    bool reported = false;
    // The compiler may report several lines, so all of them are searched.
    for (auto& m : h.messages)
        reported = reported || m.find("The subtype has no default factory") != std::string::npos;
    EXPECT_TRUE(reported) << orvtest::joinLines(h.messages);

    // A cycle through an array of handles is collected.
    expectScript(h, R"(
        Node n; n.children.insertLast(n);
        expect(n.children.length == 1, 'cycle built');
    )", "class Node { array<Node@> children; }");
    // The node holds itself through its own array, so reference counting alone cannot free it. The
    // context is unprepared and the module discarded first, so that neither still holds objects or
    // types when the collector runs. Then the count of tracked objects must be 0.
    h.ctx->Unprepare();
    h.engine->DiscardModule("test");
    h.engine->GarbageCollect();
    AngelScript::asUINT alive = 0;
    h.engine->GetGCStatistics(&alive);
    EXPECT_EQ(alive, 0u);
}
