#pragma once
// HashedStringTable: maps the FNV-1a hashes (NameHash) that streams and
// packets carry back to their texts. The first text entered for a hash stays;
// hash 0 is never entered; a hash never entered looks up as the empty text.
#include <string>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"

class CBitStream;

class HashedStringTable
{
public:
    void add(u32 hash, const std::string& text);
    // Enters the text under its own hash and returns that hash.
    u32 add(const std::string& text);
    std::string lookup(u32 hash) const;
    void clear();
    size_t size() const { return table.size(); }

    // The whole table as a u32 count and each text with its u16 length, in
    // the table's order (the join handshake sends it so).
    void Write(CBitStream& stream) const;
    // Replaces the table with the texts of a stream written by Write; false
    // (with the texts read so far entered) when the stream ends early.
    bool Read(CBitStream& stream);

private:
    tsl::robin_map<u32, std::string> table;
};

// The process-wide table.
HashedStringTable& getHashedStringTable();
