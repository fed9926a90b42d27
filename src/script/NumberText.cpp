/*
 * Turns floating-point values into text and clamps doubles into integer ranges. shortFloatText
 * lays out the shortest round-trip digits itself, while generalNumberText leaves the layout to
 * fmt.
 */
#include "script/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

std::string shortFloatText(float value)
{
    // NaN fails every comparison, so its sign has to be read with signbit.
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits in scientific form: "d.ddde[+-]xx".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::size_t ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    int exponent = std::atoi(sci.c_str() + ePos + 1);

    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    std::string out = sign;
    // Exponents from -4 to 15 are written out in full; others keep scientific form with at least
    // two exponent digits, as in 1.5e-07.
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        int mag = exponent < 0 ? -exponent : exponent;
        if (mag < 10)
            out += '0';
        out += std::to_string(mag);
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        // For 2.5e-4 this adds three zeros before the digits 25, giving 0.00025.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    // 1.5e3 has digits 15 and needs four before the point, so it becomes 1500.0; 1.25e1 splits
    // into 12.5. Zero comes out as 0.0.
    std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
    }
    return out;
}

std::string generalNumberText(double value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    // Six significant digits at most, so 1234567 becomes 1.23457e+06.
    return fmt::format("{:g}", value);
}

template <typename I>
static I saturate(double value)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
    // before the cast.
    if (std::isnan(value))
        return 0;
    // For unsigned types the minimum is 0, so negative values end here.
    if (value <= static_cast<double>(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    // The upper bound of 64-bit types is not representable: compare with 2^N.
    if (value >= std::ldexp(1.0, std::numeric_limits<I>::digits))
        return std::numeric_limits<I>::max();
    // The cast drops the fraction towards zero: -2.9 becomes -2.
    return static_cast<I>(value);
}

std::int32_t saturatingToInt32(double value) { return saturate<std::int32_t>(value); }
std::int64_t saturatingToInt64(double value) { return saturate<std::int64_t>(value); }
std::uint32_t saturatingToUInt32(double value) { return saturate<std::uint32_t>(value); }
