#pragma once
// Script source records: the processed text of one script file with the
// hashes of its include keys and defined words, as the server sends them to
// clients (in the join's caches message and in the script code packet).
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
bool ReadScriptSourceRecord(CBitStream& stream, const HashedStringTable& names, CScriptSource& out,
                            std::string& name, s32& bitCounter, std::string& reason);

// The Cache/bytecodes file name of a received script, or empty when the name
// could lead out of that folder.
std::string receivedScriptDebugPath(const std::string& name);
