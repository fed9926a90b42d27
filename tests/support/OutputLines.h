#pragma once
// Searching the output lines of a process (see OrvProcess::outputLines).
#include <algorithm>
#include <string>
#include <vector>

namespace orvtest {

// Index of the first line at or after `from` that contains the text; -1 when none.
inline long findLine(const std::vector<std::string>& lines, const std::string& text, long from = 0)
{
    for (long i = std::max(from, 0L); i < static_cast<long>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return -1;
}

// The number of lines that contain the text.
inline long countLines(const std::vector<std::string>& lines, const std::string& text)
{
    long count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos;
    return count;
}

// The first of the texts that is missing or out of order (each must be on a
// later line than the one before); empty when every one is there in order.
inline std::string missingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& texts)
{
    long at = 0;
    for (const std::string& text : texts) {
        const long found = findLine(lines, text, at);
        if (found < 0)
            return text;
        at = found + 1;
    }
    return std::string();
}

// In a report that writes its values as `key` text `]` (a key such as
// " name=["), the text of the first value whose key stands at or after
// `from`: "<missing>" when the key is not there, "<unclosed>" when no "]"
// follows it.
inline std::string bracketedValue(const std::string& report, const std::string& key, size_t from)
{
    const size_t at = report.find(key, from);
    if (at == std::string::npos)
        return "<missing>";
    const size_t start = at + key.size();
    const size_t end = report.find(']', start);
    return end == std::string::npos ? "<unclosed>" : report.substr(start, end - start);
}

} // namespace orvtest
