/*
 * Maps name hashes back to their texts and sends the table through a bit stream. Only the texts
 * travel; the reader computes each hash again through add.
 */
#include "data/HashedStringTable.h"

#include "data/BitStream.h"
#include "data/NameHash.h"

void HashedStringTable::add(u32 hash, const std::string& text)
{
    // Hash 0 is never entered, so looking it up gives an empty string.
    if (hash == 0)
        return;
    table.try_emplace(hash, text); // keeps a text already entered, copying nothing then
}

u32 HashedStringTable::add(const std::string& text)
{
    u32 hash = NameHash(text);
    add(hash, text);
    return hash;
}

std::string HashedStringTable::lookup(u32 hash) const
{
    auto it = table.find(hash);
    return it == table.end() ? std::string() : it->second;
}

void HashedStringTable::clear() { table.clear(); }

void HashedStringTable::Write(CBitStream& stream) const
{
    stream.write_u32(static_cast<u32>(table.size()));
    for (const auto& [hash, text] : table)
        stream.write_string(text);
}

bool HashedStringTable::Read(CBitStream& stream)
{
    // Reading replaces the old content. A failed read returns false but keeps the texts entered so
    // far.
    clear();
    u32 count = 0;
    if (!stream.saferead_u32(count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        std::string text;
        if (!stream.saferead_string(text))
            return false;
        add(text);
    }
    return true;
}

HashedStringTable& getHashedStringTable()
{
    static HashedStringTable table;
    return table;
}
