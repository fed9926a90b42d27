// Each script of the table runs once in the interpreter alone and once with
// the compiler installed; the values it records (raw bits), its end state and
// its exception text must be the same.
#include "JitTestEngine.h"

namespace script_jit_differential_test {

using namespace jittest;

namespace {

// Runs a fixed table of scripts as parameterised tests that compare two engines, one interpreting
// and one compiling, rather than checking against written-down results. Each table entry reaches a
// test body through GetParam, which builds the same source in both engines, runs main in each and
// compares what came back. The interpreter goes first and its results are the reference. The first
// test compiles during the build, the second at the first call and over two runs. The compiler's
// counters are then read to show that native code took part, because equal results alone would not
// prove it.
struct Case
{
    // Also the source of the test's name, so two entries must still differ once everything except
    // letters and digits has become an underscore; the test library rejects duplicate names.
    const char* name;
    // A complete script module. It must declare void main() and record at least one value, or the
    // tests fail even when both engines agree.
    const char* source;
};

// A script may end in an exception, and the values recorded before it then pin down where it was
// raised. The division case records 4, 6 and 12 for i = 3, 2 and 1 and stops at i = 0. Other
// entries sit on the limits of a type: in the increments case the int8 field starts at 127, wraps
// to -128 on the increment, and two decrements take it through 127 to 126, so one call of bump
// lowers it by one.
const Case kCases[] = {
    {"integer loop and bit operations", R"(
void main() {
    int sum = 0; uint bits = 0x12345678;
    for (int i = 0; i < 1000; i++) { sum += i; bits = (bits << 3) ^ (bits >> 5) ^ uint(i); }
    rec(sum); rec(int(bits));
    int a = -17; int b = 3;
    rec(int(a & b)); rec(int(a | b)); rec(int(a ^ b)); rec(int(~a)); rec(int(a << 33)); rec(int(a >> 2)); rec(int(a >>> 2)); rec(-a); rec(int(~uint(b)));
    int k = 5; k++; ++k; k--; rec(k);
})"},
    {"comparisons and branches", R"(
void main() {
    int[] xs = {-5, 0, 7, 2147483647, -2147483647 - 1};
    for (uint i = 0; i < xs.size(); i++)
        for (uint j = 0; j < xs.size(); j++) {
            int x = xs[i], y = xs[j];
            rec(x < y); rec(x <= y); rec(x == y); rec(x != y); rec(x > 2); rec(x < -3);
            uint ux = uint(x), uy = uint(y);
            rec(ux < uy); rec(ux > uint(5));
            if (x > y) rec(1); else if (x == y) rec(0); else rec(-1);
        }
})"},
    {"floating comparisons with NaN, infinities and signed zero", R"(
void main() {
    float nan = floatFromBits(0x7FC00001); float inf = floatFromBits(0x7F800000);
    float[] fs = {1.5f, -0.0f, 0.0f, nan, inf, -inf};
    for (uint i = 0; i < fs.size(); i++) {
        for (uint j = 0; j < fs.size(); j++) { rec(fs[i] < fs[j]); rec(fs[i] == fs[j]); rec(fs[i] >= fs[j]); }
        rec(fs[i] < 2.5f); rec(fs[i] > 2.5f); rec(-fs[i]);
    }
    double dn = doubleFromBits(0x7FF8000000000001); double di = doubleFromBits(0xFFF0000000000000);
    double[] ds = {2.25, -0.0, dn, di};
    for (uint i = 0; i < ds.size(); i++) {
        for (uint j = 0; j < ds.size(); j++) { rec(ds[i] < ds[j]); rec(ds[i] == ds[j]); rec(ds[i] != ds[j]); }
        rec(-ds[i]);
    }
})"},
    {"increments through references of every width", R"(
class Box { int8 a = 127; int16 b = -32768; int c = 2147483647; float f = 16777216.0f; double d = 0.1; }
void bump(Box@ x) {
    x.a++; x.b++; x.c++; x.f++; x.d++; x.a--; x.a--; x.b--; x.b--; x.c--; x.f--; x.f--; x.d--; x.d--;
}
void main() {
    Box x;
    for (int i = 0; i < 3; i++) bump(x);
    rec(int(x.a)); rec(int(x.b)); rec(x.c); rec(x.f); rec(x.d);
    float g = 0.1f; g++; rec(g); double h = -0.5; h--; rec(h);
})"},
    {"booleans and not", R"(
bool odd(int n) { return (n & 1) != 0; }
void main() {
    int count = 0;
    for (int i = 0; i < 50; i++) { bool o = odd(i); if (!o) count++; rec(!o); rec(o && i > 10); rec(o || i == 4); }
    rec(count);
})"},
    {"script calls and recursion", R"(
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
double mix(double a, float b, int c) { return a * b + c; }
void main() { rec(fib(20)); rec(mix(1.5, 2.5f, 3)); }
)"},
    {"arguments waiting on the stack across compiled calls and returns", R"(
int pass(int x) { int y = x; return y; }
int third(int a, int b, int c) { int r = c; return r; }
int first(int a, int b, int c) { int r = a; return r; }
double passd(double d) { double e = d; return e; }
void nothing(int a, double b) {}
void main() {
    for (int i = 0; i < 4; i++) {
        rec(third(1, pass(i), 3)); rec(first(pass(4), i, pass(6)));
        nothing(i, passd(0.5)); rec(passd(double(i)));
        rec(first(third(7, 8, pass(9)), pass(10), third(pass(11), 12, 13)));
    }
})"},
    {"switch tables", R"(
int pick(int v) {
    switch (v) { case 0: return 10; case 1: return 11; case 2: return 12; case 3: return 13; case 5: return 15; default: return -1; }
    return 0;
}
void main() { for (int i = -2; i < 8; i++) rec(pick(i)); }
)"},
    {"strings, arrays and handles", R"(
class Node { int v; Node@ next; Node(int x) { v = x; } }
void main() {
    string s = "ab";
    for (int i = 0; i < 5; i++) s += "" + i;
    rec(s); rec(int(s.size()));
    Node@ head = null;
    for (int i = 0; i < 10; i++) { Node n(i); @n.next = head; @head = n; }
    int total = 0; Node@ p = head;
    while (p !is null) { total += p.v; @p = p.next; }
    rec(total);
    array<string> names = {"x", "yy", "zzz"};
    names.insertLast("w");
    for (uint i = 0; i < names.size(); i++) rec(names[i]);
    Node@ other = head; rec(other is head); @other = null; rec(other is null);
})"},
    {"value types by value to registered functions", R"(
void main() {
    Vec2f v(1.5f, -2.0f);
    rec(sumVec(v));
    Vec2f w = twiceVec(v);
    rec(w.x); rec(w.y);
    Vec2f u = v + w; rec(u.x); rec(u.Length());
})"},
    {"globals", R"(
int g = 7; uint64 big = 0xFFFFFFFF00000001; double gd = 1.25; Vec2f gv(3, 4);
void main() {
    for (int i = 0; i < 4; i++) { g = g * 3 + i; gd += g; }
    rec(g); rec(int64(big)); rec(gd); rec(gv.x);
    big += 5; rec(int64(big));
})"},
    {"null handle raises the exception where the interpreter does", R"(
class C { int v = 3; }
void main() { C@ c = C(); rec(c.v); @c = null; rec(1); rec(c.v); rec(2); }
)"},
    {"registered function raising a script exception", R"(
void main() { for (int i = 0; i < 6; i++) rec(failAt(i)); }
)"},
    {"native function throwing", R"(
void main() { for (int i = 0; i < 4; i++) rec(throwingNative(i)); }
)"},
    {"division by zero goes to the interpreter", R"(
void main() { int z = 0; for (int i = 3; i >= 0; i--) { rec(12 / (i - z)); } }
)"},
    {"object lifetimes, destructors and initialisation lists", R"(
class Tracked { int id; Tracked(int i) { id = i; } ~Tracked() { rec(-id); } }
class Holder { Tracked@ t; Tracked@[] many; }
void main() {
    for (int i = 1; i <= 3; i++) { Tracked t(i); rec(t.id); }
    Holder h;
    for (int i = 10; i < 14; i++) { @h.t = Tracked(i); h.many.insertLast(h.t); }
    @h.t = null;
    h.many.removeAt(1);
    rec(int(h.many.size()));
    h.many.resize(0);
    array<int> xs = {5, 6, 7};
    array<array<int>> nested = {{1, 2}, {3}};
    rec(xs[2] + nested[0][1] + nested[1][0]);
})"},
    {"value type copies", R"(
Vec2f pass(Vec2f v) { return v; }
void main() {
    Vec2f a(1, 2), b(3, 4);
    for (int i = 0; i < 3; i++) { Vec2f c = a; a = b; b = c; a.x += 0.5f; }
    rec(a.x); rec(a.y); rec(b.x); rec(b.y);
    Vec2f[] vs = {a, b, pass(a)};
    rec(vs[2].x);
})"},
    {"registered functions of every calling convention and argument kind", R"(
void main() {
    Probe p;
    for (int i = 0; i < 5; i++) {
        rec(p.twist(i)); rec(p.extra(i)); rec(p.add(i, -3)); rec(p.scale(0.25 * i, 1.5f)); rec(p.isOdd(i));
        rec(p.wide(int64(i) << 40)); rec(p.half(float(i) + 0.1f)); rec(int(p.lowByte(250 + i)));
        rec(int(p.shortOf(32766 + i))); rec(p.sum5(i, 1, 2, 3, 4)); rec(p.plusLast(i)); rec(p.plusFirst(i));
        p.counter() += i; rec(p.counter());
        int q, r; p.split(20 + i, q, r); rec(q); rec(r);
        rec(mix8(0.5f, 1.25, 2.5f, -3.0, 0.125f, 8.0, -1.0f, 0.0625));
        rec(mix9(1, 2, 3, 4, 5, 6, 7, 8, double(i)));
        rec(sum7(1, 2, 3, 4, 5, 6, i));
        Shade s = nextShade(Shade(i % 3)); rec(int(s));
        Probe@ h = p.self(); rec(h is p); rec(h.add(1, 1));
        if (p.isOdd(i)) rec(100); else rec(200);
    }
    rec(floatFromBits(0x7FC00001)); rec(doubleFromBits(0x7FF8000000000002));
})"},
    {"method on a null handle raises the interpreter's exception", R"(
void main() { Probe@ p = Probe(); rec(p.add(1, 2)); @p = null; rec(1); rec(p.add(3, 4)); rec(2); }
)"},
    {"registered method throwing", R"(
void main() { Probe p; for (int i = 0; i < 4; i++) rec(p.boom(i)); }
)"},
    {"script classes constructed with arguments, nested and failing", R"(
class Pair { int a; double b; Pair@ inner; Pair() { a = -1; b = 0.5; } Pair(int x, double y) { a = x; b = y * 2; } Pair(int x, Pair@ p) { a = x + p.a; @inner = p; } }
class Failing { int v; Failing(int x) { v = 10 / x; } }
void main() {
    int total = 0;
    for (int i = 0; i < 20; i++) { Pair p(i, 0.25 * i); total += p.a; rec(p.b); }
    rec(total);
    Pair d; rec(d.a); rec(d.b);
    Pair n(3, Pair(4, 1.0)); rec(n.a); rec(n.inner.b);
    Pair@[] many; for (int i = 0; i < 5; i++) many.insertLast(Pair(i, Pair())); rec(many[4].a);
    string s("abc"); string t = s + "d"; rec(t);
    for (int i = 3; i >= 0; i--) { Failing f(i); rec(f.v); }
})"},
    {"registered value type whose constructor or heap copy throws", R"(
void main() {
    for (int i = 5; i >= 3; i--) { Fragile f(i); rec(f.v); rec(fragileValue(f)); }
    for (int i = 3; i >= 0; i--) { Fragile f(i); rec(f.v); }
}
)"},
    {"deep recursion ends in the interpreter's stack limit", R"(
int depth(int n) { if (n == 0) return 0; return 1 + depth(n - 1); }
void main() { rec(depth(1000)); rec(depth(100000)); }
)"},
};

// Empty because there is nothing to share: each test body makes its own engines, so script globals
// and compiler counters start afresh for each entry. It exists to carry the parameter.
class JitDifferential : public ::testing::TestWithParam<Case>
{
};

TEST_P(JitDifferential, SameResultsWithAndWithoutTheCompiler)
{
    const Case& c = GetParam();
    // The option value -1 gives the engine that only interprets.
    Engine plain(-1);
    // Stops the test here, since without a built module there would be no reference to compare
    // with; the engine's messages then show the script error.
    ASSERT_TRUE(plain.build(c.source)) << plain.messages;
    const ScriptRun expected = plain.run("void main()");

    // These options lack kCompileOnFirstCall, so compilation happens inside build and is over
    // before run starts.
    Engine compiled(11);
    ASSERT_TRUE(compiled.build(c.source)) << compiled.messages;
    const ScriptRun got = compiled.run("void main()");

    // The comparisons do not stop at the first mismatch, so one failure shows state, exception and
    // values together.
    EXPECT_EQ(got.state, expected.state);
    EXPECT_EQ(got.exception, expected.exception);
    // The values are compared as integers holding the bits, so a NaN equals itself and -0.0
    // differs from 0.0, the reverse of a floating comparison. Length and order count too: in the
    // null handle case both engines must give 3 and 1, and an exception raised one statement late
    // would show up as an extra 2.
    EXPECT_EQ(got.values, expected.values);
    // Two empty lists are equal, so a script that recorded nothing would otherwise pass without
    // testing anything.
    EXPECT_FALSE(expected.values.empty());
    // Without native code the comparison above still runs, but there is no compiled function to
    // count.
    if (CScriptJIT::isNativeAvailable()) {
        EXPECT_GT(compiled.jit->compiledFunctions(), 0u);
        // A declined function is left to the interpreter and would match it trivially. A new table
        // entry therefore has to be one the compiler translates completely.
        EXPECT_EQ(compiled.jit->declinedFunctions(), 0u);
    }
}

// The same with each function compiled when it is first entered: nothing is
// compiled by the build, what runs is compiled, and a second run (entering
// the compiled code from its start, with the globals the first run left) is
// the interpreter's second run.
TEST_P(JitDifferential, SameResultsWhenEachFunctionIsCompiledAtItsFirstCall)
{
    const Case& c = GetParam();
    Engine plain(-1);
    ASSERT_TRUE(plain.build(c.source)) << plain.messages;
    // The braces evaluate from left to right, so element 0 is the first run. Two references are
    // needed because globals survive between runs: in the globals case g goes 7, 21, 64, 194, 585
    // in the first run, and the second starts from 585 and records 47403.
    const ScriptRun expectedRuns[2] = {plain.run("void main()"), plain.run("void main()")};

    Engine compiled(11 | CScriptJIT::kCompileOnFirstCall);
    ASSERT_TRUE(compiled.build(c.source)) << compiled.messages;
    // Has to come before the first run, which is what raises this count.
    EXPECT_EQ(compiled.jit->compiledFunctions(), 0u);
    // Both runs use the same build, because building again would reset the globals and discard the
    // code the second run is meant to enter. For scripts that end in an exception, this also
    // checks that the engine can run main again afterwards.
    for (int run = 0; run < 2; ++run) {
        const ScriptRun& expected = expectedRuns[run];
        const ScriptRun got = compiled.run("void main()");
        // The run number separates a fault on first entry, while functions are still being
        // compiled, from one on re-entry.
        EXPECT_EQ(got.state, expected.state) << "run " << run;
        EXPECT_EQ(got.exception, expected.exception) << "run " << run;
        EXPECT_EQ(got.values, expected.values) << "run " << run;
    }
    // Read after both runs, so the counts cover the functions compiled in either.
    if (CScriptJIT::isNativeAvailable()) {
        EXPECT_GT(compiled.jit->compiledFunctions(), 0u);
        EXPECT_EQ(compiled.jit->declinedFunctions(), 0u);
    }
}

// Each table entry is instantiated for both tests above, so adding a script to the table is enough
// to have it run in both modes.
INSTANTIATE_TEST_SUITE_P(Scripts, JitDifferential, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores. The cast
                             // matters because isalnum is undefined for a negative char. Each
                             // replaced character gives its own underscore, so "strings, arrays
                             // and handles" becomes strings__arrays_and_handles.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

} // namespace

} // namespace script_jit_differential_test
