#pragma once
// Run-time helpers that compiled arithmetic and conversions call where
// inline code would be long: powers with overflow detection, floating
// remainders, signed 64-bit division, three-way 64-bit comparisons and the
// conversions of unsigned 64-bit values to floating types. Each takes the
// addresses of script variables (source and destination may be the same
// variable, so every helper reads its whole source before it writes) and
// computes exactly what the interpreter computes for the instruction it
// serves, with the processor's SSE arithmetic.
#include <cstdint>

// Powers: the result is written only when it did not overflow; the flag
// tells which (a floating result of +infinity, or what the engine's
// integer power routine reports). The value is also returned.
float jitPowf(const float* base, const float* exponent, bool* overflow, float* result);
double jitPowd(const double* base, const double* exponent, bool* overflow, double* result);
double jitPowdi(const double* base, int exponent, bool* overflow, double* result);
std::int64_t jitPowi64(const std::int64_t* base, const std::int64_t* exponent, bool* overflow, std::int64_t* result);
std::uint64_t jitPowu64(const std::uint64_t* base, const std::uint64_t* exponent, bool* overflow,
                        std::uint64_t* result);

// Remainders of floating values (the divisor is not zero: compiled code
// hands a zero divisor to the interpreter, which raises the exception).
float jitFmodf(const float* a, const float* b);
double jitFmodd(const double* a, const double* b);
// Signed 64-bit quotient and remainder; the caller has ruled out a zero
// divisor and the smallest value divided by -1.
void jitDivi64(const std::int64_t* a, const std::int64_t* b, std::int64_t* result);
void jitModi64(const std::int64_t* a, const std::int64_t* b, std::int64_t* result);
// -1, 0 or 1.
int jitCmpi64(const std::int64_t* a, const std::int64_t* b);
int jitCmpu64(const std::uint64_t* a, const std::uint64_t* b);

// Unsigned 64-bit values to floating (source, destination; the same
// variable for a conversion in place): correctly rounded, as the
// interpreter converts. The other conversions are single instructions of
// the processor, which compiled code emits itself.
void jitUint64ToFloat(const std::uint64_t* src, float* dst);
void jitUint64ToDouble(const std::uint64_t* src, double* dst);
