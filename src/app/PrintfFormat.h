#pragma once
// printf-style formatting through {fmt} for the engine's printf helpers:
// the result grows as needed, so nothing is cut.
#include <string>

#include <fmt/printf.h>

// A format that does not match its arguments comes back as
// "(bad format) " followed by the format.
std::string formatPrintfText(const char* format, fmt::printf_args args);
