/*
 * Loads a text file into memory and walks it with one cursor, handing out a key and a value per
 * call. load() fills the buffer and rewinds; each next() overwrites key and value and leaves the
 * cursor behind the pair, so the caller loops until it returns false.
 */
#include "web/KeyValueReader.h"

#include <cstdio>

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
} // namespace

bool KeyValueReader::load(const char* path)
{
    if (std::FILE* file = path ? std::fopen(path, "r") : nullptr) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            buffer.append(chunk, got);
        std::fclose(file);
    }
    // A NUL ends the text.
    if (const size_t nul = buffer.find('\0'); nul != std::string::npos)
        buffer.resize(nul);
    cursor = 0;
    return !buffer.empty();
}

bool KeyValueReader::next()
{
    key.clear();
    value.clear();
    for (;;) {
        const char c = at(cursor);
        if (isBlank(c) || isLineEnd(c)) {
            ++cursor;
        } else if (c == '#') {
            while (at(cursor) != '\0' && !isLineEnd(at(cursor)))
                ++cursor;
        } else {
            break;
        }
    }
    if (at(cursor) == '\0')
        return false;

    for (char c; (c = at(cursor)) != '\0' && !isBlank(c) && !isLineEnd(c) && c != '='; ++cursor)
        key += c;
    for (char c; (c = at(cursor)) != '\0' && !isLineEnd(c) && c != '='; ++cursor) {
    }
    // A line without '=' still counts: its first word is the key and the value stays empty.
    if (at(cursor) != '=')
        return true;
    ++cursor;
    while (isBlank(at(cursor)))
        ++cursor;
    // Blanks are held back until another character follows: "a  b  # c" gives "a  b".
    size_t blanks = 0;
    for (char c; (c = at(cursor)) != '\0' && !isLineEnd(c) && c != '#'; ++cursor) {
        if (isBlank(c)) {
            ++blanks;
            continue;
        }
        if (blanks) {
            value.append(buffer, cursor - blanks, blanks);
            blanks = 0;
        }
        value += c;
    }
    return true;
}
