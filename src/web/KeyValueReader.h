#pragma once
// Reads "key = value" pairs, one a line, out of a text held in memory. Blank
// lines are skipped, '#' starts a comment up to the line end; there are no
// sections, quotes or escapes.
#include <string>

class KeyValueReader
{
public:
    // Appends the file's characters to `buffer` and moves the cursor to its
    // start; true when the buffer holds text afterwards.
    bool load(const char* path);
    // Reads the next pair into key and value; false at the end.
    bool next();

    std::string buffer;
    size_t cursor = 0;
    std::string value;
    std::string key;

private:
    char at(size_t position) const { return position < buffer.size() ? buffer[position] : '\0'; }
};
