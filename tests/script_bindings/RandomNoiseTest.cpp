// The seeded generator and value noise: reproducible sequences and values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ScriptCheck.h"
#include "script_bindings/Noise.h"
#include "app/Random.h"

using orvtest::expectScript;
using orvtest::ScriptHarness;

// The expected words and draws are fixed numbers, so a change to seeding or stepping fails here
// even if the generator still looks random. A given seed has to keep giving the same sequence.
TEST(Random, SeedingAndSequences)
{
    Random r0(0), r1(1), r12345(12345);
    // The four state words are read before a draw is made, which tells a seeding fault apart from
    // a stepping fault.
    EXPECT_EQ(r0.x, 0x00000000u);
    EXPECT_EQ(r0.y, 0x04ECFD04u);
    EXPECT_EQ(r0.z, 0x201FC814u);
    EXPECT_EQ(r0.w, 0x420AD43Bu);
    EXPECT_EQ(r1.x, 0x036B384Du);
    EXPECT_EQ(r1.w, 0x475B9FE9u);
    EXPECT_EQ(r12345.x, 0xDC49F925u);
    EXPECT_EQ(r12345.w, 0xBEA6D3F5u);

    ScriptHarness h;
    // Floats and ranged numbers are scaled from the same draw as Next(): with seed 0, 1108008058 /
    // 2^32 is 0.2579782, and times 100 it is cut to 25, where a remainder would give 58. The range
    // itself must never come out, even for 4294967295. A range of 0 gives 0 but still uses up a
    // draw, so the next number is the second of the sequence.
    expectScript(h, R"(
        Random a(), b(0);
        expect(a.Next() == 1108008058 && a.Next() == 560795106 && a.Next() == 4293672627, 'seed 0');
        expect(b.NextFloat() == 0.2579782f && b.NextFloat() == 0.13057017f && b.NextFloat() == 0.99969852f, 'floats');
        Random c(0);
        expect(c.NextRanged(100) == 25, 'ranged');
        Random d(12345);
        expect(d.Next() == 766875093 && d.Next() == 1049807403, 'seed 12345');
        Random e(0);
        expect(e.NextRanged(0) == 0 && e.Next() == 560795106, 'range 0 still steps');
        Random f(99);
        for (int i = 0; i < 200; i++) {
            expect(f.NextRanged(1) == 0, 'range 1');
            expect(f.NextRanged(4294967295) != 4294967295, 'below range');
            expect(f.NextFloat() < 1.0f, 'below 1');
        }
        Random g(5); g.Next(); g.Next();
        g.Reset(7);
        Random fresh(7);
        expect(g.getSeed() == 7 && g.Next() == fresh.Next() && g.Next() == fresh.Next(), 'reset restarts');
        Random src(3); src.Next();
        Random copy(src);
        uint fromCopy = copy.Next();
        expect(src.Next() == fromCopy && copy.getSeed() == 3, 'copy continues independently');
        Random@ h1 = Random(1); Random@ h2 = h1; @h1 = null;
        expect(h2.getSeed() == 1, 'two handles');
    )");
}

TEST(Noise, GridSamplesAndRange)
{
    // With seed 0 the first grid value equals the generator's first float. Cell 33 is also what
    // Sample(1, 1) gives below, so a row holds 32 values.
    Noise n(0);
    EXPECT_FLOAT_EQ(n.gridValue(0), 0.2579782f);
    EXPECT_FLOAT_EQ(n.gridValue(3), 0.91924322f);
    EXPECT_FLOAT_EQ(n.gridValue(32), 0.31526768f);
    EXPECT_FLOAT_EQ(n.gridValue(33), 0.61025274f);
    Noise seeded(1234);
    // The uneven steps land on many fractions within a cell, and going up to 64 crosses the wrap
    // at 32. ASSERT stops at the first bad point instead of reporting thousands.
    for (float x = 0; x < 64; x += 0.37f)
        for (float y = 0; y < 64; y += 0.53f) {
            float s = seeded.Sample(x, y), f = seeded.Fractal(x, y);
            ASSERT_TRUE(s >= 0 && s < 1) << x << "," << y;
            ASSERT_TRUE(f >= 0 && f < 1) << x << "," << y;
        }

    ScriptHarness h;
    // The middle of a cell is the mean of its four corners: (0.2579782 + 0.13057017 + 0.31526768 +
    // 0.61025274) / 4 = 0.3285172. At -0.5 the line from cell 0 to cell 1 is continued backwards:
    // 0.2579782 + 0.5 * 0.12740803 = 0.3216822.
    expectScript(h, R"(
        Noise a(), b(0);
        expect(a.Sample(0, 0) == 0.2579782f && a.Sample(1, 1) == 0.61025274f, 'integer points');
        expect(near(a.Sample(0.5, 0.5), 0.3285172), 'middle of a cell');
        expect(a.Sample(32, 0) == a.Sample(0, 0) && a.Sample(32.5, 0.5) == a.Sample(0.5, 0.5), 'wraps');
        expect(near(a.Sample(-1, 0), 0.68892896) && near(a.Sample(-0.5, 0), 0.3216822), 'negative');
        expect(a.Fractal(0, 0) == a.Sample(0, 0) && near(a.Fractal(1, 1), 0.31538641), 'fractal');
        expect(a.Sample(Vec2f(2.5, 7.25)) == a.Sample(2.5, 7.25) && a.Fractal(Vec2f(2.5, 7.25)) == a.Fractal(2.5, 7.25), 'vector forms');
        expect(b.Sample(3.3, 4.4) == a.Sample(3.3, 4.4), 'default is seed 0');
        float nan = float(parseFloat('nan'));
        float s = a.Sample(nan, 0);
        expect(s != s, 'NaN coordinates give NaN');
    )", "bool near(float a, float b) { return Maths::Abs(a - b) <= 2e-7; }");
}

// Every float is a coordinate: the cell is the whole part modulo 32 at any
// size, and infinities or NaN give NaN, never an overflow.
TEST(Noise, EveryFloatIsACoordinate)
{
    Noise n(7);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    // Each row pairs a far coordinate with the near one in the same cell: 16777222 is 2^24 + 6, so
    // it falls in cell 6, and its negative in cell 32 - 6 = 26. From 2^28 up floats are multiples
    // of 32 and land on cell 0.
    struct SameAs
    {
        float x, y, sameX, sameY;
    } same[] = {
        {9.3e18f, 0, 0, 0},        {-9.3e18f, 0, 0, 0},    {1e19f, 3, 0, 3},  {big, -big, 0, 0},
        {9.2233715e18f, 1, 0, 1}, {16777222.0f, 0, 6, 0}, {0, 1e30f, 0, 0}, {-16777222.0f, 2, 26, 2},
    };
    for (const SameAs& c : same)
        EXPECT_EQ(n.Sample(c.x, c.y), n.Sample(c.sameX, c.sameY)) << c.x << "," << c.y;
    // One bad coordinate is enough to make the result NaN, whatever the other one is.
    const float undefinedOnes[][2] = {{inf, 0}, {-inf, 0}, {0, inf}, {nan, 0}, {0, nan}, {inf, nan}, {-inf, -inf}};
    for (const auto& c : undefinedOnes) {
        EXPECT_TRUE(std::isnan(n.Sample(c[0], c[1]))) << c[0] << "," << c[1];
        EXPECT_TRUE(std::isnan(n.Fractal(c[0], c[1]))) << c[0] << "," << c[1];
    }

    ScriptHarness h;
    expectScript(h, R"(
        Noise a(7);
        float inf = float(parseFloat('inf'));
        float s = a.Sample(inf, 0);
        expect(s != s, 'an infinite coordinate gives NaN');
        expect(a.Sample(1e19, 0) == a.Sample(0, 0), 'a coordinate past the int64 range');
    )");
}
