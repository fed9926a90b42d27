#pragma once
// The script list of the join (packet 5): processed script sources on the
// wire. One record holds the u32 hash of its name, the text as a long string
// (u32 length), a u8 count and a u32 hash per include, a u8 count and a u32
// hash per defined word. Hashes are named back through the hashed-string
// table.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
class CContentCache;
class CScriptManager;
struct CScriptSource;

// False (nothing written) when the record was refused.
bool WriteScriptSource(const CScriptSource& source, CBitStream& destination);
// Reads one record, stores its source under its key in the manager, adds 8 ×
// the text's byte count to bitCounter and yields the file's name. False when
// the record cannot be read or its name is unknown.
bool ReceiveScriptSource(CScriptManager& manager, CBitStream& source, u32& bitCounter, std::string& outPath);

// The script list of packet 5: the server writes the processed sources of
// the requested ".as" files and of every file they include; the client stores
// them and builds the scripts that no received file includes. False when the
// list is cut short or damaged, or there is no script manager.
void server_WriteScriptList(CContentCache& cache, CBitStream& destination, const std::vector<std::string>& requested);
bool client_RecdCaches(CContentCache& cache, CBitStream& source);
