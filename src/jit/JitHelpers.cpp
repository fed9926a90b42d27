#include "jit/JitHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#if ORV_JIT_NATIVE
#include <as_context.h>
#endif

namespace {

// The processor's truncating conversions (cvttss2si, cvttsd2si): NaN and
// out-of-range values give the smallest integer of the width, as the
// interpreter's own conversions do on this architecture. Written with the
// instructions themselves: in C++ such a conversion would be undefined.
#if defined(__x86_64__)
std::int32_t truncate32(float f) { return _mm_cvtt_ss2si(_mm_set_ss(f)); }
std::int32_t truncate32(double d) { return _mm_cvttsd_si32(_mm_set_sd(d)); }
std::int64_t truncate64(float f) { return _mm_cvttss_si64(_mm_set_ss(f)); }
std::int64_t truncate64(double d) { return _mm_cvttsd_si64(_mm_set_sd(d)); }
#else
template <typename I, typename F> I truncateTo(F v)
{
    if (!(v >= F(std::numeric_limits<I>::min()) && v < -F(std::numeric_limits<I>::min())))
        return std::numeric_limits<I>::min();
    return I(v);
}
std::int32_t truncate32(float f) { return truncateTo<std::int32_t>(f); }
std::int32_t truncate32(double d) { return truncateTo<std::int32_t>(d); }
std::int64_t truncate64(float f) { return truncateTo<std::int64_t>(f); }
std::int64_t truncate64(double d) { return truncateTo<std::int64_t>(d); }
#endif

template <typename T> bool floatingOverflow(T r) { return r >= std::numeric_limits<T>::infinity(); }

} // namespace

float jitPowf(const float* base, const float* exponent, bool* overflow, float* result)
{
    const float r = powf(*base, *exponent);
    *overflow = floatingOverflow(r);
    if (!*overflow)
        *result = r;
    return r;
}

double jitPowd(const double* base, const double* exponent, bool* overflow, double* result)
{
    const double r = pow(*base, *exponent);
    *overflow = floatingOverflow(r);
    if (!*overflow)
        *result = r;
    return r;
}

double jitPowdi(const double* base, int exponent, bool* overflow, double* result)
{
    const double r = pow(*base, double(exponent));
    *overflow = floatingOverflow(r);
    if (!*overflow)
        *result = r;
    return r;
}

#if ORV_JIT_NATIVE
std::int64_t jitPowi64(const std::int64_t* base, const std::int64_t* exponent, bool* overflow, std::int64_t* result)
{
    bool over = false;
    const std::int64_t r = AngelScript::as_powi64(*base, *exponent, over);
    *overflow = over;
    if (!over)
        *result = r;
    return r;
}

std::uint64_t jitPowu64(const std::uint64_t* base, const std::uint64_t* exponent, bool* overflow,
                        std::uint64_t* result)
{
    bool over = false;
    const std::uint64_t r = AngelScript::as_powu64(*base, *exponent, over);
    *overflow = over;
    if (!over)
        *result = r;
    return r;
}
#else
std::int64_t jitPowi64(const std::int64_t*, const std::int64_t*, bool* overflow, std::int64_t*)
{
    *overflow = true;
    return 0;
}
std::uint64_t jitPowu64(const std::uint64_t*, const std::uint64_t*, bool* overflow, std::uint64_t*)
{
    *overflow = true;
    return 0;
}
#endif

float jitFmodf(const float* a, const float* b) { return fmodf(*a, *b); }
double jitFmodd(const double* a, const double* b) { return fmod(*a, *b); }

void jitDivi64(const std::int64_t* a, const std::int64_t* b, std::int64_t* result) { *result = *a / *b; }
void jitModi64(const std::int64_t* a, const std::int64_t* b, std::int64_t* result) { *result = *a % *b; }

int jitCmpi64(const std::int64_t* a, const std::int64_t* b) { return *a == *b ? 0 : *a < *b ? -1 : 1; }
int jitCmpu64(const std::uint64_t* a, const std::uint64_t* b) { return *a == *b ? 0 : *a < *b ? -1 : 1; }

void jitFloatToInt(const float* src, std::int32_t* dst) { *dst = truncate32(*src); }
void jitUintToFloat(const std::uint32_t* src, float* dst) { *dst = float(std::int64_t(*src)); }
// Through a 32-bit signed truncation, as the interpreter converts.
void jitFloatToUint(const float* src, std::uint32_t* dst) { *dst = std::uint32_t(truncate32(*src)); }
void jitDoubleToInt(const double* src, std::int32_t* dst) { *dst = truncate32(*src); }
void jitDoubleToUint(const double* src, std::uint32_t* dst) { *dst = std::uint32_t(truncate32(*src)); }
void jitUintToDouble(const std::uint32_t* src, double* dst) { *dst = double(*src); }
void jitInt64ToInt(const std::int64_t* src, std::int32_t* dst) { *dst = std::int32_t(std::uint32_t(std::uint64_t(*src))); }
void jitUintToInt64(const std::uint32_t* src, std::int64_t* dst) { *dst = std::int64_t(*src); }
void jitIntToInt64(const std::int32_t* src, std::int64_t* dst) { *dst = std::int64_t(*src); }
void jitFloatToInt64(const float* src, std::int64_t* dst) { *dst = truncate64(*src); }
// Through a signed 64-bit truncation, as the interpreter converts: values of
// 2^63 and above, like NaN, give the value with only the top bit set.
void jitFloatToUint64(const float* src, std::uint64_t* dst) { *dst = std::uint64_t(truncate64(*src)); }
void jitInt64ToFloat(const std::int64_t* src, float* dst) { *dst = float(*src); }
void jitUint64ToFloat(const std::uint64_t* src, float* dst)
{
    // Halved with the lowest bit kept, so that the rounding of the halved
    // value is the rounding of the whole one.
    const std::uint64_t v = *src;
    if (std::int64_t(v) >= 0) {
        *dst = float(std::int64_t(v));
        return;
    }
    const float half = float(std::int64_t((v >> 1) | (v & 1)));
    *dst = half + half;
}
void jitDoubleToInt64(const double* src, std::int64_t* dst) { *dst = truncate64(*src); }
void jitDoubleToUint64(const double* src, std::uint64_t* dst) { *dst = std::uint64_t(truncate64(*src)); }
void jitInt64ToDouble(const std::int64_t* src, double* dst) { *dst = double(*src); }
void jitUint64ToDouble(const std::uint64_t* src, double* dst)
{
    const std::uint64_t v = *src;
    if (std::int64_t(v) >= 0) {
        *dst = double(std::int64_t(v));
        return;
    }
    const double half = double(std::int64_t((v >> 1) | (v & 1)));
    *dst = half + half;
}
