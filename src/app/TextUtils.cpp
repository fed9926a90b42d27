/*
 * Converts text between UTF-8 and wide strings and cleans, trims, cuts or replaces parts of it.
 * The two directions treat trouble differently: decoding puts "?" for what it cannot represent,
 * while encoding stops at the first unpaired surrogate. Stripping and detecting control characters
 * share one classifier, so they agree on what counts. Replacing and clipping share one cutting
 * rule, which keeps a limit in bytes from splitting a UTF-8 character.
 */
#include "app/TextUtils.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include <utf8.h>

#include "app/Random.h"

core::stringc getFilenameFromPath(const char* path)
{
    if (!path)
        return core::stringc();
    const size_t length = std::strlen(path);
    // So "a/b" comes back whole, while "a/bc" gives "bc".
    if (length < 4)
        return core::stringc(path);
    const char* slash = std::strrchr(path, '/');
    return core::stringc(slash ? slash + 1 : path);
}

s32 randomInt(s32 n)
{
    // The draw is made before n is looked at, so the generator advances even when the result can
    // only be 0.
    const float f = engineRandom().NextFloat();
    return static_cast<s32>(static_cast<float>(n > 1 ? n : 1) * f);
}

core::stringw floatToWideString(float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%2.1f", value);
    return core::stringw(buffer);
}

core::stringw fromUtf8(std::string_view text)
{
    std::string valid;
    valid.reserve(text.size());
    // utf8to16 throws on malformed input, so the invalid sequences have to be replaced first.
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), static_cast<utf8::uint32_t>('?'));

    std::u16string units;
    units.reserve(valid.size());
    utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(units));

    core::stringw result;
    result.reserve(static_cast<u32>(units.size()) + 1);
    for (char16_t unit : units) {
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        result.append(static_cast<wchar_t>(surrogate ? u'?' : unit));
    }
    return result;
}

core::stringw fromUtf8CString(const char* text)
{
    // Building a string_view from a null pointer is undefined, so null has to be caught here.
    if (!text || !*text)
        return core::stringw();
    return fromUtf8(std::string_view(text));
}

namespace {
// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, u32 codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}
} // namespace

std::string toUtf8(const core::stringw& text)
{
    std::string out;
    const u32 size = text.size();
    out.reserve(size);
    for (u32 i = 0; i < size; ++i) {
        const u32 unit = static_cast<u32>(text[i]) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // At the end of the text the 0 falls outside the low surrogate range, so a trailing
            // high surrogate counts as unpaired.
            const u32 next = i + 1 < size ? static_cast<u32>(text[i + 1]) & 0xFFFF : 0;
            if (next < 0xDC00 || next > 0xDFFF)
                break; // high surrogate without its partner
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
            // The extra step of i skips the low half just used.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            break; // low surrogate without its partner
        } else {
            appendUtf8(out, unit);
        }
    }
    // What was encoded above is valid UTF-8 by construction; replace_invalid
    // would not change it.
    return out;
}

namespace {
// Length of the control character starting at text[i], or 0 when there is none.
size_t controlLength(std::string_view text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
        return 1;
    // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
        // In valid UTF-8, C2 occurs only as a lead byte, so a scan byte by byte cannot mistake the
        // middle of another character for a C1 control.
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}
} // namespace

bool hasControlCharacters(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (controlLength(text, i))
            return true;
    return false;
}

std::string stripControlCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (size_t skip = controlLength(text, i)) {
            i += skip;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::string_view trimBlanks(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // A non-blank character exists here, so the second search always finds one. The result is a
    // view into the caller's text and must not outlive it.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to, std::size_t limit)
{
    // An empty pattern matches at every position without moving `done` forward, so the loop below
    // would not advance.
    if (from.empty())
        return std::string(text.substr(0, wholeCharactersWithin(text, limit)));
    std::string out;
    size_t done = 0;
    for (size_t at = text.find(from); at != std::string_view::npos && out.size() < limit;
         at = text.find(from, done)) {
        out.append(text, done, at - done);
        // Past the limit only as far as a character's worth, for the cut below.
        if (out.size() < limit)
            out.append(limit - out.size() >= to.size() ? to : to.substr(0, limit - out.size() + 4));
        // Searching resumes in the source after the match, so inserted text is never searched
        // itself: replacing "a" with "aa" ends.
        done = at + from.size();
    }
    if (out.size() < limit)
        out.append(text, done, std::string_view::npos);
    if (out.size() > limit)
        out.resize(wholeCharactersWithin(out, limit));
    return out;
}

std::size_t wholeCharactersWithin(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    // text[cut] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves back: the bytes 61 C3 A9 with limit 2 are cut to 1.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::string clippedForLine(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // The dots come on top of the limit, so a clipped result can be up to limit + 3 bytes long.
    return std::string(text.substr(0, wholeCharactersWithin(text, limit))) + "...";
}
