// Fuzzes the readers of what a server sends a joining client: the config
// stream list, the file list and the script list.
#include <string>
#include <vector>

#include "console/Console.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "script/ScriptCache.h"
#include "script/ScriptManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CContentCache cache;
    CScriptManager scripts;
    CBitStream stream;
    stream.putBytes(data, u32(size));
    stream.bitsUsed = u32(size) * 8;

    stream.ResetBitIndex();
    cache.ReadConfigStreams(stream);
    for (size_t i = 0; i < cache.getConfigStreamCount(); ++i)
        cache.GetConfigStream(int(i))->read_u32();

    std::vector<std::string> toRequest, listed;
    stream.ResetBitIndex();
    if (client_RecdFileList(cache, stream, toRequest, listed))
        for (const std::string& name : listed)
            if (!isSafeListedName(name))
                __builtin_trap(); // an unsafe name got through

    stream.ResetBitIndex();
    client_RecdCaches(cache, stream);
    return 0;
}
