// Arithmetic, conversions, comparisons and the upper range's reference and
// call instructions, compiled against the interpreter: each script runs in
// the interpreter alone and with the compiler, and the recorded raw bits,
// the end state and the exception text must be the same. Edge values come
// from arrays (or raw bits) so that the script compiler cannot fold them.
#include "JitTestEngine.h"

#include "jit/JitHelpers.h"

using namespace jittest;

namespace {

// One script and its label. Both point at string literals, so the pointers stay valid for the
// whole program.
struct Case
{
    // Becomes part of the test's name once other characters are turned into underscores, so two
    // names must still differ after that change.
    const char* name;
    // Must define void main() and record at least one value before it ends or fails; the test
    // rejects a script that records nothing.
    const char* source;
};

// No expected numbers are listed, because the interpreter's run supplies them. Scripts with try
// blocks record a marker such as -999 on failure and go on, so a single run covers the remaining
// pairs of edge values. The ones named "uncaught" let the error end the run, which puts the end
// state, the exception text and the values recorded before it to the test: 100 divided in turn by
// 2, 1 and 0 records 50 and 50, then stops. The smallest int is written -2147483647 - 1 because
// 2147483648 does not fit an int.
const Case kCases[] = {
    {"32-bit integer arithmetic, division and remainder at the edges", R"(
void main() {
    int[] xs = {0, 1, -1, 7, -7, 2, -2, 2147483647, -2147483647 - 1, 100000};
    for (uint i = 0; i < xs.size(); i++)
        for (uint j = 0; j < xs.size(); j++) {
            int x = xs[i], y = xs[j];
            rec(x + y); rec(x - y); rec(x * y);
            try { rec(x / y); } catch { rec(-999); }
            try { rec(x % y); } catch { rec(-998); }
            uint ux = uint(x), uy = uint(y);
            try { rec(int(ux / uy)); } catch { rec(-997); }
            try { rec(int(ux % uy)); } catch { rec(-996); }
            rec(x << y); rec(x >> y); rec(x >>> y);
        }
    for (uint i = 0; i < xs.size(); i++) {
        int x = xs[i];
        rec(x + 1); rec(x - 1); rec(x + 300); rec(x - 100000); rec(x * 3); rec(x * -100000); rec(x * 0);
        rec(x / 7); rec(x % -3); rec(int(uint(x) / uint(5))); rec(int(uint(x) % uint(5)));
    }
})"},
    {"64-bit integer arithmetic, shifts by the width and beyond, comparisons", R"(
void main() {
    int64[] xs = {0, 1, -1, 7, -7, 2, 9223372036854775807, -9223372036854775807 - 1, int64(1) << 40, -4294967296};
    int[] counts = {0, 1, 31, 32, 63, 64, 65, 127, -1};
    for (uint i = 0; i < xs.size(); i++) {
        int64 x = xs[i];
        for (uint j = 0; j < xs.size(); j++) {
            int64 y = xs[j];
            rec(x + y); rec(x - y); rec(x * y); rec(x & y); rec(x | y); rec(x ^ y);
            try { rec(x / y); } catch { rec(int64(-999)); }
            try { rec(x % y); } catch { rec(int64(-998)); }
            uint64 ux = uint64(x), uy = uint64(y);
            try { rec(int64(ux / uy)); } catch { rec(int64(-997)); }
            try { rec(int64(ux % uy)); } catch { rec(int64(-996)); }
            rec(x < y); rec(x == y); rec(x >= y); rec(ux < uy); rec(ux > uy);
            if (x < y) rec(1); else rec(2);
            if (ux <= uy) rec(3); else rec(4);
        }
        for (uint k = 0; k < counts.size(); k++) { rec(int64(x << counts[k])); rec(int64(x >> counts[k])); rec(int64(x >>> counts[k])); }
        int64 y = x; y++; rec(y); y--; y--; rec(y); rec(-x); rec(int64(~x));
        rec(int(x)); rec(int(uint(x)));
    }
    int64 total = 0;
    for (int64 k = 0; k < 1000; k++) total += k * k;
    rec(total);
})"},
    {"powers at 2^31 and beyond", R"(
void main() {
    int[] bi = {2, -2, 3, 0, 1, -1, 10, 46341};
    int[] ei = {0, 1, 2, 30, 31, 32, 62, 63, 64, -1, 1000001};
    for (uint i = 0; i < bi.size(); i++)
        for (uint j = 0; j < ei.size(); j++) {
            try { rec(bi[i] ** ei[j]); } catch { rec(-999); }
            try { rec(int(uint(bi[i]) ** uint(ei[j]))); } catch { rec(-998); }
            try { rec(int64(bi[i]) ** int64(ei[j])); } catch { rec(int64(-997)); }
            try { rec(int64(uint64(bi[i]) ** uint64(ei[j]))); } catch { rec(int64(-996)); }
            try { rec(double(bi[i]) ** ei[j]); } catch { rec(-995.0); }
        }
    float[] bf = {10.0f, -8.0f, 2.0f, 0.0f, -0.0f, floatFromBits(0x7FC00001), floatFromBits(0x7F800000)};
    float[] ef = {100.0f, 1.0f / 3.0f, 0.5f, -1.0f, 127.0f, 128.0f, floatFromBits(0xFFC00002)};
    for (uint i = 0; i < bf.size(); i++)
        for (uint j = 0; j < ef.size(); j++) {
            try { rec(bf[i] ** ef[j]); } catch { rec(-994.0f); }
            try { rec(double(bf[i]) ** double(ef[j]) ** 3.0); } catch { rec(-993.0); }
            try { rec(double(bf[i]) ** (double(ef[j]) * 10)); } catch { rec(-992.0); }
        }
})"},
    {"floating arithmetic with NaN payloads, infinities, signed zeros and subnormals", R"(
void main() {
    float[] fs = {1.5f, -0.0f, 0.0f, floatFromBits(0x7FC00001), floatFromBits(0xFFC00002), floatFromBits(0x7F800000),
                  floatFromBits(0xFF800000), floatFromBits(0x00000001), 16777217.0f, 3.4e38f, 0.1f, -7.25f};
    for (uint i = 0; i < fs.size(); i++) {
        float x = fs[i];
        for (uint j = 0; j < fs.size(); j++) {
            float y = fs[j];
            rec(x + y); rec(x - y); rec(x * y);
            try { rec(x / y); } catch { rec(-999.0f); }
            try { rec(x % y); } catch { rec(-998.0f); }
        }
        rec(x + 1.5f); rec(x - 0.1f); rec(x * 3.0f); rec(x * -0.0f);
    }
    double[] ds = {2.25, -0.0, 0.0, doubleFromBits(0x7FF8000000000001), doubleFromBits(0xFFF8000000000002),
                   doubleFromBits(0x7FF0000000000000), doubleFromBits(0x0000000000000001), 1e308, 0.1, -3.0};
    for (uint i = 0; i < ds.size(); i++) {
        double x = ds[i];
        for (uint j = 0; j < ds.size(); j++) {
            double y = ds[j];
            rec(x + y); rec(x - y); rec(x * y);
            try { rec(x / y); } catch { rec(-999.0); }
            try { rec(x % y); } catch { rec(-998.0); }
        }
        rec(x + 1.5); rec(x * 0.1);
    }
    float acc = 0.0f; double dacc = 0.0;
    for (int k = 1; k <= 1000; k++) { acc += 1.0f / float(k); dacc = dacc * 1.0000001 + 1.0 / double(k) - 0.5 * dacc / k; }
    rec(acc); rec(dacc);
})"},
    {"conversions of NaN, infinities, signed zero and out-of-range values", R"(
void main() {
    float[] fs = {floatFromBits(0x7FC00001), floatFromBits(0xFFC00000), floatFromBits(0x7F800000), floatFromBits(0xFF800000),
                  -0.0f, 0.5f, -0.5f, 0.99999f, -1.0f, 2147483520.0f, 2147483648.0f, -2147483904.0f, 3e9f, 4294967296.0f,
                  9.2233715e18f, 1e19f, -1e19f, 1e30f, 16777217.0f, 65535.9f, -129.5f};
    for (uint i = 0; i < fs.size(); i++) {
        float f = fs[i];
        rec(int(f)); rec(int(uint(f))); rec(int64(f)); rec(int64(uint64(f))); rec(double(f));
        rec(int(int8(f))); rec(int(uint8(f))); rec(int(int16(f))); rec(int(uint16(f)));
    }
    double[] ds = {doubleFromBits(0x7FF8000000000001), doubleFromBits(0xFFF0000000000000), doubleFromBits(0x7FF0000000000000),
                   -0.0, 3.99, -3.99, 2147483647.5, 2147483648.0, -2147483649.0, 4294967295.0, 4294967296.0, 3e9,
                   9223372036854775807.0, 1e19, -1e19, 1.8446744073709552e19, 0.1, 1e300, 1e-320, 3.4028235677973366e38};
    for (uint i = 0; i < ds.size(); i++) {
        double d = ds[i];
        rec(int(d)); rec(int(uint(d))); rec(int64(d)); rec(int64(uint64(d))); rec(float(d));
        rec(int(int8(d))); rec(int(uint16(d)));
    }
    int[] ints = {0, 1, -1, 16777217, -16777217, 2147483647, -2147483647 - 1, 255, 256, -128, 32768, 65535};
    for (uint i = 0; i < ints.size(); i++) {
        int v = ints[i]; uint u = uint(v);
        rec(float(v)); rec(double(v)); rec(float(u)); rec(double(u)); rec(int64(v)); rec(int64(u)); rec(int64(uint64(u)));
        int8 vs8 = int8(v); uint8 vu8 = uint8(v); int16 vs16 = int16(v); uint16 vu16 = uint16(v);
        rec(int(vs8)); rec(int(vu8)); rec(int(vs16)); rec(int(vu16)); rec(int(vs8) + int(vu16));
    }
    int64[] ls = {0, -1, 9223372036854775807, -9223372036854775807 - 1, 16777217, 9007199254740993, -9007199254740993,
                  int64(0x8000000000000001), int64(0xFFFFFFFFFFFFFFFF), int64(0xC000000000000401), 4294967296};
    for (uint i = 0; i < ls.size(); i++) {
        int64 v = ls[i]; uint64 u = uint64(v);
        rec(float(v)); rec(double(v)); rec(float(u)); rec(double(u)); rec(int(v)); rec(int(uint(u)));
        rec(int(int8(v))); rec(int(uint16(u)));
    }
})"},
    {"pointer comparisons", R"(
class C { int v; }
void main() {
    C@ a = C(); C@ b = C(); C@ n = null; C@ a2 = a;
    rec(a is b); rec(a is a2); rec(a !is n); rec(n is null); rec(a is null); rec(n !is a);
    C@[] hs = {a, b, n, a2};
    for (uint i = 0; i < hs.size(); i++) for (uint j = 0; j < hs.size(); j++) { rec(hs[i] is hs[j]); if (hs[i] is hs[j]) rec(1); }
})"},
    {"interface and virtual method calls through a secondary interface", R"(
interface IFirst { int first(int x); }
interface ISecond { int second(int x); }
class Base : IFirst, ISecond {
    int k = 1;
    int first(int x) { return x + k; }
    int second(int x) { return x * 2 + k; }
    int virt(int x) { return x - k; }
}
class Derived : Base {
    Derived() { k = 10; }
    int second(int x) override { return x * 3 + k; }
    int virt(int x) override { return x - 2 * k; }
}
int viaSecond(ISecond@ s, int x) { return s.second(x); }
void main() {
    ISecond@ s1 = Base(); ISecond@ s2 = Derived(); IFirst@ f2 = Derived(); Base@ b = Derived();
    for (int i = 0; i < 5; i++) {
        rec(s1.second(i)); rec(s2.second(i)); rec(f2.first(i)); rec(b.virt(i)); rec(viaSecond(b, i));
        rec(viaSecond(Base(), i));
    }
    ISecond@ none = null;
    rec(1);
    try { rec(none.second(3)); } catch { rec(-1); }
    rec(viaSecond(s2, 100));
})"},
    {"registered methods of a secondary base, plain and virtual", R"(
void main() {
    Probe p;
    for (int i = 0; i < 4; i++) { rec(p.extra(i)); rec(p.tagged(i)); rec(p.twist(i)); }
    Probe@ h = p;
    rec(h.tagged(-5)); rec(h.extra(7));
})"},
    {"function pointers to script, registered and delegate functions", R"(
funcdef int Unary(int);
int twice(int x) { return x * 2; }
int plusOne(int x) { int y = x; return y + 1; }
class Counter { int base = 5; int add(int x) { return base + x; } }
void main() {
    Counter c; Probe p;
    Unary@[] fs = {@twice, @plusOne, @failAt, @nextShade2, Unary(c.add), Unary(p.tagged), Unary(p.twist)};
    for (uint i = 0; i < fs.size(); i++)
        for (int k = 0; k < 3; k++) rec(fs[i](k));
    Unary@ none = null;
    try { rec(none(4)); } catch { rec(-1); }
    Unary@ f = @twice;
    int acc = 0;
    for (int k = 0; k < 100; k++) { acc = f(acc) % 1000 + k; if (k == 50) @f = @plusOne; }
    rec(acc);
    rec(fs[2](3));
}
int nextShade2(int x) { return x + 40; }
)"},
    {"handle casts to classes and interfaces", R"(
interface IShape { int area(); }
class Shape { int tag = 1; }
class Square : Shape, IShape { int side = 3; int area() { return side * side; } }
class Circle : Shape { int r = 2; }
void main() {
    Shape@[] shapes = {Square(), Circle(), null, Shape()};
    for (uint i = 0; i < shapes.size(); i++) {
        Square@ sq = cast<Square>(shapes[i]);
        Circle@ ci = cast<Circle>(shapes[i]);
        IShape@ sh = cast<IShape>(shapes[i]);
        rec(sq is null); rec(ci is null); rec(sh is null);
        if (sh !is null) rec(sh.area());
        if (ci !is null) rec(ci.r);
    }
})"},
    {"null checks of references, properties through this and handles, value-type properties", R"(
class P { int x = 1; double y = 2.5; P@ other; void bump() { x += 2; y *= 2; if (other !is null) other.x += 100; } }
void touch(P@ p) { p.x++; }
void byRef(P& p) { p.x += 7; }
void main() {
    P a; P b; @a.other = b;
    for (int i = 0; i < 3; i++) { a.bump(); b.bump(); touch(a); byRef(b); }
    rec(a.x); rec(a.y); rec(b.x); rec(b.y); rec(a.other.x);
    P@ none = null;
    try { touch(none); rec(1); } catch { rec(-1); }
    try { none.bump(); } catch { rec(-2); }
    try { rec(none.x); } catch { rec(-3); }
    try { byRef(none); } catch { rec(-4); }
    Vec2f v(1, 2); v.x += 3; v.y = v.x * 2; rec(v.x); rec(v.y);
})"},
    {"initialisation lists of values, strings, handles and nested lists", R"(
class H { int v; H(int x) { v = x; } }
void main() {
    int[] a = {1, 2, 3, 4, 5};
    string[] s = {"a", "bc", "def"};
    H@[] hs = {H(1), null, H(3)};
    array<array<double>> nested = {{1.5, 2.5}, {}, {3.5}};
    float[] f = {0.5f, -1.5f};
    int64[] l = {1, -2, 9223372036854775807};
    rec(a[4]); rec(s[2]); rec(hs[2].v); rec(hs[1] is null); rec(nested[2][0]); rec(int(nested[1].size()));
    rec(f[1]); rec(l[2]);
    for (int k = 0; k < 20; k++) { int[] t = {k, k * 2, k * 3}; rec(t[2]); }
})"},
    {"globals set and read", R"(
int g = 0; float gf = 0; int64 g64 = 0; double gd = 0;
void main() { for (int i = 0; i < 10; i++) { g = 5; g += i; gf = 1.5f; gf *= i; g64 = -1; g64 += i; gd = 0.5; gd -= i; }
    rec(g); rec(gf); rec(g64); rec(gd); }
)"},
    {"fused compare and branch, constant stores, double constants and property reads", R"(
class Node { int v; double w; Node@ next; }
double scaled(double x) { double y = x * 2.5; double z = y - 0.125; return z / 4.0 + x * -0.0; }
void main() {
    int[] xs = {-2147483647 - 1, -1, 0, 1, 2147483647, 100};
    for (uint i = 0; i < xs.size(); i++)
        for (uint j = 0; j < xs.size(); j++) {
            int x = xs[i], y = xs[j]; uint ux = uint(x), uy = uint(y);
            if (x < y) rec(1); if (x <= y) rec(2); if (x > y) rec(3); if (x >= y) rec(4); if (x == y) rec(5); if (x != y) rec(6);
            if (ux < uy) rec(7); if (ux <= uy) rec(8); if (ux > uy) rec(9); if (ux >= uy) rec(10);
            if (x < 5) rec(11); if (x > -3) rec(12); if (ux < uint(7)) rec(13); if (ux >= uint(3000000000)) rec(14);
        }
    int a = 0, b = 0, c = 0; a = 7; b = 7; c = 7; rec(a + b + c);
    int d = 1, e = 1, f = 2; rec(d + e + f);
    for (int k = 0; k < 4; k++) { float fk = float(k); double dk = double(fk); rec(fk); rec(dk); rec(scaled(dk)); }
    Node@ head = null;
    for (int k = 0; k < 5; k++) { Node n; n.v = k; n.w = k * 0.5; @n.next = head; @head = n; }
    int total = 0; double wsum = 0; Node@ p = head;
    while (p !is null) { total += p.v; wsum += p.w; if (p.next !is null) total += p.next.v; @p = p.next; }
    rec(total); rec(wsum);
    Node@ gap = null;
    try { rec(gap.next.v); } catch { rec(-1); }
    try { rec(head.next.next.next.next.next.v); } catch { rec(-2); }
})"},
    {"compiled code entered again after the interpreter ran part of a statement", R"(
funcdef int Unary(int);
void main() {
    Unary@ f = @failAt;
    int total = 0; double dt = 0.5;
    for (int i = 0; i < 6; i++) {
        if (i == 3) continue;
        int y = f(i) + i;
        rec(y * 3 + y);
        double z = double(f(i)) * 0.25;
        rec(z * 2.0 + z);
        int64 w = int64(f(i)) - 7;
        rec(w * 5 - w);
        total += y; dt *= z + 1.0;
    }
    rec(total); rec(dt);
})"},
    {"uncaught division by zero", R"(
void main() { int[] d = {2, 1, 0}; int acc = 100; for (uint i = 0; i < d.size(); i++) { acc = acc / d[i]; rec(acc); } }
)"},
    {"uncaught overflow in integer division", R"(
void main() { int[] d = {1, -1}; int m = -2147483647 - 1; for (uint i = 0; i < d.size(); i++) rec(m / d[i]); rec(m % d[1]); }
)"},
    {"uncaught 64-bit overflow in division", R"(
void main() { int64[] d = {1, -1}; int64 m = -9223372036854775807 - 1; for (uint i = 0; i < d.size(); i++) rec(m % d[i]); }
)"},
    {"uncaught floating division by zero", R"(
void main() { double[] d = {2.0, -0.0}; double acc = 1.0; for (uint i = 0; i < d.size(); i++) { acc = acc / d[i]; rec(acc); } }
)"},
    {"uncaught overflow in a power", R"(
void main() { int[] e = {30, 31}; for (uint i = 0; i < e.size(); i++) rec(2 ** e[i]); }
)"},
    {"uncaught float power overflow", R"(
void main() { float[] e = {10.0f, 100.0f}; for (uint i = 0; i < e.size(); i++) rec(10.0f ** e[i]); }
)"},
    {"uncaught null function pointer", R"(
funcdef void Act(); void act() { rec(1); }
void main() { Act@[] fs = {@act, null}; for (uint i = 0; i < fs.size(); i++) fs[i](); }
)"},
};

// Holds no state: a test makes its own pair of engines, so nothing carries over from one script to
// the next.
class JitArithmetic : public ::testing::TestWithParam<Case>
{
};

// Runs the same source twice and takes the interpreter's outcome as the reference. It shows
// agreement, not that a number is mathematically right; for the helpers, the tests further down
// check that.
TEST_P(JitArithmetic, SameResultsWithAndWithoutTheCompiler)
{
    const Case& c = GetParam();
    Engine plain(-1);
    ASSERT_TRUE(plain.build(c.source)) << plain.messages;
    const ScriptRun expected = plain.run("void main()");
    // A missing main would give state -1 and the same text in both engines, so the comparisons of
    // state and text below would hold. This stops such a script with a clear cause.
    ASSERT_EQ(expected.exception.find("no function"), std::string::npos);

    // A second engine, so that the bytecode is built with entry points for compiled code. Both
    // engines may exist together because the shared recording pointer is set just while one of
    // them runs.
    Engine compiled(11);
    ASSERT_TRUE(compiled.build(c.source)) << compiled.messages;
    const ScriptRun got = compiled.run("void main()");

    // State and text are checked without stopping, so that a failure also reports where the values
    // first part.
    EXPECT_EQ(got.state, expected.state);
    EXPECT_EQ(got.exception, expected.exception);
    // Has to stop the test on a mismatch: the loop below indexes both vectors by the length of one
    // of them.
    ASSERT_EQ(got.values.size(), expected.values.size());
    // Stops at the first difference, since later values often follow from it. The index counts
    // recorded entries, so a string moves it on by its length plus one.
    for (std::size_t i = 0; i < got.values.size(); ++i)
        ASSERT_EQ(got.values[i], expected.values[i]) << "value " << i;
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(expected.values.empty());
    // The comparison above holds with or without native code, but the counters mean something just
    // where code can be generated.
    if (CScriptJIT::isNativeAvailable()) {
        EXPECT_GT(compiled.jit->compiledFunctions(), 0u);
        // A declined function runs in the interpreter and so would match by itself. Requiring zero
        // keeps a script from passing without its code having been compiled.
        EXPECT_EQ(compiled.jit->declinedFunctions(), 0u);
    }
}

// Makes one test per table entry. Adding a script to the table is enough to have it run.
INSTANTIATE_TEST_SUITE_P(Scripts, JitArithmetic, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             // GoogleTest accepts letters, digits and underscores in these names.
                             // "32-bit integer arithmetic, division" becomes
                             // "32_bit_integer_arithmetic__division", with the comma and the space
                             // each giving an underscore. The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Gives the exact pattern of a float, so that an expected rounding can be stated to the last bit.
std::uint32_t bitsOf(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The helpers' results, against values worked out by hand.
TEST(JitHelpers, PowersSetTheFlagAndKeepTheResultOnOverflow)
{
    // 10 to the 100th is far above the largest float, about 3.4e38. The 7 is a mark that no power
    // here would give: finding it afterwards shows that the helper left the result alone.
    float base = 10, exponent = 100, result = 7;
    bool overflow = false;
    jitPowf(&base, &exponent, &overflow, &result);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(result, 7.0f);
    // A negative base with a fractional exponent has no real result, so pow gives NaN, which does
    // not count as overflow. The flag is still true from the call before, so this also checks that
    // the helper clears it.
    base = -8;
    exponent = 1.0f / 3.0f;
    jitPowf(&base, &exponent, &overflow, &result);
    EXPECT_FALSE(overflow);
    EXPECT_TRUE(std::isnan(result));
    // The largest double lies just below 2^1024, so this is the first power of two that overflows.
    // The 1 must survive, as the 7 did above.
    double db = 2, de = 1024, dr = 1;
    jitPowd(&db, &de, &overflow, &dr);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(dr, 1.0);
    // This form takes an integer exponent by value. 2^-2 is exactly 0.25, and the flag has to go
    // back to false.
    jitPowdi(&db, -2, &overflow, &dr);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(dr, 0.25);
    // The 64-bit integer powers are called just where native code is available; the floating ones
    // above are called in any build.
    if (CScriptJIT::isNativeAvailable()) {
        // 2^62 is the largest power of two that fits a signed 64-bit integer, whose maximum is
        // 2^63 - 1.
        std::int64_t ib = 2, ie = 62, ir = 0;
        jitPowi64(&ib, &ie, &overflow, &ir);
        EXPECT_FALSE(overflow);
        EXPECT_EQ(ir, std::int64_t(1) << 62);
        // One step further does not fit. The flag is set and ir keeps 2^62 from the call before.
        ie = 63;
        jitPowi64(&ib, &ie, &overflow, &ir);
        EXPECT_TRUE(overflow);
        EXPECT_EQ(ir, std::int64_t(1) << 62);
        // Unsigned values reach one power further: 2^63 fits and 2^64 does not. Treating the
        // operands as signed would report overflow one step too early.
        std::uint64_t ub = 2, ue = 63, ur = 0;
        jitPowu64(&ub, &ue, &overflow, &ur);
        EXPECT_FALSE(overflow);
        EXPECT_EQ(ur, std::uint64_t(1) << 63);
        ue = 64;
        jitPowu64(&ub, &ue, &overflow, &ur);
        EXPECT_TRUE(overflow);
    }
}

TEST(JitHelpers, ComparisonsDivisionsAndRemainders)
{
    // The same bits are compared both ways. As signed, -1 is below 1 and gives -1; read as
    // unsigned, they are 2^64 - 1, which is above 1 and gives 1.
    std::int64_t a = -1, b = 1, r = 0;
    EXPECT_EQ(jitCmpi64(&a, &b), -1);
    EXPECT_EQ(jitCmpu64(reinterpret_cast<std::uint64_t*>(&a), reinterpret_cast<std::uint64_t*>(&b)), 1);
    // Equal operands give 0, here with both pointers aimed at the same variable.
    EXPECT_EQ(jitCmpi64(&a, &a), 0);
    // Division truncates toward zero and the remainder takes the sign of the dividend: -7 is 2 *
    // -3 + -1. Rounding down would give -4 and 1 instead.
    a = -7;
    b = 2;
    jitDivi64(&a, &b, &r);
    EXPECT_EQ(r, -3);
    jitModi64(&a, &b, &r);
    EXPECT_EQ(r, -1);
    // The floating remainder follows the same rule: -7.5 less -3 * 2 leaves -1.5. These values are
    // exact in binary, so plain equality will do.
    float fa = -7.5f, fb = 2.0f;
    EXPECT_EQ(jitFmodf(&fa, &fb), -1.5f);
    // The divisor's sign has no effect: 7.5 less -3 * -2 leaves 1.5.
    double da = 7.5, dbv = -2.0;
    EXPECT_EQ(jitFmodd(&da, &dbv), 1.5);
}

TEST(JitHelpers, UnsignedSixtyFourBitConversionsRoundCorrectly)
{
    // All bits set is 2^64 - 1, which needs 64 significant bits. A float holds 24 and a double 53,
    // so both round up to 2^64. Taken as a signed number the same bits would convert to -1.
    std::uint64_t u64 = ~std::uint64_t(0);
    float g = 0;
    jitUint64ToFloat(&u64, &g);
    EXPECT_EQ(bitsOf(g), 0x5F800000u); // 2^64
    double h = 0;
    jitUint64ToDouble(&u64, &h);
    EXPECT_EQ(h, 18446744073709551616.0);
    // Just above a halfway point: dropping the lowest bit would round down.
    u64 = 0x8000000000000401ull;
    jitUint64ToDouble(&u64, &h);
    // The input is 2^63 + 1025. Doubles there lie 2048 apart, so the halfway point is 1024 and the
    // result goes up to 2^63 + 2048. With the lowest bit lost it would be an exact tie, which goes
    // to the even neighbour, 2^63.
    EXPECT_EQ(h, 9223372036854777856.0);
    // This is 2^63 + 2^39 + 1, just above halfway between floats that lie 2^40 apart, so it rounds
    // up by one unit. Going through a double first would lose the final 1, leave a tie and end at
    // 0x5F000000.
    u64 = 0x8000008000000001ull;
    jitUint64ToFloat(&u64, &g);
    EXPECT_EQ(bitsOf(g), 0x5F000001u);
    // 2^24 + 1 lies exactly between two floats, 2^24 and 2^24 + 2. The tie goes to the one with
    // the even significand, 2^24.
    u64 = 16777217u;
    jitUint64ToFloat(&u64, &g);
    EXPECT_EQ(g, 16777216.0f);
    // In place: the same result as between two variables.
    std::uint64_t slot = 0xFFFFFFFFFFFFF801ull;
    // Input and output are the same eight bytes, so the helper must have finished reading before
    // it writes. The input is 2^64 - 2047, and the nearest double is 2^64 - 2048.
    jitUint64ToDouble(&slot, reinterpret_cast<double*>(&slot));
    double fromSlot;
    // The variable is declared as an integer, so its bytes are copied out instead of being read
    // through a double pointer, which the aliasing rules do not allow.
    std::memcpy(&fromSlot, &slot, 8);
    EXPECT_EQ(fromSlot, 18446744073709549568.0);
}

} // namespace

namespace {

// Methods of a secondary base, called directly from compiled code: the
// object pointer is moved to that base before the call (and, for a virtual
// method, before its table is read).
TEST(JitSecondaryBase, MethodsAreCalledDirectlyOnTheBaseObject)
{
    // Stands in the test body itself, because the skip works by returning from the function it is
    // written in.
    JIT_REQUIRED();
    Engine compiled(11);
    ASSERT_TRUE(compiled.build(R"(
void main() { Probe p; for (int i = 2; i < 4; i++) { rec(p.extra(i)); rec(p.tagged(i)); } })"))
        << compiled.messages;
    const ScriptRun got = compiled.run("void main()");
    EXPECT_EQ(got.state, asEXECUTION_FINISHED) << got.exception;
    // extra gives 2 - 100 = -98, recorded as 32 bits with zeros above, that is 4294967198. The
    // cast to uint32 makes the same value; -98 widened straight to 64 bits would have its upper
    // half set. tagged gives 2100 and 3100.
    const std::vector<std::uint64_t> expected = {std::uint32_t(2 - 100), 2 * 1000 + 100, std::uint32_t(3 - 100),
                                                 3 * 1000 + 100};
    EXPECT_EQ(got.values, expected);
    // The interpreter would produce the same numbers, so the counter is what shows that calls were
    // compiled as direct ones.
    EXPECT_GE(compiled.jit->directSystemCalls(), 2u);
}

// A loop's compare and branch is compiled as one fused sequence.
TEST(JitFusion, ALoopsCompareAndBranchAreFused)
{
    JIT_REQUIRED();
    Engine compiled(11);
    ASSERT_TRUE(compiled.build(R"(
class Node { int v = 4; }
void main() { Node n; int s = 0; for (int i = 0; i < 10; i++) s += n.v; rec(s); })"))
        << compiled.messages;
    const ScriptRun got = compiled.run("void main()");
    // Ten rounds adding v = 4 give 40, so the loop ran neither once too often nor once too few.
    EXPECT_EQ(got.values, std::vector<std::uint64_t>{40});
    // Fusing must not change a result, so it can be seen in the counter alone. The bound is a
    // minimum because other sequences may be fused as well.
    EXPECT_GE(compiled.jit->fusedSequences(), 1u);
}

} // namespace

namespace {

// Compiled code keeps the value an instruction just stored in a register
// for the next instruction, also across an entry point. When the
// interpreter runs that instruction itself and enters compiled code at the
// entry point, the entry loads the value into the register first. Here the
// function's first entry point is switched off, so the interpreter runs the
// first statement and enters at the second.
TEST(JitRegisterCache, AnEntryPointAfterAKeptValueLoadsIt)
{
    JIT_REQUIRED();
    Engine compiled(11);
    ASSERT_TRUE(compiled.build(R"(
int gi(int a, int b) { int y = a + b; return y * 3 + y; }
double gd(double a, double b) { double y = a - b * a; return y * 3.0 + y; }
void main() { rec(gi(5, 6)); rec(gd(1.5, 2.0)); }
)")) << compiled.messages;
    // Fetches the module that build made under its default name. The changes below must fall
    // between build and run, once the entry points have been filled in and before they are used.
    asIScriptModule* mod = compiled.engine->GetModule("test");
    // Counts the functions that still have a live entry point behind their first statement.
    int entriesAfter = 0;
    // One function works on int and the other on double, so both an integer and a floating value
    // have to be loaded at the entry.
    for (const char* decl : {"int gi(int, int)", "double gd(double, double)"}) {
        asUINT length = 0;
        // This is the function's own bytecode, not a copy, so what is written here takes effect in
        // the run below. The length is in 32-bit words.
        asDWORD* bc = mod->GetFunctionByDecl(decl)->GetByteCode(&length);
        // The opcode is the lowest byte of an instruction's first word. The walk below relies on
        // an entry point standing at the very start.
        ASSERT_EQ(*reinterpret_cast<asBYTE*>(bc), asBC_JitEntry) << decl;
        // The entry points before the first statement are switched off; the
        // one after it must be live.
        bool statementSeen = false;
        // Steps by whole instructions: the opcode selects the instruction type, and the type gives
        // its size in words. Moving one word at a time would mistake arguments for opcodes.
        for (asDWORD* p = bc; p < bc + length; p += asBCTypeSize[asBCInfo[*reinterpret_cast<asBYTE*>(p)].type]) {
            // Any other instruction belongs to the first statement, so the next entry point met is
            // the one under test.
            if (*reinterpret_cast<asBYTE*>(p) != asBC_JitEntry) {
                statementSeen = true;
                continue;
            }
            if (!statementSeen) {
                // Clears the pointer-sized argument behind the opcode word. With a zero argument
                // the interpreter finds no compiled code to enter and goes on with the next
                // instruction.
                std::memset(p + 1, 0, 8);
                continue;
            }
            asPWORD arg = 0;
            // Copied by bytes because the argument follows a four-byte word and need not be
            // aligned to eight. The size matches asPWORD on x86-64, which the skip above makes
            // certain.
            std::memcpy(&arg, p + 1, 8);
            // Adds 1 for a live entry and 0 for an empty one.
            entriesAfter += arg != 0;
            // Stops here so that the entry just examined and the ones after it stay as they were
            // built.
            break;
        }
    }
    // One for each of the two functions. Without a live entry the whole function would run in the
    // interpreter and give the right result without touching the load under test.
    EXPECT_EQ(entriesAfter, 2);
    const ScriptRun got = compiled.run("void main()");
    EXPECT_EQ(got.state, asEXECUTION_FINISHED) << got.exception;
    // With y = -1.5, y * 3 + y is -4.5 - 1.5. These steps are exact in binary, so the bits can be
    // compared directly.
    const double minusSix = -6.0; // y = 1.5 - 2 * 1.5
    std::uint64_t minusSixBits;
    std::memcpy(&minusSixBits, &minusSix, 8);
    // In gi, y is 5 + 6 = 11, and 11 * 3 + 11 is 44. A register that was not loaded at the entry
    // would spoil the product, as the kept y is what the second statement starts from.
    EXPECT_EQ(got.values, (std::vector<std::uint64_t>{44, minusSixBits}));
}

} // namespace
