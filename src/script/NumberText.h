#pragma once
// Texts of numbers as the script types show them, independent of the
// process locale.
#include <cstdint>
#include <string>

// Shortest text that reads back as the same float; a whole number keeps one
// fractional zero ("1.0"), decimal exponents below -4 or from 16 on use the
// exponent form ("1e+16", "1.2e-05"); "inf", "-inf", "nan".
std::string shortFloatText(float value);

// printf's "%g" with precision 6 in the "C" locale ("0.333333", "1e+20").
std::string generalNumberText(double value);

// Float to integer conversions that saturate instead of being undefined:
// NaN gives 0, values beyond the range give the nearest bound, others are
// truncated toward zero.
std::int32_t saturatingToInt32(double value);
std::int64_t saturatingToInt64(double value);
std::uint32_t saturatingToUInt32(double value);
