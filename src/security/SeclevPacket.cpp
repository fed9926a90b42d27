/*
 * Carries the server's name and security levels to a client, the reader taking the fields in the
 * order the writer put them. Once the new levels are in place, the reader also decides whether a
 * local spectator must ask for another team.
 */
#include "security/SeclevPacket.h"

#include "console/Console.h"
#include "data/BitStream.h"
#include "rules/Player.h"
#include "security/Security.h"

void writeSeclevPacket(CBitStream& stream, const std::string& serverName, const CSecurity& security)
{
    stream.write_u8(kSeclevPacketType);
    stream.write_string(serverName);
    security.writeSeclevs(stream);
}

bool readSeclevPacket(CBitStream& stream, CSecurity& security, s32 teams, SeclevPacketResult& result)
{
    std::string name;
    if (!stream.saferead_string(name))
        return false;
    if (!security.readSeclevs(stream))
        return false;
    result.serverName = std::move(name);
    CPlayer* local = CPlayer::localPlayer;
    // Runs after readSeclevs so that the new levels answer. With 3 teams the request is 200 % 3 =
    // 2.
    if (local && local->team == 200 && !security.checkAccess_Feature(local, "spectator")) {
        if (CConsole* console = getConsole())
            console->printDefault("Spectator access revoked");
        // Without any team there is nothing to move to: the player stays.
        if (teams > 0)
            result.requestTeam = 200 < teams ? 200 : 200 % teams;
    }
    return true;
}
