#pragma once
// Script source records: the processed text of one script file with the
// hashes of its include keys and defined words, as the server sends them to
// clients (in the join's caches message and in the script code packet).
#include <set>
#include <string>

#include "app/CoreTypes.h"

class CBitStream;
class HashedStringTable;
struct CScriptSource;

// Largest text a received record may carry; a longer one is refused.
constexpr u32 kMaxReceivedScriptBytes = 4u * 1024u * 1024u;
// Largest number of include keys or defined words a record can carry: the
// count travels in one byte.
constexpr size_t kMaxSourceRecordEntries = 255;

// Reads one record at the stream's cursor. Every count and length is checked
// against what remains of the stream before anything is taken; on failure the
// cursor is put back, `out` is left as it was and `reason` says why. `name` is
// the record's name as soon as its hash was read (empty otherwise).
// `bitCounter` grows by 8 times the bytes of text and names taken in, only
// when the whole record was read.
//
// With `taught`, a hash that `names` does not hold is looked up there too
// (the names a script code packet brings, see below).
bool ReadScriptSourceRecord(CBitStream& stream, const HashedStringTable& names, CScriptSource& out,
                            std::string& name, s32& bitCounter, std::string& reason,
                            const HashedStringTable* taught = nullptr);

// A script code packet opens with the names of its records and of their
// includes: a script may have gained an include since the join, whose name
// the join's table of names did not hold. The block is a u32 0 (no record's
// name hashes to 0), a u16 count and the names; a packet without it is read
// as before.
constexpr size_t kMaxScriptCodeNames = 4096;
constexpr size_t kMaxScriptCodeNameBytes = 1024;
void WriteScriptCodeNames(CBitStream& stream, const std::set<std::string>& names);
// Reads the block at the cursor into `taught` when the packet has one; false
// with `reason` when it is malformed (more names or longer ones than the
// bounds, or fewer bytes than it announces).
bool ReadScriptCodeNames(CBitStream& stream, HashedStringTable& taught, std::string& reason);

// The Cache/bytecodes file name of a received script, or empty when the name
// could lead out of that folder.
std::string receivedScriptDebugPath(const std::string& name);
