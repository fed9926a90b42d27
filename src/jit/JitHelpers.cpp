/*
 * Does scalar arithmetic on operands passed by address, with no state kept between calls. The
 * power functions share one pattern: compute into a local, set the flag, store only when it is
 * clear, and return the value either way. The integer powers rely on the engine's routines and
 * have a substitute for builds where ORV_JIT_NATIVE is off.
 */
#include "jit/JitHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>

#if ORV_JIT_NATIVE
#include <as_context.h>
#endif

namespace {

// Negative infinity and NaN both compare false here, so they count as ordinary results and are
// stored: pow(-10.0, 309.0) gives -infinity with the flag clear.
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
    // A double represents each 32-bit int exactly, so widening the exponent loses nothing.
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
// Without the engine's routine the call always reports overflow and leaves the destination
// untouched.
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
// The remainder takes the sign of the dividend: -7 and 3 give -1.
void jitModi64(const std::int64_t* a, const std::int64_t* b, std::int64_t* result) { *result = *a % *b; }

int jitCmpi64(const std::int64_t* a, const std::int64_t* b) { return *a == *b ? 0 : *a < *b ? -1 : 1; }
int jitCmpu64(const std::uint64_t* a, const std::uint64_t* b) { return *a == *b ? 0 : *a < *b ? -1 : 1; }

void jitUint64ToFloat(const std::uint64_t* src, float* dst)
{
    // Halved with the lowest bit kept, so that the rounding of the halved
    // value is the rounding of the whole one.
    const std::uint64_t v = *src;
    // With the top bit clear the value fits a signed integer, so the plain signed conversion
    // rounds correctly.
    if (std::int64_t(v) >= 0) {
        *dst = float(std::int64_t(v));
        return;
    }
    const float half = float(std::int64_t((v >> 1) | (v & 1)));
    *dst = half + half;
}
void jitUint64ToDouble(const std::uint64_t* src, double* dst)
{
    const std::uint64_t v = *src;
    if (std::int64_t(v) >= 0) {
        *dst = double(std::int64_t(v));
        return;
    }
    // Example: 2^63 + 1025 halves to 2^62 + 512, a tie that would round down to even; the kept bit
    // makes it 513, which rounds up to 2^62 + 1024. Doubling is exact and gives 2^63 + 2048.
    const double half = double(std::int64_t((v >> 1) | (v & 1)));
    *dst = half + half;
}
