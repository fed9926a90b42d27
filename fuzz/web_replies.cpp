// Fuzzes the readers of the web service's replies: the JSON parse with its
// nesting limit and every record reader (player info, ban flags, server
// list, the status header's fields). Whatever the reply holds, nothing
// throws, and what is read keeps the records' invariants.
#include <string>

#include "web/APIRecords.h"
#include "web/JsonReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value value;
    try {
        const bool ok = parseJsonReply(text, value);
        if (!ok && !value.isNull())
            __builtin_trap(); // a refused reply must leave nothing behind

        APIPlayerInfoResponse info;
        readPlayerInfoReply(value, info);
        APIPlayerInfo compact(info);
        (void)compact;

        APIBanFlagsResponse flags;
        readBanFlagsReply(value, flags);
        PlayerBanFlags record(flags.current, flags.all);
        (void)record;

        APIServerList list;
        readServerListReply(value, list);
        for (const APIServerRecord& server : list.servers) {
            APIServer entry(server);
            if (entry.players.size() != server.playerList.size())
                __builtin_trap();
        }
        // The header's fields as the status parse reads them.
        (void)jsonInteger(jsonMember(value, "statusCode"));
        (void)jsonText(jsonMember(value, "statusMessage"));
        (void)jsonTruth(jsonMember(value, "playerTokenStatus"));
        (void)jsonReal(jsonMember(value, "rating"));
        // What was read can be written back.
        (void)writeCompactJson(value);
    } catch (...) {
        __builtin_trap(); // no reader may throw on a reply
    }
    return 0;
}
