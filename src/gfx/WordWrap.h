#pragma once
// The word wrap of the front end's boxes of text (popup messages, context
// menu info boxes): words go onto a line while the measured line stays
// within the break width; a line feed, a carriage return or a "\r\n" pair
// ends a line (which keeps its pending space). The last character of the
// text reaches the last line through the pending space, never through a
// measured word; a word wider than the limit at the start of a line is
// preceded by an empty line.
//
// One pass over the text: a "\r\n" pair is read as one break (the "\n"
// skipped, not erased), and the pieces grow as standard strings, so the
// work stays linear in the text's length.
#include <string>

#include <irrArray.h>
#include <irrString.h>

#include "app/CoreTypes.h"

template <typename Measure>
void wrapWords(const core::stringw& text, s32 limit, const Measure& width, core::array<core::stringw>& lines)
{
    std::wstring line, word, space;
    const auto measure = [&width](const std::wstring& t) { return s32(width(core::stringw(t.c_str()))); };
    s32 lineWidth = 0;
    const u32 n = text.size();
    for (u32 i = 0; i < n; ++i) {
        const wchar_t c = text[i];
        wchar_t sep = L' ';
        bool lineBreak = true;
        bool skipNext = false;
        if (c == L'\n') {
        } else if (c == L'\r') {
            skipNext = i + 1 < n && text[i + 1] == L'\n';
        } else {
            lineBreak = false;
            if (i + 1 != n && c != L' ' && c != 0) {
                word += c;
                continue;
            }
            sep = c;
        }
        if (!word.empty()) {
            const s32 sw = measure(space), ww = measure(word);
            if (lineWidth + sw + ww > limit) {
                lines.push_back(core::stringw(line.c_str()));
                line = word;
                lineWidth = ww;
            } else {
                line += space;
                line += word;
                lineWidth += sw + ww;
            }
            word.clear();
            space.clear();
        }
        if (sep != 0)
            space += sep;
        if (lineBreak) {
            line += space;
            line += word;
            lines.push_back(core::stringw(line.c_str()));
            line.clear();
            word.clear();
            space.clear();
            lineWidth = 0;
        }
        if (skipNext)
            ++i;
    }
    line += space;
    line += word;
    lines.push_back(core::stringw(line.c_str()));
}
