// The rules' named commands: ids for names, the send operations and the run
// of a command through every rules script's onCommand hook.
#include <angelscript.h>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/PlayerNames.h"
#include "rules/Rules.h"
#include "rules/RulesNet.h"
#include "rules/StatisticsHooks.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
constexpr size_t kCommandWarningCount = 55;
constexpr u32 kCommandHeaderBits = 16 + 32 + 8;

// What a script (or a peer) can make again and again: a few lines a second
// of each kind.
void warn(const char* kind, const std::string& text) { printLineASecond(kind, ConsoleColour::WARNING, text); }

void sayNotInitialised(u8 wireId)
{
    printLineASecond("rules command before the scripts", ConsoleColour::ERROR,
                     "error: SendCmd rules scripts not initialised for cmd " + std::to_string(int(wireId)));
}

// The command stream: u16 object id 0, u32 parameter bits, u8 wire id, the bits.
CBitStream buildCommand(u8 wireId, const CBitStream& params)
{
    CBitStream stream;
    stream.write_u16(0);
    stream.write_u32(params.getBitsUsed());
    stream.write_u8(wireId);
    if (params.getBitsUsed() > 0)
        stream.writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
    return stream;
}
} // namespace

u8 CRules::addCommandID(const std::string& name)
{
    auto it = command_ids.find(name);
    if (it != command_ids.end())
        return it->second;
    // A script adding new names every tick meets the script memory budget:
    // the name is refused (the script's exception) and 255 given.
    if (!commandIdsShare.admit(name))
        return 255;
    const u8 id = static_cast<u8>(kFirstCommandId + command_ids.size());
    command_ids.emplace(name, id);
    if (command_ids.size() >= kCommandWarningCount)
        printRefusalLine("too many rules commands", ConsoleColour::WARNING,
                         "Too many commands added (cmd " + sanitizeForConsole(name) + " on rules) - results will be bad!");
    return id;
}

u8 CRules::getCommandID(const std::string& name)
{
    auto it = command_ids.find(name);
    if (it != command_ids.end())
        return it->second;
    // A script may ask for a name it never added every tick.
    printRefusalLine("rules command name not found", ConsoleColour::WARNING,
                     "Command " + sanitizeForConsole(name) + " not found; add it first in onInit()");
    return 255;
}

bool CRules::hasCommandID(const std::string& name) const { return command_ids.count(name) != 0; }

bool CRules::isAddedCommandWireId(u8 wireId) const
{
    if (wireId < kEngineCommandCount)
        return false;
    const u8 scriptId = static_cast<u8>(wireId - kEngineCommandCount);
    for (const auto& entry : command_ids)
        if (entry.second == scriptId)
            return true;
    return false;
}

std::string CRules::getNameFromCommandID(u8 id) const
{
    for (const auto& [name, value] : command_ids)
        if (value == id)
            return name;
    printRefusalLine("rules command id not found", ConsoleColour::WARNING,
                     "Command " + std::to_string(int(id)) + " not found on rules");
    return {};
}

void CRules::SendCommand(CBitStream& stream, bool relay)
{
    // A received command: object id, parameter size, wire id, parameters.
    u16 objectId = 0;
    u32 bits = 0;
    u8 wireId = 0;
    stream.ResetBitIndex();
    if (!stream.saferead_u16(objectId) || !stream.saferead_u32(bits) || !stream.saferead_u8(wireId) ||
        u64(stream.getBitIndex()) + bits > stream.getBitsUsed()) {
        warn("malformed rules command", "Dropped a malformed rules command");
        return;
    }
    CBitStream params;
    if (bits > 0)
        params.writeBitStream(&stream, static_cast<s32>(stream.getBitIndex()), static_cast<s32>(bits));
    params.ResetBitIndex();
    if (!processHostsServer()) {
        // A command relayed by the server runs here; it is never sent back.
        if (scripts_initialised)
            ProcessCommand(wireId, params);
        return;
    }
    // A client's command runs here and, with relay, goes on to every peer
    // (its sender too, which did not run it when it sent it).
    SendCommandWire(wireId, params, relay);
}

void CRules::SendCommandWire(u8 wireId, CBitStream& params, bool relay)
{
    if (!scripts_initialised) {
        sayNotInitialised(wireId);
        return;
    }
    CBitStream stream = buildCommand(wireId, params);
    if (processHostsServer()) {
        stream.SetBitIndex(kCommandHeaderBits);
        ProcessCommand(wireId, stream);
        if (relay && !isPlayingDemo()) {
            stream.ResetBitIndex();
            _ENetPeer* except = CPlayer::localPlayer ? CPlayer::localPlayer->peer : nullptr;
            server_SendOnceExcept(stream, kCommandOnceType, except, 0);
        }
        return;
    }
    client_SendCommandToServer(stream);
}

void CRules::SendCommandToPlayer(u8 scriptId, CBitStream& params, CPlayer* player)
{
    const u8 wireId = static_cast<u8>(scriptId + kEngineCommandCount);
    if (!processHostsServer()) {
        warn("rules command to a player on a client", "Can't send command to player if not server");
        return;
    }
    if (!scripts_initialised) {
        sayNotInitialised(wireId);
        return;
    }
    if (!player || player->bot)
        return;
    CBitStream stream = buildCommand(wireId, params);
    if (player->local) {
        stream.SetBitIndex(kCommandHeaderBits);
        ProcessCommand(wireId, stream);
        return;
    }
    if (!isPlayingDemo() && player->peer)
        server_SendCommandToPeer(player->peer, stream);
}

bool CRules::ProcessCommand(u8 wireId, CBitStream& params)
{
    if (wireId < kEngineCommandCount)
        return true;
    const u32 start = params.getBitIndex();
    const u8 scriptId = static_cast<u8>(wireId - kEngineCommandCount);
    if (StatisticsHooks* stats = statisticsHooks()) {
        stats->onRulesCommand(this, scriptId, params);
        params.SetBitIndex(start);
    }
    const std::vector<CScriptFile*> list = scripts;
    for (CScriptFile* file : list) {
        // Every hook reads the parameters from their first bit.
        params.SetBitIndex(start);
        LentBitStream lent(params);
        callHook(file, ScriptHook::Rules_onCommand, [&](asIScriptContext* ctx) {
            ctx->SetArgByte(1, scriptId);
            ctx->SetArgObject(2, lent.handle());
        });
    }
    return true;
}
