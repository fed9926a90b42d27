// Vec2f, the Maths namespace, XORRandom and getDistanceToLine.
#include <gtest/gtest.h>

#include <cmath>

#include "ScriptCheck.h"
#include "script/NumberText.h"
#include "script_bindings/FastMaths.h"
#include "script_bindings/Vec2fBindings.h"

using orvtest::expectScript;
using orvtest::ScriptHarness;

namespace {
// The tolerance grows with the expected value b: about 0.0003 for an angle of 315, while for
// values near 1e-8 the fixed 1e-12 decides.
const char* kNear = "bool near(float a, float b) { return Maths::Abs(a - b) <= Maths::Abs(b) * 1e-6 + 1e-12; }";
}

// Between two vectors, * is the dot product (1*3 + 2*4 = 11) but *= works per component and gives
// (3, 8). Ordering looks at x first and lets y decide only when the x values are equal within the
// tolerance. The float nearest 123456789 is 123456792, and its shortest text that reads back the
// same is 123456790.0.
TEST(Vec2f, ArithmeticTextAndComparison)
{
    ScriptHarness h;
    expectScript(h, R"(
        Vec2f a(1, 2), b(3, 4);
        expect(a + b == Vec2f(4, 6) && b - a == Vec2f(2, 2) && a * 2 == Vec2f(2, 4) && a * b == 11, 'arithmetic');
        expect(a / 2 == Vec2f(0.5, 1) && -a == Vec2f(-1, -2) && a + 1 == Vec2f(2, 3) && a - 1 == Vec2f(0, 1), 'scalars');
        Vec2f c = a; c *= b; expect(c == Vec2f(3, 8), 'component product');
        c /= Vec2f(3, 8); expect(c == Vec2f(1, 1), 'component quotient');
        expect(Vec2f(1, -2.5).toString() == '(1.0, -2.5)', 'text: ' + Vec2f(1, -2.5).toString());
        expect(Vec2f(0.1, 0.00001).toString() == '(0.1, 1e-05)', 'small');
        expect(Vec2f(0, 0).toString() == '(0.0, 0.0)', 'zero');
        expect(Vec2f(123456789, 3e16).toString() == '(123456790.0, 3e+16)', 'big: ' + Vec2f(123456789, 3e16).toString());
        expect('pos' + Vec2f(1, 2) == 'pos(1.0, 2.0)' && Vec2f(1, 2) + '!' == '(1.0, 2.0)!', 'string sides');
        expect(Vec2f(1, 1) == Vec2f(1.0000005, 1) && !(Vec2f(1, 1) == Vec2f(1.00001, 1)), 'tolerance');
        Vec2f n(0, 0); n.x = float(parseFloat('nan'));
        expect(!(n == n), 'NaN equals nothing');
        expect(Vec2f(1, 5) < Vec2f(2, 0) && Vec2f(1, 1) < Vec2f(1, 2) && Vec2f(3, 0) > Vec2f(2, 9), 'ordering');
        expect(!(Vec2f(1, 1) < Vec2f(1.0000005, 1)) && Vec2f(1, 1) <= Vec2f(1.0000005, 1), 'ordering tolerance');
        Vec2f inf = Vec2f(1, 2) / float(parseFloat('0'));
        expect(!inf.isValid() && Vec2f(1, 2).isValid(), 'validity');
        expect(Vec2f_zero == Vec2f(), 'zero constant');
        expect(Vec2f_lerp(Vec2f(0, 0), Vec2f(10, 20), 0.5) == Vec2f(5, 10), 'lerp');
    )");
}

// Lengths come from a fast approximation, so (3, 4) has length 4.992238 and not 5. Normalize
// returns that length and divides by it: 3 / 4.992238 = 0.6009329. The exact comparisons pin these
// results, so a more precise square root would fail here.
TEST(Vec2f, LengthsAnglesAndRotations)
{
    ScriptHarness h;
    // Angle counts with y pointing up, so (0, -1) is at 90, while RotateBy(90) takes (1, 0) to (0,
    // 1), which is at 270. AngleWith agrees with this angle minus the other's, wrapped: 0 - 270
    // becomes 90. The tiny x after a quarter turn is the cosine of the float nearest to half pi.
    expectScript(h, R"(
        Vec2f v(3, 4);
        expect(v.Length() == 4.992238f && v.LengthSquared() == 25 && v.getLength() == v.Length(), 'fast length');
        expect(v.Normalize() == 4.992238f && v.x == 0.6009329f && v.y == 0.80124384f, 'normalise');
        Vec2f z(1e-8, 0);
        expect(z.Normalize() == 0 && z.x == 1e-8f, 'too short stays');
        expect(Vec2f(1, 0).Angle() == 0 && Vec2f(0, -1).Angle() == 90 && Vec2f(-1, 0).Angle() == 180 && Vec2f(0, 1).Angle() == 270, 'axes');
        expect(near(Vec2f(1, 1).Angle(), 314.97833) && near(Vec2f(1, -1).Angle(), 45.021652), 'diagonals');
        expect(near(Vec2f(-1, -1).Angle(), 134.97835) && near(Vec2f(-1, 1).Angle(), 225.02165) && near(Vec2f(3, 4).Angle(), 306.72061), 'quadrants');
        expect(near(Vec2f(1, 1).AngleRadians(), 5.4974089), 'radians');
        expect(Vec2f(1, 0).AngleWith(Vec2f(0, 1)) == 90 && Vec2f(0, 1).AngleWith(Vec2f(1, 0)) == -90, 'difference');
        Vec2f r(1, 0); r.RotateBy(90);
        expect(near(r.x, -4.371139e-8) && r.y == 1 && r.Angle() == 270, 'rotate 90');
        Vec2f q(2, 0); q.RotateBy(180, Vec2f(1, 0));
        expect(q.x == 0 && near(q.y, -8.742278e-8), 'rotate about centre');
        Vec2f s(1, 0); s.RotateByRadians(1.5707964);
        expect(near(s.x, -4.371139e-8) && s.y == 1, 'radian rotation');
        Vec2f l = Vec2f_lengthdir(1, 90);
        expect(near(l.x, -4.371139e-8) && l.y == 1 && l.Angle() == 270, 'lengthdir');
    )", kNear);
}

// Round agrees with adding 0.5 and cutting towards zero: -2.7 becomes -2.2 and then -2, whereas
// Roundf takes -2.5 to -3. Clamp with its bounds reversed shows that the upper bound is tested
// first: 5 is above 0 and gives 0, while -5 is not and then gives 10. For 256 degrees, -2 scales
// to -1.42, is cut to -1, and its low eight bits are 255.
TEST(Maths, Functions)
{
    ScriptHarness h;
    expectScript(h, R"(
        expect(Maths::Sqrt(4) == 1.9966162f && Maths::FastSqrt(4) == 1.9966162f && Maths::Sqrt(1) == 0.99830812f && Maths::Sqrt(0) == 0, 'sqrt');
        expect(Maths::InvSqrt(4) == 0.49915358f && Maths::InvSqrt(1) == 0.99830717f, 'inverse sqrt');
        expect(Maths::Equals(1, 1.0000005) && !Maths::Equals(1, 1.00001), 'equals');
        expect(Maths::Clamp(5, 10, 0) == 0 && Maths::Clamp(-5, 10, 0) == 10 && Maths::Clamp01(2) == 1, 'clamp');
        expect(Maths::Round(2.5) == 3 && Maths::Round(-2.5) == -2 && Maths::Round(-2.7) == -2 && Maths::Round(2.4) == 2, 'round');
        expect(Maths::Roundf(-2.5) == -3, 'roundf');
        expect(Maths::get256DegreesFrom360(360) == 0 && Maths::get256DegreesFrom360(359) == 255 && Maths::get256DegreesFrom360(-2) == 255, '256 degrees');
        expect(Maths::get360DegreesFrom256(255) == 358.59375f && Maths::get360DegreesFrom256(0) == 0, '360 degrees fit a float');
        expect(Maths::Pow(2.0, 10.0) == 1024 && Maths::Pow(2.0f, 3) == 8, 'pow');
        expect(Maths::SmoothStep(2) == -4 && Maths::Lerp(0, 10, 0.25) == 2.5, 'smoothstep and lerp');
        expect(Maths::Abs(-2147483647 - 1) == -2147483647 - 1 && Maths::Abs(-3) == 3, 'int abs');
        expect(Maths::Min(1, 2) == 1 && Maths::Max(1, 2) == 2 && Maths::Floor(1.5) == 1 && Maths::Ceil(1.5) == 2, 'min max floor ceil');
        expect(Maths::isValid(1) && !Maths::isValid(float(parseFloat('inf'))), 'valid');
        expect(Maths::Pi == 3.1415927f, 'pi');
        // Conversions of NaN, infinity and huge values saturate.
        float nan = float(parseFloat('nan'));
        expect(Maths::Round(nan) == 0 && Maths::Round(1e30) == 2147483647 && Maths::Round(-1e30) == -2147483647 - 1, 'round saturates');
        expect(Maths::get256DegreesFrom360(nan) == 0 && Maths::get256DegreesFrom360(1e30) == 255, '256 saturates');
    )");
}

TEST(Maths, AbsOfZeroKeepsTheNegationBranch)
{
    ScriptHarness h;
    ASSERT_TRUE(h.build("float f(float v) { return Maths::Abs(v); }"));
    auto* fn = h.engine->GetModule("test")->GetFunctionByDecl("float f(float)");
    for (float in : {0.0f, -0.0f}) {
        h.ctx->Prepare(fn);
        h.ctx->SetArgFloat(0, in);
        ASSERT_EQ(h.ctx->Execute(), AngelScript::asEXECUTION_FINISHED);
        EXPECT_EQ(std::signbit(h.ctx->GetReturnFloat()), !std::signbit(in)) << in;
    }
}

// Bounds of zero and below are asked first: if they began to draw, the pinned 86, 10, 18 would
// shift. The nearest point is held to the segment, so (-4, 3) is measured from the end at (0, 0),
// a true distance of 5. A segment of no length yields NaN, the one value that differs from itself.
TEST(Maths, XORRandomSequenceAndDistanceToLine)
{
    ScriptHarness h;
    // XORRandom is process-wide: this test owns its first draws in this program.
    expectScript(h, R"(
        expect(XORRandom(0) == 0 && XORRandom(-5) == 0, 'no draw');
        int a = XORRandom(100), b = XORRandom(100), c = XORRandom(100);
        expect(a == 86 && b == 10 && c == 18, 'sequence: ' + a + ' ' + b + ' ' + c);
        Vec2f p;
        expect(getDistanceToLine(Vec2f(0, 0), Vec2f(10, 0), Vec2f(5, 3), p) == 2.9965749f && p == Vec2f(5, 0), 'middle');
        expect(getDistanceToLine(Vec2f(0, 0), Vec2f(10, 0), Vec2f(-4, 3), p) == 4.992238f && p == Vec2f(0, 0), 'before');
        getDistanceToLine(Vec2f(0, 0), Vec2f(10, 0), Vec2f(14, 3), p);
        expect(p == Vec2f(10, 0), 'after');
        float d = getDistanceToLine(Vec2f(1, 1), Vec2f(1, 1), Vec2f(2, 2), p);
        expect(d != d && p.x != p.x && p.y != p.y, 'degenerate segment is NaN');
    )");
}

// Whole numbers keep a ".0", and the exponent form starts at 1e16 above and below 0.0001 at the
// small end.
TEST(NumberText, ShortFloatTexts)
{
    struct Case { float value; const char* text; };
    const Case cases[] = {
        {1.0f, "1.0"}, {-2.0f, "-2.0"}, {100.0f, "100.0"}, {0.5f, "0.5"}, {0.0001f, "0.0001"},
        {1e16f, "1e+16"}, {1.5e16f, "1.5e+16"}, {1.2e-5f, "1.2e-05"}, {3.4028235e38f, "3.4028235e+38"},
        {-0.0f, "-0.0"}, {0.1f, "0.1"}, {1e15f, "1000000000000000.0"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortFloatText(c.value), c.text) << c.text;
    EXPECT_EQ(shortFloatText(NAN), "nan");
    // Converting NaN or a value out of range with a plain cast is undefined in C++, so the helpers
    // give NaN the result 0 and hold the rest to the nearest end of the type.
    EXPECT_EQ(saturatingToInt32(NAN), 0);
    EXPECT_EQ(saturatingToInt32(3e9), 2147483647);
    EXPECT_EQ(saturatingToInt64(-1e30), INT64_MIN);
    EXPECT_EQ(saturatingToUInt32(-5.0), 0u);
}
