#include "web/APIRecords.h"

#include "web/JsonReply.h"

APIPlayerInfo::APIPlayerInfo(const APIPlayerInfoResponse& response)
    : username(response.username), banned(response.banned), active(response.active),
      termsAccepted(response.termsAccepted), registrationTime(response.regUnixTime), banReason(response.banReason),
      banExpiration(response.banExpiration), role(response.role)
{
}

APIServer::APIServer(const APIServerRecord& record)
    : password(record.password), DNCycle(record.DNCycle), connectable(record.connectable),
      usingMods(record.usingMods), modsVerified(record.modsVerified), serverName(record.name),
      description(record.description), lastUpdate(record.lastUpdate), firstSeen(record.firstSeen),
      maxPlayers(record.maxPlayers), currentPlayers(record.currentPlayers), ping(record.ping),
      gameMode(record.gameMode), build(record.build), serverPort(record.port),
      serverIPv4Address(record.IPv4Address), mapW(record.mapW), mapH(record.mapH), gameState(record.gameState),
      DNState(record.DNState), reservedPlayers(record.reservedPlayers), spectatorPlayers(record.spectatorPlayers),
      maxSpectatorPlayers(record.maxSpectatorPlayers)
{
    for (const std::string& name : record.playerList) {
        APIPlayerInfo player;
        player.username = name;
        players.push_back(player);
    }
}

void parsePlayerInfo(const Json::Value& object, APIPlayerInfoResponse& record)
{
    record.username = jsonText(jsonMember(object, "username"));
    record.banned = jsonTruth(jsonMember(object, "banned"));
    if (record.banned) {
        record.banReason = jsonText(jsonMember(object, "banReason"));
        record.banExpiration = jsonText(jsonMember(object, "banExpiration"));
    }
    record.active = jsonTruth(jsonMember(object, "active"));
    record.role = static_cast<s16>(static_cast<u16>(jsonInteger(jsonMember(object, "role"))));
    record.regUnixTime = static_cast<u32>(jsonInteger(jsonMember(object, "regUnixTime")));
    if (object.isMember("termsAccepted"))
        record.termsAccepted = jsonTruth(object["termsAccepted"]);
    if (object.isMember("receiveEmails"))
        record.receiveEmails = jsonTruth(object["receiveEmails"]);
    if (object.isMember("rating"))
        record.rating = jsonReal(object["rating"], record.rating);
}

void readPlayerInfoReply(const Json::Value& reply, APIPlayerInfoResponse& record)
{
    const Json::Value* value = &reply;
    if (reply.isObject()) {
        if (reply.isMember("playerInfo"))
            value = &reply["playerInfo"];
        else if (reply.isMember("playerInfoPrivate"))
            value = &reply["playerInfoPrivate"];
    }
    // Only an account that names its user (as text) is read.
    if (value->isObject() && jsonMember(*value, "username").isString())
        parsePlayerInfo(*value, record);
}

namespace {
void addTexts(const Json::Value& list, std::set<std::string>& out)
{
    if (!list.isArray() && !list.isObject())
        return;
    for (const Json::Value& element : list)
        if (element.isString())
            out.insert(element.asString());
    // Elements that are no text are skipped.
}

void readTextList(const Json::Value& list, std::vector<std::string>& out)
{
    if (!list.isArray() && !list.isObject())
        return;
    for (const Json::Value& element : list)
        if (element.isString())
            out.push_back(element.asString());
}
} // namespace

void readBanFlagsReply(const Json::Value& reply, APIBanFlagsResponse& record)
{
    if (!reply.isObject())
        return;
    const Json::Value& source = reply.isMember("playerBanFlags") ? reply["playerBanFlags"] : reply;
    addTexts(jsonMember(source, "current"), record.current);
    addTexts(jsonMember(source, "all"), record.all);
}

APIServerRecord readServerRecord(const Json::Value& object)
{
    APIServerRecord record;
    if (!object.isObject())
        return record;
    auto u16of = [&](const char* key) { return static_cast<u16>(jsonInteger(jsonMember(object, key))); };
    auto s32of = [&](const char* key) { return static_cast<s32>(jsonInteger(jsonMember(object, key))); };
    auto textOf = [&](const char* key) { return jsonText(jsonMember(object, key)); };
    record.DNCycle = jsonTruth(jsonMember(object, "DNCycle"));
    record.connectable = jsonTruth(jsonMember(object, "connectable"));
    record.password = jsonTruth(jsonMember(object, "password"));
    record.usingMods = jsonTruth(jsonMember(object, "usingMods"));
    record.modsVerified = jsonTruth(jsonMember(object, "modsVerified"));
    record.reservedPlayers = s32of("reservedPlayers");
    record.spectatorPlayers = s32of("spectatorPlayers");
    record.maxSpectatorPlayers = s32of("maxSpectatorPlayers");
    record.maxPlayers = u16of("maxPlayers");
    record.currentPlayers = u16of("currentPlayers");
    record.mapH = u16of("mapH");
    record.mapW = u16of("mapW");
    record.build = u16of("build");
    record.port = u16of("port");
    record.gameState = u16of("gameState");
    record.DNState = u16of("DNState");
    record.name = textOf("name");
    record.description = textOf("description");
    record.lastUpdate = textOf("lastUpdate");
    record.firstSeen = textOf("firstSeen");
    record.gameMode = textOf("gameMode");
    record.IPv4Address = textOf("IPv4Address");
    record.mapName = textOf("mapName");
    readTextList(jsonMember(object, "playerList"), record.playerList);
    return record;
}

void readServerListReply(const Json::Value& reply, APIServerList& list)
{
    const Json::Value& servers = jsonMember(reply, "serverList");
    if (!servers.isArray() && !servers.isObject())
        return;
    for (const Json::Value& element : servers)
        if (element.isObject())
            list.servers.push_back(readServerRecord(element));
}
