// The script list of the join: the server sends the processed sources of the
// scripts a client asked for, with every file they include; the client stores
// them and builds the scripts that are not merely included.
#include "script/ScriptCache.h"

#include <set>
#include <unordered_set>

#include <coreutil.h>

#include "app/GameSettings.h"
#include "app/ProcessRole.h"
#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptSourceTransfer.h"
#include "script/ScriptSystem.h"

namespace {
const SColor kYellow(0xfff5f52d);
const SColor kRed(0xfff52d2d);
const SColor kMagenta(0xffbe0064);
} // namespace

bool WriteScriptSource(const CScriptSource& source, CBitStream& destination)
{
    // The checked record writer refuses what its count bytes cannot hold, and
    // then writes nothing.
    return source.WriteToBitStream(destination);
}

bool ReceiveScriptSource(CScriptManager& manager, CBitStream& source, u32& bitCounter, std::string& outPath)
{
    // The record comes from a server: the checked reader tests every count and
    // length against what remains and caps the text's size.
    CScriptSource received;
    std::string reason;
    s32 recordBits = 0;
    if (!ReadScriptSourceRecord(source, getHashedStringTable(), received, outPath, recordBits, reason)) {
        if (CConsole* console = getConsole())
            console->printf(kRed, "Rejected script source record '%s': %s", outPath.c_str(), reason.c_str());
        return false;
    }
    if (outPath.empty())
        return false;
    received.name = ScriptKeyFromPath(outPath);
    received.received = true;
    // A server's script: every call has the joined client's bound from now on.
    if (!processHostsServer())
        scriptorigin::setReceivedScriptsLoaded(true);
    bitCounter += u32(received.text.size()) * 8;
    manager.sourceFor(received.name) = std::move(received);
    return true;
}

void server_WriteScriptList(CContentCache& /*cache*/, CBitStream& destination,
                            const std::vector<std::string>& requested)
{
    CScriptManager* scripts = getScriptManager();
    std::set<std::string> requestedScripts;
    for (const std::string& name : requested)
        if (core::isFileExtension(core::stringc(name.c_str()), "as", "", "") > 0)
            requestedScripts.insert(name);

    // A script that includes a requested file goes too, although the
    // client's own copy of it is the server's: built from that copy, it would
    // take the client's include in, and the client would run other code
    // than its server. Built from the texts it receives, it runs the same.
    std::set<std::string> requestedKeys;
    for (const std::string& name : requestedScripts)
        requestedKeys.insert(ScriptKeyFromPath(name));
    if (scripts)
        for (const auto& [key, source] : scripts->getSources())
            if (source && !requestedKeys.count(key))
                for (const std::string& include : source->includes)
                    if (requestedKeys.count(ScriptKeyFromPath(include))) {
                        requestedScripts.insert(key);
                        break;
                    }

    std::set<std::string> toSend;
    for (const std::string& name : requestedScripts)
        if (const CScriptSource* source = scripts ? scripts->findSource(ScriptKeyFromPath(name)) : nullptr)
            toSend.insert(source->includes.begin(), source->includes.end());
    toSend.insert(requestedScripts.begin(), requestedScripts.end());

    CGameSettings* game = getGameSettings();
    const bool verbose = game && game->g_verbosefilesending;
    std::vector<const CScriptSource*> found;
    for (const std::string& name : toSend)
    {
        const std::string key = ScriptKeyFromPath(name);
        if (const CScriptSource* source = scripts ? scripts->findSource(key) : nullptr)
            found.push_back(source);
        else if (CConsole* console = getConsole(); verbose && console)
            console->printf(kYellow, "Ignoring script: %s", key.c_str());
    }
    // The count is that of the records actually written: a refused record is
    // left out, and a count the u16 cannot hold ends the list.
    const u32 countBit = destination.getBitIndex();
    destination.write_u16(0);
    u16 written = 0;
    for (const CScriptSource* source : found)
    {
        if (written == 0xffff)
        {
            if (CConsole* console = getConsole())
                console->printf(kRed, "Script list: only the first %u scripts are sent", unsigned(written));
            break;
        }
        if (WriteScriptSource(*source, destination))
            ++written;
    }
    destination.overwrite_at_bit_u16(countBit, written);
}

bool client_RecdCaches(CContentCache& /*cache*/, CBitStream& source)
{
    if (source.Length() < source.getBitIndex() / 8 + 2)
        return false;
    CScriptManager* scripts = getScriptManager();
    if (!scripts)
        return false;
    const u16 count = source.read_u16();
    u32 receivedBits = 0;
    std::vector<std::string> received;
    for (u32 i = 0; i < count; ++i)
    {
        std::string path;
        if (!ReceiveScriptSource(*scripts, source, receivedBits, path))
        {
            if (CConsole* console = getConsole())
                console->printf(kRed, "Error receiving script: %s", path.c_str());
            return false;
        }
        received.push_back(path);
        if (processHostsServer())
            serviceServerHost();
    }
    const int kilobytes = int(receivedBits / 8000);
    if (CConsole* console = getConsole())
        console->printf(kMagenta, "Received %ikb blob cache + %ikb script byte code = %ikb", 0, kilobytes,
                        kilobytes);

    // Every name some source includes, gathered once: a received script
    // that another includes is built with it, not on its own.
    std::unordered_set<std::string> includedNames;
    for (const auto& [otherKey, other] : scripts->getSources())
        if (other)
            includedNames.insert(other->includes.begin(), other->includes.end());
    for (const std::string& path : received)
    {
        const std::string key = ScriptKeyFromPath(path);
        // A file the client built already (from a copy of its own) is built
        // again from the text it received, once every text is in.
        if (!processHostsServer())
            if (CScriptFile* file = scripts->FindScript(key))
            {
                scripts->RebuildReceivedScript(*file);
                continue;
            }
        if (!includedNames.count(key) && !includedNames.count(path))
            scripts->FindOrCreateScript(path, true);
    }
    return true;
}
