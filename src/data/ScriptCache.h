#pragma once
// One processed script source on the wire (packet 5 of the join): the u32
// hash of its name, the text as a long string (u32 length), a u8 count and a
// u32 hash per include, a u8 count and a u32 hash per defined word. Hashes
// are named back through the hashed-string table.
#include <string>

#include "app/CoreTypes.h"

class CBitStream;
class CScriptManager;
struct CScriptSource;

// False (nothing written) when the record was refused.
bool WriteScriptSource(const CScriptSource& source, CBitStream& destination);
// Reads one record, stores its source under its key in the manager, adds 8 ×
// the text's byte count to bitCounter and yields the file's name. False when
// the record cannot be read or its name is unknown.
bool ReceiveScriptSource(CScriptManager& manager, CBitStream& source, u32& bitCounter, std::string& outPath);
