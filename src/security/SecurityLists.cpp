// The security manager's lists: the white list, the black list (bans), the
// ignore list (mutes) and the hidden-name list, their files, their expiry,
// the admission checks and the account service's ban flags.
#include "security/Security.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <filesystem>
#include <system_error>
#include <cstdlib>
#include <ctime>

#include "app/GameSettings.h"
#include "app/ProcessRole.h"
#include "app/ScriptOrigin.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/ConfigFile.h"
#include "data/FileReplace.h"
#include "data/ReceivedScriptRules.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptHooks.h"
#include "security/AddressText.h"
#include "security/Seclev.h"

#include <angelscript.h>
#include <enet/enet.h>

namespace {
void say(std::string_view text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

template <typename... Args>
void sayf(const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printfDefault(format, args...);
}

s64 now() { return static_cast<s64>(std::time(nullptr)); }

s64 ticksPerSecond()
{
    CGameSettings* settings = getGameSettings();
    return settings && settings->gameTicksPerSecond > 0 ? settings->gameTicksPerSecond : 30;
}

// Equal lengths and equal bytes, with A-Z and a-z taken as equal.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

void refuseName(size_t maxBytes)
{
    say("Refused: a name in the security files cannot hold control characters or invalid UTF-8, nor begin or end "
        "with a blank, nor be longer than " +
        std::to_string(maxBytes) + " bytes");
}

// The fields of one list entry as the writer joins them ("a; b; c;").
std::string joinedFields(const std::vector<std::string>& fields, size_t from, size_t to)
{
    std::string text;
    for (size_t i = from; i < to && i < fields.size(); ++i)
        text += (i > from ? " " : "") + fields[i] + ";";
    return text;
}

// Says which entry of a list file its reader leaves out, and that the file
// keeps it.
void sayEntryKept(const char* list, size_t index, const std::string& name, const char* why)
{
    sayf("%s entry %i (\"%s\") is not taken: %s; it stays in the file as it is", list, static_cast<s32>(index),
         sanitizeForConsole(cutUtf8(name, 64)), why);
}

const char* const kNoPlayersName = "no player has such a name";

// The text a list file keeps for an entry its reader left out. The entry goes
// on a line of its own below the key's, where an "=" would begin a new key:
// it is written as "\3D", which the name's reader takes back as "=" (the
// other fields of a left-out entry bind nothing).
std::string keptText(const std::string& text)
{
    std::string kept;
    for (char c : text)
        kept += c == '=' ? std::string("\\3D") : std::string(1, c);
    return kept;
}

// Whether a list change the code running now makes is for the game only
// (a received script's): kept in memory, never written to the list file.
bool changeIsForTheGame(const char* call)
{
    if (!receivedCodeRunning())
        return false;
    // The table is fixed: each call's rule is looked up once (a received
    // script may call these tens of thousands of times a tick).
    static std::unordered_map<const char*, bool> forTheGame;
    auto it = forTheGame.find(call);
    if (it == forTheGame.end()) {
        const ReceivedScriptRule* rule = findReceivedScriptRule(ReceivedScriptAction::Call, call);
        it = forTheGame.emplace(call, rule && rule->outcome == ReceivedScriptOutcome::ForTheGame).first;
    }
    return it->second;
}

// Whether the code running now may take the entry off its list: a received
// script takes only what the game added; the player's own entries stay.
bool mayRemoveEntry(const TimedName& entry, const char* call)
{
    if (entry.forTheGame || !changeIsForTheGame(call))
        return true;
    printReceivedScriptRefusal(ReceivedScriptAction::Call, call);
    return false;
}

// Every field of a ";"-separated value, trimmed; an empty field is kept,
// and nothing after the last ";" unless it is not empty.
std::vector<std::string> allFields(const std::string& value)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = value.find(';', start);
        std::string field = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ConfigFile::trim(field);
        if (end == std::string::npos) {
            if (!field.empty())
                fields.push_back(std::move(field));
            break;
        }
        fields.push_back(std::move(field));
        start = end + 1;
    }
    return fields;
}

CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

void runNameHook(int slot, const std::string& username)
{
    if (CRules* rules = worldRules()) {
        std::string name = username;
        rules->runFreeHook(slot, [&](AngelScript::asIScriptContext* ctx) { ctx->SetArgObject(0, &name); });
    }
}

void runBanHook(const std::string& username, s32 minutes, const std::string& reason)
{
    if (CRules* rules = worldRules()) {
        std::string name = username;
        std::string why = reason;
        rules->runFreeHook(ScriptHook::Free_onBan, [&](AngelScript::asIScriptContext* ctx) {
            ctx->SetArgObject(0, &name);
            ctx->SetArgDWord(1, static_cast<AngelScript::asDWORD>(minutes));
            ctx->SetArgObject(2, &why);
        });
    }
}

void runMuteHook(const std::string& username, s32 minutes)
{
    if (CRules* rules = worldRules()) {
        std::string name = username;
        rules->runFreeHook(ScriptHook::Free_onMute, [&](AngelScript::asIScriptContext* ctx) {
            ctx->SetArgObject(0, &name);
            ctx->SetArgDWord(1, static_cast<AngelScript::asDWORD>(minutes));
        });
    }
}

// The peer address of a player that has a real connection, else 0.
u32 peerAddress(const CPlayer* player)
{
    return player && player->peer && !player->bot ? player->peer->address.host : 0;
}

const char* disconnectReasonText(s32 reason)
{
    switch (reason) {
    case 6:
        return "High ping";
    case 7:
        return "Banned";
    case 8:
        return "Hacking";
    case 18:
        return "Kicked";
    default:
        return "Disconnected";
    }
}
} // namespace

bool isLocalOrLan(u32 address)
{
    const std::string dotted = addressToString(address);
    return dotted == "127.0.0.1" || dotted.rfind("10.", 0) == 0 || dotted.rfind("192.168.", 0) == 0;
}

bool cleanSecurityName(std::string& name, size_t maxBytes)
{
    if (name.size() > maxBytes || toUtf8(fromUtf8(name)) != name)
        return false;
    return isStorableUserName(name);
}

bool cleanSecurityName(std::string& name) { return cleanSecurityName(name, kMaxJoinedUserNameBytes); }

std::string cleanSecurityReason(const std::string& reason)
{
    std::string valid = toUtf8(fromUtf8(reason));
    std::string cleaned;
    for (unsigned char c : valid)
        if (c >= 0x20 && c != 0x7F && c != ';' && c != '#' && c != '=')
            cleaned += static_cast<char>(c);
    cleaned = stripControlCharacters(cleaned);
    while (cleaned.find("EndConfigFile") != std::string::npos)
        cleaned.erase(cleaned.find("EndConfigFile"), 13);
    return std::string(trimBlanks(cleaned));
}

std::string expiryText(s64 expiry)
{
    if (expiry == -1)
        return "-1";
    const std::time_t t = static_cast<std::time_t>(expiry);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return "-1";
    return std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec) +
           ":" + std::to_string(local.tm_mday) + ":" + std::to_string(local.tm_mon + 1) + ":" +
           std::to_string(s64(local.tm_year) + 1900);
}

s64 parseExpiryText(const std::string& text)
{
    if (text == "-1")
        return -1;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // A time text without its six parts cannot be read as a moment: the
    // entry is kept, without an end.
    if (parts.size() != 6)
        return -1;
    long values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = std::strtol(parts[size_t(i)].c_str(), nullptr, 10);
        // Far outside any calendar field: an end that mktime cannot make.
        if (values[i] > 100000000 || values[i] < -100000000)
            return -1;
    }
    std::time_t current = std::time(nullptr);
    std::tm record{};
    localtime_r(&current, &record);
    record.tm_hour = int(values[0]);
    record.tm_min = int(values[1]);
    record.tm_sec = int(values[2]);
    record.tm_mday = int(values[3]);
    record.tm_mon = int(values[4] - 1);
    record.tm_year = int(values[5] - 1900);
    const std::time_t made = std::mktime(&record);
    return made == static_cast<std::time_t>(-1) ? -1 : static_cast<s64>(made);
}

// ---------------------------------------------------------------------------
// Files

void CSecurity::writeListFile(const std::string& name, const std::string& text)
{
    std::string why;
    // The lists name players and their addresses: for the owner's eyes only.
    if (!replaceFileWithoutLinks(pathOf(name), text.data(), text.size(), why, 0600))
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Could not save %s: %s", name, why);
}

void CSecurity::listFileUnread(const std::string& name, const char* label, const std::string& blankText)
{
    std::error_code error;
    const std::filesystem::path path(pathOf(name));
    const auto state = std::filesystem::symlink_status(path, error);
    if (state.type() != std::filesystem::file_type::not_found) {
        sayf("Loading %s failed - the file cannot be read. It is left as it is.", label);
        return;
    }
    // The folders beside the executable are made at start-up, and only
    // there: a game started elsewhere makes none for a list either.
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        sayf("Loading %s failed - file missing. Its folder does not exist, so no blank %s file is generated.", label,
             label);
        return;
    }
    sayf("Loading %s failed - file missing or corrupt. A blank %s file will be generated for you.", label, label);
    writeListFile(name, blankText);
}

void CSecurity::loadWhitelist()
{
    ConfigFile config(pathOf(whitelistFile), "=", "#", "EndConfigFile");
    sayf("Loading whitelist from %s", whitelistFile);
    whitelistNames.clear();
    keptWhitelist.clear();
    if (config.failed) {
        listFileUnread(whitelistFile, "whitelist", whitelistText());
        return;
    }
    std::vector<std::string> names;
    config.readArray_string(names, "whitelist");
    // A name no player can have (longer than the join makes one, not UTF-8,
    // one the file could not hold as one field) stays in the file only.
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = fromSecurityFileName(names[i]);
        if (cleanSecurityName(name)) {
            whitelistNames.push_back(std::move(name));
            continue;
        }
        keptWhitelist.entries.push_back(keptText(names[i]));
        sayEntryKept("Whitelist", i, names[i], kNoPlayersName);
    }
}

void CSecurity::loadBlacklist()
{
    ConfigFile config(pathOf(blacklistFile), "=", "#", "EndConfigFile");
    sayf("Loading blacklist from Base/%s", blacklistFile);
    blacklist.clear();
    keptBlacklist.clear();
    if (config.failed) {
        listFileUnread(blacklistFile, "blacklist", blacklistText());
        return;
    }
    // A file without the key holds no bans.
    const std::string* value = config.find("blacklist");
    const std::vector<std::string> fields = value ? allFields(*value) : std::vector<std::string>();
    if (fields.empty()) {
        say("Blacklist empty.");
        return;
    }
    say("Blacklist active.");
    // Entries come back as the writer would write them: a reason is cleaned.
    // An entry whose name no player can have (longer than the join makes
    // one, not UTF-8, one the file could not hold as one field) and an
    // incomplete last entry (fewer than four fields) bind nobody; the file
    // keeps both as they are.
    size_t k = 0;
    for (; k + 3 < fields.size(); k += 4) {
        BlacklistEntry entry;
        entry.name = fromSecurityFileName(fields[k]);
        if (!entry.name.empty() && !cleanSecurityName(entry.name)) {
            keptBlacklist.entries.push_back(keptText(joinedFields(fields, k, k + 4)));
            sayEntryKept("Blacklist", k / 4, fields[k], kNoPlayersName);
            continue;
        }
        entry.address = stringToAddress(fields[k + 1]);
        entry.expiry = parseExpiryText(fields[k + 2]);
        entry.reason = cleanSecurityReason(fields[k + 3]);
        blacklist.push_back(std::move(entry));
    }
    if (k < fields.size()) {
        keptBlacklist.tail = keptText(joinedFields(fields, k, fields.size()));
        sayEntryKept("Blacklist", k / 4, fields[k], "it has fewer than the four fields of a ban");
    }
}

namespace {
const char* const kIgnorelistFirstLine = "# Ignorelist format: name; expiration time and date h:m:s:d:M:y;";
const char* const kHideNamelistFirstLine = "# HideNamelist format: name; expiration time and date h:m:s:d:M:y;";

std::string timedListText(const char* firstLine, const char* key, const std::vector<TimedName>& list,
                          const KeptListEntries& kept)
{
    std::string text = std::string(firstLine) +
                       "\n# The time is in C++ struct tm format except for the year, which is human readable. Get "
                       "relative times from /listmutes or /listignores on the console. \n"
                       "# \teg: 10:30:0:31:12:2050 is 10:30 AM on the 31st of December 2050AD\n\n" +
                       key + " = ";
    // The player's own entries only: what the game added stays in memory.
    bool first = true;
    for (const TimedName& entry : list) {
        if (entry.forTheGame)
            continue;
        text += (first ? "" : "\t") + toSecurityFileName(entry.name) + "; " + expiryText(entry.expiry) + "; \n";
        first = false;
    }
    for (const std::string& entry : kept.entries) {
        text += (first ? "" : "\t") + entry + " \n";
        first = false;
    }
    if (!kept.tail.empty())
        text += (first ? "" : "\t") + kept.tail + "\n";
    return text;
}
} // namespace

void CSecurity::loadTimedList(std::string& fileName, const char* defaultName, const char* key, const char* label,
                              const char* emptyLine, const char* activeLine, const char* blankFirstLine,
                              std::vector<TimedName>& list, KeptListEntries& kept)
{
    if (fileName.empty())
        fileName = defaultName;
    ConfigFile config(pathOf(fileName), "=", "#", "EndConfigFile");
    sayf("Loading %s from Base/%s", label, fileName);
    list.clear();
    kept.clear();
    (&list == &ignores ? gameIgnores : gameHiddenNames) = 0;
    if (config.failed) {
        listFileUnread(fileName, label, timedListText(blankFirstLine, key, list, kept));
        return;
    }
    std::vector<std::string> fields;
    config.readArray_string(fields, key);
    if (fields.empty()) {
        say(emptyLine);
        return;
    }
    say(activeLine);
    // A name no player can have (longer than the join makes one, not UTF-8,
    // one the file could not hold as one field) and a last name without
    // its time bind nobody; the file keeps both as they are.
    const std::string listName = std::string(1, char(label[0] - 'a' + 'A')) + (label + 1);
    size_t k = 0;
    for (; k + 1 < fields.size(); k += 2) {
        std::string name = lowerAscii(fromSecurityFileName(fields[k]));
        if (cleanSecurityName(name)) {
            list.push_back({std::move(name), parseExpiryText(fields[k + 1])});
            continue;
        }
        kept.entries.push_back(keptText(joinedFields(fields, k, k + 2)));
        sayEntryKept(listName.c_str(), k / 2, fields[k], kNoPlayersName);
    }
    if (k < fields.size()) {
        kept.tail = keptText(joinedFields(fields, k, fields.size()));
        sayEntryKept(listName.c_str(), k / 2, fields[k], "it has no time");
    }
}

void CSecurity::loadIgnorelist()
{
    loadTimedList(ignorelistFile, "Security/ignorelist.cfg", "ignorelist", "ignorelist", "Ignorelist empty.",
                  "Ignorelist active.", kIgnorelistFirstLine, ignores, keptIgnores);
}

void CSecurity::loadHideNamelist()
{
    loadTimedList(hidenamelistFile, "Security/hidenamelist.cfg", "hidenamelist", "hidenamelist",
                  "HideNamelist empty.", "HideNamelist active.", kHideNamelistFirstLine, hiddenNames,
                  keptHiddenNames);
}

std::string CSecurity::whitelistText() const
{
    std::string text = "# Whitelist format: name; anothername; yetanothername;\n# That's all there is to it!\n\n"
                       "whitelist = ";
    bool first = true;
    for (const std::string& name : whitelistNames) {
        text += (first ? "" : "\t") + toSecurityFileName(name) + ";\n";
        first = false;
    }
    for (const std::string& kept : keptWhitelist.entries) {
        text += (first ? "" : "\t") + kept + ";\n";
        first = false;
    }
    return text;
}

std::string CSecurity::blacklistText() const
{
    std::string text =
        "# Blacklist format: name; IP; expiration time and date h:m:s:d:M:y; reason;\n"
        "# IP of 0.0.0.0 means no IP is banned, and the user is just banned by username.\n"
        "# Blank username means no user is banned for that entry and it's just by IP.\n"
        "# The time is in C++ struct tm format except for month and year, which are human readable. Get relative "
        "times from /listbans on the console. \n"
        "# \teg: 10:30:0:31:12:2050 is 10:30 AM on the 31st of December 2050AD\n\n"
        "blacklist = ";
    bool first = true;
    for (const BlacklistEntry& e : blacklist) {
        text += (first ? "" : "\t") + toSecurityFileName(e.name) + "; " + addressToString(e.address) + "; " +
                expiryText(e.expiry) + "; " + e.reason + ";\n";
        first = false;
    }
    // The entries the reader left out, as the file held them; an incomplete
    // one last, so that it takes no field of another.
    for (const std::string& entry : keptBlacklist.entries) {
        text += (first ? "" : "\t") + entry + "\n";
        first = false;
    }
    if (!keptBlacklist.tail.empty())
        text += (first ? "" : "\t") + keptBlacklist.tail + "\n";
    return text;
}


std::string CSecurity::ignorelistText() const
{
    return timedListText(kIgnorelistFirstLine, "ignorelist", ignores, keptIgnores);
}

std::string CSecurity::hideNamelistText() const
{
    return timedListText(kHideNamelistFirstLine, "hidenamelist", hiddenNames, keptHiddenNames);
}

void CSecurity::saveWhitelist()
{
    if (!processHostsServer() || !whitelistActive)
        return;
    writeListFile(whitelistFile, whitelistText());
    listCheckAllPlayers();
}

void CSecurity::saveBlacklist()
{
    if (!processHostsServer() || whitelistActive)
        return;
    writeListFile(blacklistFile, blacklistText());
    listCheckAllPlayers();
}

void CSecurity::saveIgnorelist()
{
    if (ignorelistFile.empty())
        ignorelistFile = "Security/ignorelist.cfg";
    writeListFile(ignorelistFile, ignorelistText());
}

void CSecurity::saveHideNamelist()
{
    if (hidenamelistFile.empty())
        hidenamelistFile = "Security/hidenamelist.cfg";
    writeListFile(hidenamelistFile, hideNamelistText());
}

void CSecurity::saveSecurity()
{
    if (!processHostsServer())
        return;
    if (whitelistActive)
        saveWhitelist();
    else
        saveBlacklist();
    saveIgnorelist();
    saveHideNamelist();
}

// ---------------------------------------------------------------------------
// Bans

void CSecurity::banPlayer(CPlayer* player, s32 ticks, s32 reason, const std::string& text)
{
    if (!player) {
        say("Cannot ban null player");
        return;
    }
    addBan(player, std::string(), 0, ticks, reason, text);
}

void CSecurity::banPlayerForConduct(CPlayer* player, s32 ticks, s32 reason, const std::string& text)
{
    if (!player) {
        say("Cannot ban null player");
        return;
    }
    addBanOf(player, std::string(), 0, ticks, reason, text, nameIsTrusted(player));
}

bool CSecurity::nameIsTrusted(const CPlayer* player)
{
    // A bot's and the host's own player's names are the server's; any other
    // name is only what the client claimed until the account service
    // confirmed its token.
    return !player || player->bot || !player->peer || player->tokenVerified;
}

void CSecurity::banUsername(const std::string& username, s32 ticks, s32 reason, const std::string& text)
{
    if (!processHostsServer()) {
        say("Cannot ban player except on server");
        return;
    }
    addBan(nullptr, username, 0, ticks, reason, text);
}

void CSecurity::banHost(u32 address, s32 ticks, s32 reason, const std::string& text)
{
    if (address == 0) {
        say("Cannot ban host 0.");
        return;
    }
    addBan(nullptr, std::string(), address, ticks, reason, text);
}

void CSecurity::addBan(CPlayer* player, std::string username, u32 address, s32 ticks, s32 reason,
                       const std::string& text)
{
    addBanOf(player, std::move(username), address, ticks, reason, text, true);
}

void CSecurity::addBanOf(CPlayer* player, std::string username, u32 address, s32 ticks, s32 reason,
                         const std::string& text, bool storeName)
{
    if (!processHostsServer()) {
        say("Cannot ban player except on server");
        return;
    }
    if (whitelistActive) {
        say("Bans currently inactive - whitelist active instead.");
        return;
    }
    if (!player && !username.empty() && !cleanSecurityName(username)) {
        refuseName(kMaxJoinedUserNameBytes);
        return;
    }
    CPlayerManager* manager = getPlayerManager();
    if (!player && manager) {
        if (address != 0) {
            for (CPlayer* p : manager->players)
                if (p && peerAddress(p) == address) {
                    player = p;
                    break;
                }
            if (!player)
                say("Player not found online, ban will only be by IP");
        } else {
            player = manager->getPlayerByUsername(username);
            if (!player)
                say("Player not found online, ban will only be by username");
        }
    }
    // Only an address given by the operator is stored as it is; an online
    // player's local or LAN address bans by name, so the others there can play.
    const bool addressGiven = address != 0;
    if (player) {
        if (checkAccess_Feature(player, "ban_immunity")) {
            say("Cannot ban player with ban immunity");
            return;
        }
        if (manager)
            manager->KickPlayer(player, ticks, reason, text);
        if (peerAddress(player) != 0) {
            if (!addressGiven)
                address = peerAddress(player);
            username = player->getUsername();
        } else if (username.empty()) {
            username = player->getUsername();
        }
    }
    const s64 tps = ticksPerSecond();
    const s32 minutes = ticks < 0 ? -1 : static_cast<s32>((s64(ticks) / tps) / 60);
    std::string reasonText = text.empty() ? std::string(disconnectReasonText(reason)) : text;

    std::string storedName = storeName ? username : std::string();
    if (!storedName.empty() && !cleanSecurityName(storedName)) {
        // An online player's name the file cannot keep: the ban goes by address.
        refuseName(kMaxJoinedUserNameBytes);
        storedName.clear();
    }
    const u32 storedAddress = (!addressGiven && isLocalOrLan(address)) ? 0 : address;
    const std::string duration = minutes == -1 ? std::string("forever") : "for " + std::to_string(minutes) + " minutes";
    // The address the ban was made for is shown even where the list keeps
    // the name only (a player on this machine or its network).
    const std::string shownAddress = address ? addressToString(address) : std::string("-");
    if (storedName.empty() && storedAddress == 0) {
        if (!storeName && player) {
            // Kicked for its conduct, but neither its claimed name nor an
            // address every other player here shares can carry the ban.
            sayf("Player %s (IP: %s) kicked %s, not banned: the name is not verified and the address is local - "
                 "reason: %s",
                 sanitizeForConsole(username), shownAddress, duration, stripControlCharacters(reasonText));
            return;
        }
        say("Nothing to ban: no name the list can keep and no address beyond the local network");
        return;
    }
    BlacklistEntry entry;
    entry.name = storedName;
    entry.address = storedAddress;
    entry.expiry = minutes == -1 ? -1 : now() + s64(minutes) * 60;
    entry.reason = cleanSecurityReason(reasonText);
    blacklist.push_back(entry);
    saveBlacklist();
    sayf("Player %s (IP: %s) banned %s - reason: %s", sanitizeForConsole(storeName ? storedName : username),
         shownAddress, duration, stripControlCharacters(reasonText));
    // The hook hears the name the entry was made for: none when the name was not trusted.
    runBanHook(storeName ? username : std::string(), minutes, std::to_string(reason));
}

bool CSecurity::unBan(s32 index)
{
    if (!processHostsServer() || index < 0 || static_cast<size_t>(index) >= blacklist.size())
        return false;
    const std::string name = blacklist[size_t(index)].name;
    blacklist.erase(blacklist.begin() + index);
    saveSecurity();
    sayf("Unbanned player %s", name);
    runNameHook(ScriptHook::Free_onUnban, name);
    return true;
}

bool CSecurity::unBan(const std::string& username)
{
    for (size_t i = 0; i < blacklist.size(); ++i)
        if (!blacklist[i].name.empty() && sameName(blacklist[i].name, username))
            return unBan(static_cast<s32>(i));
    return false;
}

s32 CSecurity::unBanAll(const std::string& username)
{
    s32 removed = 0;
    // Each removal changes the list (and a hook may change it too): look
    // again from the start, bounded by the entries there were.
    for (size_t bound = blacklist.size(); bound > 0 && unBan(username); --bound)
        ++removed;
    return removed;
}

bool CSecurity::unBanHost(const std::string& dotted)
{
    const u32 address = stringToAddress(dotted);
    // 0 is no address: it would find the first ban by name.
    if (address == 0)
        return false;
    for (size_t i = 0; i < blacklist.size(); ++i)
        if (blacklist[i].address == address) {
            sayf("Unbanned host %i, Username %s", static_cast<s32>(address), blacklist[i].name);
            return unBan(static_cast<s32>(i));
        }
    return false;
}

bool CSecurity::findBanByIP(u32 address, BlacklistEntry* out) const
{
    if (address == 0)
        return false;
    // An expired entry the sweep has not removed yet must not hide a later,
    // active ban of the same address.
    const s64 time = now();
    for (const BlacklistEntry& entry : blacklist)
        if (entry.address == address && (entry.expiry < 0 || entry.expiry > time)) {
            if (out)
                *out = entry;
            return true;
        }
    return false;
}

std::string CSecurity::formatTimeLeft(s64 expiry) const
{
    if (expiry == -1)
        return "Forever";
    const s64 d = expiry - now();
    if (d < 0)
        return "expired";
    if (d >= 31536000)
        return "about " + std::to_string(d / 31536000) + " years";
    if (d >= 2592000)
        return "about " + std::to_string(d / 2592000) + " months";
    if (d >= 86400)
        return "about " + std::to_string(d / 86400) + " days";
    if (d >= 3600)
        return "about " + std::to_string(d / 3600) + " hours";
    if (d >= 60)
        return "about " + std::to_string(d / 60) + " minutes";
    return "very little time";
}

void CSecurity::printBans()
{
    say("---------------");
    say("LISTING BANS\n NAME, IP, REASON, EXPIRES");
    for (const BlacklistEntry& e : blacklist)
        sayf(" %s, \t%s, \t%s, \t%s", e.name, addressToString(e.address), e.reason, formatTimeLeft(e.expiry));
    say("---------------");
}

void CSecurity::expireBans()
{
    const s64 t = now();
    for (size_t i = 0; i < blacklist.size();) {
        if (blacklist[i].expiry != -1 && blacklist[i].expiry <= t) {
            if (!unBan(static_cast<s32>(i)))
                blacklist.erase(blacklist.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Mutes and hidden names

size_t CSecurity::gameEntries(const std::vector<TimedName>& list) const
{
    return size_t(std::count_if(list.begin(), list.end(), [](const TimedName& e) { return e.forTheGame; }));
}

bool CSecurity::gameEntryFits(const std::vector<TimedName>& list, const char* call, const std::string& name)
{
    size_t& count = &list == &ignores ? gameIgnores : gameHiddenNames;
    // A list made smaller from outside this class: counted again once.
    if (count > list.size())
        count = gameEntries(list);
    if (count < kMaxGameNames)
        return true;
    // The line goes out at once and then at most every few seconds; the
    // refusals between are only counted, so that a refusal costs little.
    const bool ignoreList = &list == &ignores;
    GameEntryRefusals& refusals = ignoreList ? ignoreRefusals : hideNameRefusals;
    const u64 nowMs = u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
    if (refusals.said && nowMs - refusals.lastMs < RateBoundedLine::kIntervalMs) {
        ++refusals.heldBack;
        return false;
    }
    // The name as the script gave it, cut to a user name's length.
    const std::string shown = name.size() > kMaxUserNameBytes ? name.substr(0, kMaxUserNameBytes) + "..." : name;
    std::string text = "The server's script may not " + std::string(call) + " " + shown +
                       ": the server's scripts keep at most " + std::to_string(kMaxGameNames) + " names on the " +
                       (ignoreList ? "ignore" : "hidden-name") + " list";
    if (refusals.heldBack)
        text += " (" + std::to_string(refusals.heldBack) + " more refused)";
    refusals = {true, nowMs, 0};
    printRefusalLine(ignoreList ? "received ignore past its bound" : "received hidename past its bound",
                     ConsoleColour::WARNING, text);
    return false;
}

void CSecurity::ignore(CPlayer* player, s32 ticks)
{
    if (player)
        ignore(player->getUsername(), ticks);
}

void CSecurity::ignore(const std::string& username, s32 ticks)
{
    // Past its bound a received script's add costs no walk of the name.
    const bool forTheGame = changeIsForTheGame("ignore");
    if (forTheGame && !gameEntryFits(ignores, "ignore", username))
        return;
    std::string name = username;
    // A server's scripts on a joined client name at most what a user name
    // can be; the player's own entries take every name the join makes.
    const size_t bound = forTheGame ? kMaxUserNameBytes : kMaxJoinedUserNameBytes;
    if (!cleanSecurityName(name, bound)) {
        refuseName(bound);
        return;
    }
    const bool server = processHostsServer();
    if (isPlayerIgnored(name) && !unIgnore(name))
        return;
    if (server)
        if (CPlayerManager* manager = getPlayerManager())
            if (CPlayer* player = manager->getPlayerByUsername(name); player && checkAccess_Feature(player, "mute_immunity")) {
                say("Cannot mute player with mute immunity");
                return;
            }
    const s64 tps = ticksPerSecond();
    const s64 seconds = s64(ticks) / tps;
    ignores.push_back({lowerAscii(name), ticks < 0 ? -1 : now() + seconds, forTheGame});
    if (forTheGame)
        ++gameIgnores;
    else
        saveIgnorelist();
    runMuteHook(name, static_cast<s32>(seconds / 60));
    const char* word = server ? "Muted" : "Ignored";
    if (ticks < 0)
        sayf("Player: %s; %s permanently", name, word);
    else
        sayf("Player: %s; %s for %i minutes", name, word, static_cast<s64>(seconds / 60));
}

bool CSecurity::unIgnore(s32 index)
{
    if (index < 0 || static_cast<size_t>(index) >= ignores.size())
        return false;
    if (!mayRemoveEntry(ignores[size_t(index)], "unignore"))
        return false;
    const std::string name = ignores[size_t(index)].name;
    const bool own = !ignores[size_t(index)].forTheGame;
    ignores.erase(ignores.begin() + index);
    if (own)
        saveIgnorelist();
    else if (gameIgnores)
        --gameIgnores;
    runNameHook(ScriptHook::Free_onUnmute, name);
    sayf("%s player %s", processHostsServer() ? "Unmuted" : "Unignored", name);
    return true;
}

bool CSecurity::unIgnore(const std::string& username)
{
    const std::string lowered = lowerAscii(username);
    for (size_t i = 0; i < ignores.size(); ++i)
        if (ignores[i].name == lowered)
            return unIgnore(static_cast<s32>(i));
    return false;
}

bool CSecurity::isPlayerIgnored(CPlayer* player) const { return player && isPlayerIgnored(player->getUsername()); }

bool CSecurity::isPlayerIgnored(const std::string& username) const
{
    const std::string lowered = lowerAscii(username);
    return std::any_of(ignores.begin(), ignores.end(), [&](const TimedName& e) { return e.name == lowered; });
}

void CSecurity::expireIgnores()
{
    const s64 t = now();
    for (size_t i = 0; i < ignores.size();) {
        if (ignores[i].expiry != -1 && ignores[i].expiry <= t) {
            unIgnore(static_cast<s32>(i));
            continue;
        }
        ++i;
    }
}

void CSecurity::printIgnores()
{
    say("---------------");
    sayf("LISTING %s\n NAME, EXPIRES", processHostsServer() ? "MUTES" : "IGNORES");
    for (const TimedName& e : ignores)
        sayf(" %s, \t%s", e.name, formatTimeLeft(e.expiry));
    say("---------------");
}

void CSecurity::hidename(CPlayer* player, s32 ticks)
{
    if (player)
        hidename(player->getUsername(), ticks);
}

void CSecurity::hidename(const std::string& username, s32 ticks)
{
    const bool forTheGame = changeIsForTheGame("hidename");
    if (forTheGame && !gameEntryFits(hiddenNames, "hidename", username))
        return;
    std::string name = username;
    // As for mutes: a server's scripts name at most what a user name can be.
    const size_t bound = forTheGame ? kMaxUserNameBytes : kMaxJoinedUserNameBytes;
    if (!cleanSecurityName(name, bound)) {
        refuseName(bound);
        return;
    }
    if (isPlayerNameHidden(name) && !showname(name))
        return;
    if (processHostsServer())
        if (CPlayerManager* manager = getPlayerManager())
            if (CPlayer* player = manager->getPlayerByUsername(name); player && checkAccess_Feature(player, "mute_immunity")) {
                say("Cannot mute player with mute immunity");
                return;
            }
    const s64 seconds = s64(ticks) / ticksPerSecond();
    hiddenNames.push_back({lowerAscii(name), ticks < 0 ? -1 : now() + seconds, forTheGame});
    if (forTheGame)
        ++gameHiddenNames;
    else
        saveHideNamelist();
    if (ticks < 0)
        sayf("Player: %s name hidden permanently", name);
    else
        sayf("Player: %s name hidden for %i minutes", name, static_cast<s64>(seconds / 60));
}

bool CSecurity::showname(s32 index)
{
    if (index < 0 || static_cast<size_t>(index) >= hiddenNames.size())
        return false;
    if (!mayRemoveEntry(hiddenNames[size_t(index)], "showname"))
        return false;
    const std::string name = hiddenNames[size_t(index)].name;
    const bool own = !hiddenNames[size_t(index)].forTheGame;
    hiddenNames.erase(hiddenNames.begin() + index);
    if (own && processHostsServer())
        saveSecurity();
    else if (!own && gameHiddenNames)
        --gameHiddenNames;
    sayf("player %s name shown", name);
    return true;
}

bool CSecurity::showname(const std::string& username)
{
    const std::string lowered = lowerAscii(username);
    for (size_t i = 0; i < hiddenNames.size(); ++i)
        if (hiddenNames[i].name == lowered)
            return showname(static_cast<s32>(i));
    return false;
}

bool CSecurity::isPlayerNameHidden(CPlayer* player) const
{
    return player && isPlayerNameHidden(player->getUsername());
}

bool CSecurity::isPlayerNameHidden(const std::string& username) const
{
    const std::string lowered = lowerAscii(username);
    return std::any_of(hiddenNames.begin(), hiddenNames.end(), [&](const TimedName& e) { return e.name == lowered; });
}

void CSecurity::expireHideNames()
{
    const s64 t = now();
    for (size_t i = 0; i < hiddenNames.size();) {
        if (hiddenNames[i].expiry != -1 && hiddenNames[i].expiry <= t) {
            showname(static_cast<s32>(i));
            continue;
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Admission

bool CSecurity::checkListKick(const std::string& username)
{
    if (whitelistActive) {
        if (whitelistNames.empty())
            return true;
        for (const std::string& name : whitelistNames)
            if (sameName(name, username))
                return true;
        sayf("Whitelist kick: %s", stripControlCharacters(username));
        return false;
    }
    const s64 t = now();
    for (const BlacklistEntry& entry : blacklist)
        if (!entry.name.empty() && sameName(entry.name, username) && (entry.expiry == -1 || entry.expiry >= t)) {
            sayf("Blacklist kick: %s", stripControlCharacters(username));
            return false;
        }
    return true;
}

bool CSecurity::isPlayerBanned(CPlayer* player)
{
    if (!player)
        return true;
    if (player->kicked)
        return true;
    if (!checkListKick(player->getUsername()))
        return false;
    const u32 address = peerAddress(player);
    if (address == 0 || whitelistActive)
        return true;
    for (const BlacklistEntry& entry : blacklist)
        if (entry.address == address) {
            sayf("Blacklist kick: %s - IP matches %s", entry.name, addressToString(address));
            return false;
        }
    return true;
}

bool CSecurity::isPlayerBanned(const std::string& username) { return checkListKick(username); }

void CSecurity::listCheckAllPlayers()
{
    if (!processHostsServer())
        return;
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return;
    const std::vector<CPlayer*> players = manager->players;
    for (CPlayer* player : players) {
        if (!player || player->kicked || isPlayerBanned(player))
            continue;
        // The accepted kick tells the player it is banned.
        manager->KickPlayer(player, 1000, 7);
    }
}

// ---------------------------------------------------------------------------
// Ban flags

namespace {
// Every account's flags are stored and looked up under one key (ASCII
// letters lowered), so that flags stored for "Name" refuse "name" too.
std::string banFlagsKey(const std::string& username)
{
    std::string key = username;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}
} // namespace

bool CSecurity::checkBanFlags(const std::string& username, const std::string& banFlagsPiped,
                              const std::string& strictFlagsPiped)
{
    PlayerBanFlags record;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(banFlagsMutex);
        auto it = banFlags.find(banFlagsKey(username));
        if (it != banFlags.end() && it->second) {
            record = *it->second;
            found = true;
        }
    }
    if (!found) {
        // Asked without the lock held: the answer may come at once.
        requestBanFlags(username, nullptr, nullptr);
        return true;
    }
    const std::set<std::string> lenient = splitBanFlags(banFlagsPiped);
    for (const std::string& flag : record.current)
        if (lenient.count(flag))
            return false;
    const std::set<std::string> strict = splitBanFlags(strictFlagsPiped);
    for (const std::string& flag : record.all)
        if (strict.count(flag))
            return false;
    return true;
}

void CSecurity::requestBanFlags(const std::string& username, void (*callback)(void*), void* context)
{
    const std::string name = username.substr(0, username.find('\0'));
    if (session.fetchBanFlags)
        session.fetchBanFlags(name, callback, context);
}

void CSecurity::onBanFlags(const std::string& username, int status, const std::set<std::string>& current,
                           const std::set<std::string>& all, void (*callback)(void*), void* context)
{
    auto record = std::make_unique<PlayerBanFlags>();
    if (status == 200) {
        record->current = current;
        record->all = all;
    }
    {
        std::lock_guard<std::mutex> lock(banFlagsMutex);
        banFlags[banFlagsKey(username)] = std::move(record);
    }
    if (callback && context)
        callback(context);
}

void CSecurity::forgetBanFlags(const std::string& username)
{
    std::lock_guard<std::mutex> lock(banFlagsMutex);
    banFlags.erase(banFlagsKey(username));
}

bool CSecurity::hasBanFlags(const std::string& username) const
{
    std::lock_guard<std::mutex> lock(banFlagsMutex);
    auto it = banFlags.find(banFlagsKey(username));
    return it != banFlags.end() && it->second;
}
