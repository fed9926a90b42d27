/*
 * Turns key tokens into bracketed key names, then escapes into line feeds. replaceActionKeyTokens
 * walks the source by index and puts each replacement into a pending string that is scanned before
 * the source goes on, so delimiters inside a key name can pair up with later ones without the
 * whole text being rebuilt. ReplaceActionKeyTokens supplies the local player's key names. Nothing
 * is kept between calls.
 */
#include "gui/ActionKeyTokens.h"

#include <climits>
#include <cstdint>

#include "app/TextUtils.h"
#include "effects/Controls.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtol over the view (base 10), saturating at the ends of long.
long readLong(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude, saturated one past LONG_MAX (the size of LONG_MIN).
    const unsigned long limit = static_cast<unsigned long>(LONG_MAX) + 1ul;
    unsigned long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        // Tested before multiplying, so the product cannot overflow. Once the value is at limit
        // the test stays true, and further digits leave it there.
        if (magnitude > (limit - digit) / 10)
            magnitude = limit;
        else
            magnitude = magnitude * 10 + digit;
    }
    // The magnitude of LONG_MIN does not fit in a long, so that end is returned directly and not
    // negated.
    if (negative)
        return magnitude >= limit ? LONG_MIN : -static_cast<long>(magnitude);
    return magnitude >= limit ? LONG_MAX : static_cast<long>(magnitude);
}

// "[" name "]", each character of the UTF-8 name as its low 8 bits.
std::string bracketed(const std::string& name)
{
    std::string out = "[";
    const core::stringw wide = fromUtf8(name);
    for (u32 i = 0; i < wide.size(); ++i)
        out += char(u8(wide[i] & 0xFF));
    out += ']';
    return out;
}

// The line feed for each backslash and "n".
std::string unescapeLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// How many times replacements may be scanned again for one token of the
// source (a key name holding the delimiter); beyond it they stay as text.
constexpr int kMaxRescans = 16;

} // namespace

bool actionOfTokenBody(std::string_view body, s32& action)
{
    if (body.substr(0, 3) != "KEY")
        return false;
    const long value = readLong(body.substr(3));
    // A negative number turns into a large unsigned one and fails the range test: KEY-1 gives
    // 4294967295. KEY alone reads as 0 and so names action 0.
    const u32 low = static_cast<u32>(static_cast<unsigned long>(value) & 0xFFFFFFFFul);
    if (low >= u32(AK_NUM))
        return false;
    action = s32(low);
    return true;
}

std::string replaceActionKeyTokens(std::string_view source, std::string_view delimiter, const ActionKeyNameFn& keyName)
{
    // An empty view has no first character to read below.
    if (delimiter.empty())
        return unescapeLineBreaks(source);
    const char d = delimiter[0];
    // A body that names no action gives empty text, which is how it vanishes with its delimiters.
    auto replacementOf = [&](std::string_view body) {
        s32 action = 0;
        if (!actionOfTokenBody(body, action))
            return std::string();
        return bracketed(keyName ? keyName(action) : std::string("UNKNOWN"));
    };

    // The text still to scan is `pending` (a replacement that is scanned
    // again) followed by source[at..]; everything before it is final.
    std::string out;
    out.reserve(source.size());
    std::string pending;
    size_t at = 0;
    int rescans = 0;
    for (;;) {
        if (!pending.empty()) {
            const size_t a = pending.find(d);
            // The cap ends the loop for a key name that holds its own token, such as $KEY8$ for
            // action 8, which would be replaced without end.
            if (a == std::string::npos || rescans >= kMaxRescans) {
                out += pending;
                pending.clear();
                continue;
            }
            out.append(pending, 0, a);
            const size_t b = pending.find(d, a + 1);
            if (b != std::string::npos) {
                std::string next = replacementOf(std::string_view(pending).substr(a + 1, b - a - 1));
                // What followed the pair stays in pending, ahead of the source.
                next.append(pending, b + 1, std::string::npos);
                pending = std::move(next);
                ++rescans;
                continue;
            }
            const size_t close = source.find(d, at);
            if (close == std::string_view::npos) {
                out.append(pending, a, std::string::npos);
                out.append(source.substr(at));
                break;
            }
            // A delimiter left open in the replacement is closed by the next one in the source.
            // For "$KEY8$ or $KEY9$" with key 8 named "$", pending is "[$]", the body "] or "
            // vanishes, and the text ends as "[KEY9$".
            const std::string body = pending.substr(a + 1) + std::string(source.substr(at, close - at));
            pending = replacementOf(body);
            at = close + 1;
            ++rescans;
            continue;
        }
        // Pending is used up here, so the next token of the source gets the full number of
        // rescans.
        rescans = 0;
        const size_t a = source.find(d, at);
        if (a == std::string_view::npos) {
            out.append(source.substr(at));
            break;
        }
        out.append(source.substr(at, a - at));
        const size_t b = source.find(d, a + 1);
        if (b == std::string_view::npos) {
            out.append(source.substr(a));
            break;
        }
        pending = replacementOf(source.substr(a + 1, b - a - 1));
        at = b + 1;
    }
    // Comes last, so a backslash and "n" in a key name become a line feed as well.
    return unescapeLineBreaks(out);
}

void ReplaceActionKeyTokens(const char* source, std::string& result, const char* delimiter)
{
    const std::string_view text = source ? std::string_view(source) : std::string_view();
    const std::string_view delim = delimiter ? std::string_view(delimiter) : std::string_view();
    // The new text is complete before it is assigned, so source may point into result.
    result = replaceActionKeyTokens(text, delim, [](s32 action) {
        const CControls* controls = CControls::localControls(0);
        return controls ? controls->getActionKeyKeyName(action) : std::string("UNKNOWN");
    });
}
