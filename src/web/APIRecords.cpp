/*
 * Turns the parsed JSON replies of the web service into typed records, and reduces two of those
 * records to the compact forms for accounts and browser entries. Account and ban-flag replies are
 * unwrapped first and then read field by field, while server lists go through one bounded walk
 * that hands each accepted object to a callback. The functions share no state and write only to
 * the record they are given. Several keep or add to what that record already holds, so each reply
 * needs a fresh one. The readers leave the response header (success, HTTP code, user data)
 * untouched.
 */
#include "web/APIRecords.h"

#include "web/JsonReply.h"

// The header, the rating and the receiveEmails flag are dropped here, and regUnixTime continues as
// registrationTime.
APIPlayerInfo::APIPlayerInfo(const APIPlayerInfoResponse& response)
    : username(response.username), banned(response.banned), active(response.active),
      termsAccepted(response.termsAccepted), registrationTime(response.regUnixTime), banReason(response.banReason),
      banExpiration(response.banExpiration), role(response.role), gold(response.gold),
      supportTier(response.supportTier), oldGold(response.oldGold)
{
}

// The record's mapName and response header are not taken over. serverAddress and the minimap
// members keep their defaults, so an entry built here starts with only serverIPv4Address as its
// address.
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
    // A server record knows its players by name only, so false, 0 or empty in the other fields of
    // these entries means "not known", not an answer about the account.
    for (const std::string& name : record.playerList) {
        APIPlayerInfo player;
        player.username = name;
        players.push_back(player);
    }
}

namespace {
// An account flag that grants something: only true or a number other than 0
// sets it; a text ("false" too), an array or an object never does.
bool accountFlag(const Json::Value& value)
{
    // JsonCpp does not count a boolean as numeric, so without this test a plain true would end up
    // as false below.
    if (value.isBool())
        return value.asBool();
    return value.isNumeric() && jsonInteger(value, 0) != 0;
}

// A support tier is a whole number of 0 to 255; anything else (a lie past
// the range, a negative, a text) is no tier rather than one wrapped into range.
s16 supportTierOf(const Json::Value& value)
{
    // JsonCpp's isIntegral accepts a real without a fraction, so 3.0 passes as tier 3, while 2.5,
    // true and "3" all give 0.
    if (!value.isIntegral())
        return 0;
    // The fallback of -1 lies outside the accepted range, so a number that cannot be converted
    // ends as tier 0 as well. 255 stays 255, 256 gives 0.
    const s64 tier = jsonInteger(value, -1);
    return tier >= 0 && tier <= 255 ? static_cast<s16>(tier) : 0;
}
} // namespace

// The object must be a JSON object (or null), since JsonCpp's isMember raises an error on other
// types. readPlayerInfoReply checks this before it calls.
void parsePlayerInfo(const Json::Value& object, APIPlayerInfoResponse& record)
{
    record.username = jsonText(jsonMember(object, "username"));
    record.banned = jsonTruth(jsonMember(object, "banned"));
    // The ban texts are read only for a banned account. For others the record keeps the texts it
    // had, so they mean something only together with the banned flag.
    if (record.banned) {
        record.banReason = jsonText(jsonMember(object, "banReason"));
        record.banExpiration = jsonText(jsonMember(object, "banExpiration"));
    }
    record.active = jsonTruth(jsonMember(object, "active"));
    // Only the low 16 bits are kept and then read as signed: 65535 becomes -1, and 65536 becomes
    // 0.
    record.role = static_cast<s16>(static_cast<u16>(jsonInteger(jsonMember(object, "role"))));
    record.regUnixTime = static_cast<u32>(jsonInteger(jsonMember(object, "regUnixTime")));
    // This member and the next two are written only when the reply carries them, so an absent one
    // leaves the record's value as it was instead of resetting it.
    if (object.isMember("termsAccepted"))
        record.termsAccepted = jsonTruth(object["termsAccepted"]);
    if (object.isMember("receiveEmails"))
        record.receiveEmails = jsonTruth(object["receiveEmails"]);
    // The present rating is also the fallback for a value that cannot be read as a number.
    if (object.isMember("rating"))
        record.rating = jsonReal(object["rating"], record.rating);
    record.gold = accountFlag(jsonMember(object, "gold"));
    record.supportTier = supportTierOf(jsonMember(object, "supportTier"));
    record.oldGold = accountFlag(jsonMember(object, "old_gold"));
}

void readPlayerInfoReply(const Json::Value& reply, APIPlayerInfoResponse& record)
{
    // A pointer selects the account inside the reply, so nothing is copied. It is valid only as
    // long as the reply.
    const Json::Value* value = &reply;
    if (reply.isObject()) {
        // The first wrapper present wins, whatever its type: with "playerInfo" null and a filled
        // "playerInfoPrivate", no account is read.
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
// The set drops duplicates and sorts the texts, and texts already in it stay.
void addTexts(const Json::Value& list, std::set<std::string>& out)
{
    // An object is accepted as a list too. Its member values are read and its keys ignored, so
    // {"a": "x"} adds "x".
    if (!list.isArray() && !list.isObject())
        return;
    for (const Json::Value& element : list)
        if (element.isString())
            out.insert(element.asString());
    // Elements that are no text are skipped.
}

// Unlike addTexts, this keeps the order and the duplicates of the list.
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
    // Both branches are constant references into the reply, so the choice copies nothing.
    const Json::Value& source = reply.isMember("playerBanFlags") ? reply["playerBanFlags"] : reply;
    addTexts(jsonMember(source, "current"), record.current);
    addTexts(jsonMember(source, "all"), record.all);
}

APIServerRecord readServerRecord(const Json::Value& object)
{
    APIServerRecord record;
    // The defaults returned here look like a server without a name and with port 0; the caller
    // gets no other sign that nothing was read.
    if (!object.isObject())
        return record;
    // Numbers wrap to 16 bits instead of being clamped: a maxPlayers of 70000 is stored as 4464.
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
    // The ping is not part of what is read and stays at -2. The record's own header also keeps its
    // defaults, so success is false even for a server that was read in full.
    return record;
}

size_t forEachListedServer(const Json::Value& reply, const std::string& text, const JsonSpan& list,
                           const std::function<void(const Json::Value& object)>& take)
{
    // For 10003 object elements, take runs 10000 times and the result is 3.
    size_t taken = 0, beyond = 0;
    if (!list.empty()) {
        forEachJsonElement(text, list, [&](std::string_view element) {
            // The first character tells objects from other elements without parsing them.
            if (element.empty() || element.front() != '{')
                return;
            // The bound is tested before the parse, so the surplus costs no JSON tree. An element
            // past it is counted by its first character alone, even if it would not parse.
            if (taken >= kMaxListedServers) {
                ++beyond;
                return;
            }
            Json::Value object;
            // A malformed element is dropped by itself: it uses up no place under the bound and
            // the walk goes on.
            if (!parseJsonReply(std::string(element), object) || !object.isObject())
                return;
            ++taken;
            // The parsed object ends with this call, so take must copy whatever it wants to keep.
            take(object);
        });
        return beyond;
    }
    const Json::Value& servers = jsonMember(reply, "serverList");
    if (!servers.isArray() && !servers.isObject())
        return 0;
    for (const Json::Value& element : servers) {
        if (!element.isObject())
            continue;
        if (taken >= kMaxListedServers) {
            ++beyond;
            // The loop goes on instead of stopping, because the surplus still has to be counted.
            continue;
        }
        ++taken;
        take(element);
    }
    return beyond;
}

void readServerListReply(const Json::Value& reply, const std::string& text, APIServerList& list)
{
    // Servers and surplus are both added to what the list holds, so a second call on the same list
    // appends.
    list.beyondBound += forEachListedServer(reply, text, findJsonArrayMember(text, "serverList"),
                                            [&](const Json::Value& object) {
                                                list.servers.push_back(readServerRecord(object));
                                            });
}

void readServerListReply(const Json::Value& reply, APIServerList& list)
{
    // An empty text has no list to find, so the walk takes the servers from the parsed reply.
    readServerListReply(reply, std::string(), list);
}

// There is no special wording for 0, so the caller decides whether anything was cut.
std::string serverListCutLine(size_t beyond)
{
    return "Server list: the service listed " + std::to_string(beyond) + " servers beyond " +
           std::to_string(kMaxListedServers) + "; only the first " + std::to_string(kMaxListedServers) +
           " are kept";
}

void readModInfoReply(const Json::Value& reply, APIModInfo& record)
{
    const Json::Value& info = jsonMember(reply, "modInfo");
    if (!info.isObject())
        return;
    // Texts by the library's conversion (a boolean reads "true"/"false"); a
    // member it cannot convert (an object, an array) stays empty.
    auto text = [&](const char* key) {
        const Json::Value& value = jsonMember(info, key);
        if (value.isNull() || value.isObject() || value.isArray())
            return std::string();
        // JsonCpp reports a failed conversion by throwing; caught here, it costs one field and not
        // the whole record.
        try {
            return value.asString();
        } catch (const std::exception&) {
            return std::string();
        }
    };
    record.fullRestricted = jsonTruth(jsonMember(info, "fullRestricted"));
    record.clientRestricted = jsonTruth(jsonMember(info, "clientRestricted"));
    record.serverRestricted = jsonTruth(jsonMember(info, "serverRestricted"));
    record.downloadAvailable = jsonTruth(jsonMember(info, "downloadAvailable"));
    record.developer = text("developer");
    record.nameURL = text("nameURL");
    record.description = text("description");
    record.devType = text("devType");
    // An id sent as a number is stored as its decimal text: 42 becomes "42".
    record.modID = text("modID");
    record.name = text("name");
    record.registered = text("registered");
    const Json::Value& game = jsonMember(info, "gameID");
    // isUInt guards asUInt, which throws outside the 32-bit range. A negative number, 4294967296
    // or a text therefore gives 0.
    record.gameID = game.isUInt() ? game.asUInt() : 0;
}
