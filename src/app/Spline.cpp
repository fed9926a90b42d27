/*
 * Samples a Bezier curve as the sum of its control points weighted by Bernstein polynomials, at
 * evenly spaced parameters starting from 0.
 */
#include "app/Spline.h"

#include <algorithm>
#include <cmath>

void BuildSplinePoints(const std::vector<Vec2f>& control, s32 count, std::vector<Vec2f>& out)
{
    out.clear();
    if (count < 1)
        return;
    out.reserve(size_t(count));
    static const f32* factorials = [] {
        static f32 table[17];
        table[0] = 1;
        for (int i = 1; i <= 16; ++i)
            table[i] = table[i - 1] * f32(i);
        return table;
    }();
    auto factorial = [](int n) { return n < 0 ? 1.0f : factorials[std::min(n, 16)]; };
    const int n = int(control.size());
    const f32 step = count > 1 ? 1.0f / f32(count - 1) : 0.0f;
    f32 t = 0;
    for (s32 k = 0; k < count; ++k) {
        // A t within 5e-6 of 1, or rounded past it, becomes exactly 1, where pow gives every
        // weight but the last control point's as 0.
        const f32 tp = 1.0f - t < 5e-6f ? 1.0f : t;
        Vec2f point(0, 0);
        for (int i = 0; i < n; ++i) {
            const f32 binom = factorial(n - 1) / (factorial(i) * factorial(n - 1 - i));
            const f32 b = binom * f32(std::pow(double(tp), i)) * f32(std::pow(1.0 - double(tp), n - 1 - i));
            point += control[size_t(i)] * b;
        }
        out.push_back(point);
        t = tp + step;
    }
}
