#include "rules/PlayerNames.h"

#include <algorithm>

#include "app/TextUtils.h"

namespace {
// Length of the UTF-8 sequence starting at text[i], or 0 when it is invalid.
size_t sequenceLength(std::string_view text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    else
        return 0;
    if (i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}
} // namespace

std::string cutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut code point.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::string cleanPlayerText(std::string_view text)
{
    // Escape sequences go whole (ESC and a CSI's parameters and final byte),
    // and so do bytes that are not UTF-8.
    std::string kept;
    kept.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == 0x1B) {
            ++i;
            if (i < text.size() && text[i] == '[') {
                ++i;
                while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E))
                    ++i;
            }
            if (i < text.size())
                ++i;
            continue;
        }
        const size_t n = sequenceLength(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        kept.append(text.substr(i, n));
        i += n;
    }
    // Then every control character, tab and line feed included.
    std::string out = stripControlCharacters(kept);
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n'; }), out.end());
    return out;
}

std::string sanitizeForConsole(std::string_view text) { return cleanPlayerText(text); }

bool isCleanUserName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxUserNameBytes)
        return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    if (blank(name.front()) || blank(name.back()))
        return false;
    return cleanPlayerText(name) == name;
}
