// The security manager: construction and settings, the security levels, the
// levels of players, the access checks and the level sync. The lists and
// their files are in SecurityLists.cpp.
#include "security/Security.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "app/GameSettings.h"
#include "app/ProcessRole.h"
#include "app/TextUtils.h"
#include "console/CommandLineTokenizer.h"
#include "console/Console.h"
#include "console/GameProperty.h"
#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "security/Seclev.h"

namespace {
// The manager that getSecurity returns: the constructor sets it and the destructor resets it.
CSecurity* g_security = nullptr;

// Without a console the text is dropped, so callers need not check for one.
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
} // namespace

void registerSecurityProperties()
{
    // The properties are given pointers into this static object, which outlives any one manager.
    SecuritySettings& s = securitySettings();
    addGameProperty<CGamePropertyBool>(
        "security_whitelist_active", &s.whitelistActive, false,
        "security_whitelist_active [0/1]. Ex. security_whitelist_active 1",
        "Set to 1 to allow only the names in the whitelist or 0 to disallow the names in the blacklist");
    struct Text
    {
        const char* name;
        std::string* variable;
        const char* def;
        const char* usage;
        const char* help;
    };
    const Text texts[] = {
        {"security_whitelist", &s.whitelist, "Security/whitelist.cfg",
         "security_whitelist [filename]. Ex. security_whitelist Security/whitelist.cfg",
         "The file with the whitelist config"},
        {"security_blacklist", &s.blacklist, "Security/blacklist.cfg",
         "security_blacklist [filename]. Ex. security_blacklist Security/blacklist.cfg",
         "The file with the blacklist config"},
        {"security_ignorelist", &s.ignorelist, "Security/ignorelist.cfg",
         "security_ignorelist [filename]. Ex. security_ignorelist Security/ignorelist.cfg",
         "The file with the ignorelist config"},
        {"security_hidenamelist", &s.hidenamelist, "Security/hidenamelist.cfg",
         "security_hidenamelist [filename]. Ex. security_hidenamelist Security/hidenamelist.cfg",
         "The file with the hidenamelist config"},
        {"security_seclevs", &s.seclevs, "Security/seclevs.cfg",
         "security_seclevs [filename]. Ex. security_seclevs Security/seclevs.cfg", "The file with the seclev config"},
        {"security_banflags", &s.banflags, "griefer abuser impersonation",
         "security_banflags [flags] Ex. security_banflags griefer abuser",
         "Ban flags to observe but be lenient about - once expired these users will be allowed back in."},
        {"security_strictflags", &s.strictflags, "hacker", "security_strictflags [flags] Ex. security_strictflags hacker",
         "Ban flags to observe absolutely, anyone with a history of these will be banned permanently."},
    };
    for (const Text& t : texts)
        addStringGameProperty(t.name, t.variable, t.def, t.usage, t.help);
}

namespace {

// Turns "griefer abuser" into "griefer|abuser", the form splitBanFlags cuts apart. Two spaces in a
// row become two bars.
std::string piped(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '|');
    return text;
}

// Roles 1 and 4 share one text. Every other number except 2 gives the empty text, with which a
// level can still be matched through the rcon and premium flags.
const char* roleTextOf(s16 role)
{
    if (role == 1 || role == 4)
        return "orvstaff";
    if (role == 2)
        return "guard";
    return "";
}

// Names in the levels' users apply to a player only when its name is known to
// be its own: a bot or local player, or a peer whose token was verified.
bool namesApplyTo(const CPlayer* player) { return player->bot || player->local || player->tokenVerified; }
} // namespace

CSecurity* getSecurity() { return g_security; }

SecuritySettings& securitySettings()
{
    // Created on first use and shared by the whole process, so values survive the manager that
    // registered them.
    static SecuritySettings settings;
    return settings;
}

// Cuts at each bar, so "hacker|griefer" gives two flags and repeats merge. A bar at the end adds
// nothing, but a leading or doubled bar adds an empty flag.
std::set<std::string> splitBanFlags(std::string text)
{
    std::set<std::string> set;
    for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|')) {
        set.insert(text.substr(0, bar));
        text.erase(0, bar + 1);
    }
    if (!text.empty())
        set.insert(text);
    return set;
}

// At 30 ticks per second, 5 minutes give 5 * 60 * 30 = 9000 ticks. Negative minutes give -1, and a
// rate below 1 counts as 1.
s32 minutesToTicks(s64 minutes, s64 ticksPerSecond)
{
    if (minutes < 0)
        return -1;
    if (ticksPerSecond < 1)
        ticksPerSecond = 1;
    // Both factors are bounded before the product, so it cannot overflow.
    const s64 limit = INT32_MAX / (60 * ticksPerSecond) + 1;
    // At 30 ticks per second the limit is 2147483647 / 1800 + 1 = 1193047. One minute less still
    // fits, as 2147482800 ticks; from the limit on, the result stays at the 32-bit maximum.
    if (minutes >= limit)
        return INT32_MAX;
    return static_cast<s32>(minutes * 60 * ticksPerSecond);
}

CSecurity::CSecurity(std::function<std::string(const std::string&)> resolve) : resolvePath(std::move(resolve))
{
    g_security = this;
    // Must come before reloadSecurity, which copies its file names and switches out of the
    // registered settings.
    registerSecurityProperties();
    if (processHostsServer()) {
        reloadSecurity();
    } else {
        // A process that does not host starts with a single level without rights, which stands
        // until readSeclevs replaces it with the server's list.
        emptySeclevs();
        loadIgnorelist();
        loadHideNamelist();
    }
}

CSecurity::~CSecurity()
{
    playerSeclevs.clear();
    seclevs.clear();
    // Cleared only when it still points here: if a newer manager has registered itself, destroying
    // this one must not unregister it.
    if (g_security == this)
        g_security = nullptr;
}

// Without a resolver the configured name is used as the path unchanged.
std::string CSecurity::pathOf(const std::string& name) const { return resolvePath ? resolvePath(name) : name; }

// Copies the settings into the manager's own fields first, so a changed property has no effect on
// the file names or the whitelist switch until the next reload. Only one of whitelist and
// blacklist is loaded, depending on that switch, and only on a hosting process.
void CSecurity::reloadSecurity()
{
    SecuritySettings& s = securitySettings();
    whitelistActive = s.whitelistActive;
    whitelistFile = s.whitelist;
    blacklistFile = s.blacklist;
    ignorelistFile = s.ignorelist;
    hidenamelistFile = s.hidenamelist;
    seclevsFile = s.seclevs;
    if (whitelistActive) {
        say("Whitelist active.");
        if (processHostsServer() && !whitelistFile.empty())
            loadWhitelist();
    } else {
        say("Whitelist inactive.");
        if (processHostsServer() && !blacklistFile.empty())
            loadBlacklist();
        expireBans();
    }
    loadIgnorelist();
    loadHideNamelist();
    loadSeclevs();
    s.banFlagsPiped = piped(s.banflags);
    s.strictFlagsPiped = piped(s.strictflags);
}

// The player map points at levels held by the list, so the two are emptied together; a list
// replaced alone would leave the map with stale pointers. Each player's level is decided again at
// its next lookup.
void CSecurity::clearSeclevs()
{
    playerSeclevs.clear();
    seclevs.clear();
}

void CSecurity::loadSeclevs()
{
    // Becomes true only when the configuration was read and levels_active is set. An empty
    // levels_files list still counts, leaving no levels at all, and getPlayerSeclev then returns
    // null.
    bool fromFiles = false;
    if (!seclevsFile.empty()) {
        ConfigFile config(pathOf(seclevsFile), "=", "#", "EndConfigFile");
        sayf("Loading security levels from Base/%s", seclevsFile);
        if (!config.failed) {
            clearSeclevs();
            config.readOrAddBool(levelsActive, "levels_active", false);
            if (levelsActive) {
                std::vector<std::string> files;
                config.readArray_string(files, "levels_files");
                // The count field of the level packet is 8 bits wide.
                if (files.size() > 255) {
                    say("Only the first 255 security level files are loaded");
                    files.resize(255);
                }
                // The position in levels_files becomes both the id and the priority: the first
                // file gets id 0 and is tried first by decideSeclev.
                for (size_t i = 0; i < files.size(); ++i)
                    seclevs.push_back(KeptPtr<CSeclev>(new CSeclev(static_cast<s32>(i), pathOf(files[i]))));
                fromFiles = true;
            }
        }
    }
    // Also taken when the configuration was read but levels_active is off. Ids 0 to 3 get kinds 4
    // to 1, so Rcon comes first and Normal, the last, becomes the fallback of decideSeclev.
    if (!fromFiles) {
        say("Loading default security levels");
        clearSeclevs();
        for (u32 i = 0; i < 4; ++i)
            seclevs.push_back(KeptPtr<CSeclev>(new CSeclev(static_cast<s32>(i), 4 - i)));
    }
    // Real levels are in place again, so a later emptySeclevs has to do its work.
    seclevsEmptied = false;
    // The listing needs the session's callback to be set and to answer false; without a callback
    // nothing is printed.
    if (session.seclevOutputDisabled && !session.seclevOutputDisabled()) {
        say("");
        for (const auto& level : seclevs)
            level->print();
    }
    // The player map was cleared above, so this pass decides the remote players' levels anew
    // through its "deny_join" check.
    sendSeclevs();
}

// Leaves one level without name or rights rather than an empty list, so decideSeclev still has a
// last level to return. The flag makes repeated calls do nothing until levels are loaded or
// received.
void CSecurity::emptySeclevs()
{
    if (seclevsEmptied)
        return;
    clearSeclevs();
    seclevs.push_back(KeptPtr<CSeclev>(new CSeclev(0)));
    seclevsEmptied = true;
}

void CSecurity::printSeclevs()
{
    say("");
    for (const auto& level : seclevs)
        level->print();
}

void CSecurity::printPlayerSeclevs()
{
    say("Player-Seclev mappings:");
    // Control characters are stripped because the name goes straight to the console.
    for (const auto& [username, level] : playerSeclevs)
        sayf("%s = %s", stripControlCharacters(username), level ? level->name : std::string());
    say("");
}

CSeclev* CSecurity::getSeclev(s32 id) const
{
    // Ids normally equal positions, so the lookup is direct; the scan below serves a list where
    // they differ. A negative or unknown id gives null.
    if (id >= 0 && static_cast<size_t>(id) < seclevs.size() && seclevs[size_t(id)]->id == id)
        return seclevs[size_t(id)].get();
    for (const auto& level : seclevs)
        if (level->id == id)
            return level.get();
    return nullptr;
}

// The comparison is exact, case included, and the first level of that name wins.
CSeclev* CSecurity::getSeclev(const std::string& name) const
{
    for (const auto& level : seclevs)
        if (level->name == name)
            return level.get();
    return nullptr;
}

void CSecurity::saveSeclevs()
{
    // With levels_active off there are no level files behind the list, so changes to the levels
    // last only until the next load.
    if (!processHostsServer() || !levelsActive)
        return;
    for (const auto& level : seclevs)
        level->saveSeclev();
}

// ---------------------------------------------------------------------------
// Levels of players

CSeclev* CSecurity::decideSeclev(const std::string& username, bool staff, bool guard, bool rcon, bool premium,
                                 bool namesApply) const
{
    if (seclevs.empty())
        return nullptr;
    // The first level that matches wins, so list order outranks the kind of match: a role match at
    // index 1 beats a name match at index 2. The empty role text is tried only for rcon or premium
    // players.
    for (const auto& level : seclevs) {
        if ((namesApply && level->hasUser(username)) || (staff && level->matchesRole("orvstaff", rcon, premium)) ||
            (guard && level->matchesRole("guard", rcon, premium)) ||
            ((rcon || premium) && level->matchesRole("", rcon, premium)))
            return level.get();
    }
    // Nobody is left without a level while the list has one: the last level takes those who match
    // nothing.
    return seclevs.back().get();
}

// Decides the level afresh from the player's present flags and stores it under the name, replacing
// an entry set by setPlayerSeclev. Call it after the flags or the levels' users change, since
// getPlayerSeclev prefers the stored entry.
CSeclev* CSecurity::updatePlayerSeclev(CPlayer* player)
{
    if (!player)
        return nullptr;
    const std::string& username = player->getUsername();
    CSeclev* level = decideSeclev(username, player->staffFlag, player->guardFlag, player->rconFlag,
                                  player->premiumFlag, namesApplyTo(player));
    // The level is returned but not stored: an entry under the empty name would be shared by all
    // unnamed players.
    if (username.empty()) {
        say("Empty username passed to setPlayerSeclev");
        return level;
    }
    if (level)
        playerSeclevs[username] = level;
    else
        playerSeclevs.erase(username);
    return level;
}

// Returns the stored level if there is one, and otherwise decides and stores it. A changed flag
// therefore shows only after updatePlayerSeclev or after the map has been cleared.
CSeclev* CSecurity::getPlayerSeclev(CPlayer* player)
{
    if (!player)
        return nullptr;
    auto it = playerSeclevs.find(player->getUsername());
    if (it != playerSeclevs.end() && it->second)
        return it->second;
    return updatePlayerSeclev(player);
}

// Changes the map only, not the users of any level, so the choice is lost at the next
// updatePlayerSeclev or clearSeclevs. A null level removes the entry, and the next lookup decides
// again.
void CSecurity::setPlayerSeclev(CPlayer* player, CSeclev* seclev)
{
    if (!player) {
        say("NULL player pointer passed to setPlayerSeclev");
        return;
    }
    if (player->getUsername().empty()) {
        say("Empty username passed to setPlayerSeclev");
        return;
    }
    if (seclev)
        playerSeclevs[player->getUsername()] = seclev;
    else
        playerSeclevs.erase(player->getUsername());
}

CSeclev* CSecurity::setPlayerSeclevByName(const std::string& username, const std::string& roleText, bool isRcon,
                                          bool isPremium, bool tokenVerified)
{
    // Follows the order and last-level fallback of decideSeclev, but for a name without a player
    // object and with a single role text. The name counts only when its token was verified.
    CSeclev* choice = nullptr;
    if (!seclevs.empty()) {
        for (const auto& level : seclevs)
            if ((tokenVerified && level->hasUser(username)) || level->matchesRole(roleText, isRcon, isPremium)) {
                choice = level.get();
                break;
            }
        if (!choice)
            choice = seclevs.back().get();
    }
    if (username.empty()) {
        say("Empty username passed to setPlayerSeclev");
        return choice;
    }
    if (choice)
        playerSeclevs[username] = choice;
    else
        playerSeclevs.erase(username);
    return choice;
}

bool CSecurity::checkAccess_CommandLine(CPlayer* player, const std::string& text, bool isLine)
{
    CSeclev* level = getPlayerSeclev(player);
    if (!level)
        return false;
    // Comes before the form checks, so a holder of "ALL" passes even with text that is not a
    // command line.
    if (level->commands.count("ALL"))
        return true;
    if (!isLine)
        return level->hasCommand(text);
    // From here the text is a typed line and must begin with a slash or backslash. In "/kick name"
    // only the command word is checked, not its arguments.
    if (text.empty() || (text[0] != '/' && text[0] != '\\'))
        return false;
    core::stringw wide;
    // Taking unsigned bytes keeps values above 127 from turning negative when they are widened.
    for (unsigned char c : text.substr(1))
        wide += static_cast<wchar_t>(c);
    core::stringw command;
    core::array<core::stringw> args;
    CCommandLineTokenizer tokenizer(wide);
    if (!tokenizer.tokenize(command, args))
        return false;
    return level->hasCommand(toUtf8(command));
}

bool CSecurity::checkAccess_Feature(CPlayer* player, const std::string& feature)
{
    // Bots and unnamed players hold no feature, whatever their level lists. For "deny_join" a
    // false answer means that the player is not refused.
    if (!player || player->bot || player->getUsername().empty())
        return false;
    CSeclev* level = getPlayerSeclev(player);
    return level && level->hasFeature(feature);
}

bool CSecurity::checkAccess_FeatureByName(const std::string& username, s16 role, bool isRcon, bool isPremium,
                                          bool tokenVerified, const std::string& feature)
{
    // A stored level wins and the role and flags passed in are then ignored. Otherwise they decide
    // a level, which is stored as a side effect and found by later calls.
    CSeclev* level = nullptr;
    auto it = playerSeclevs.find(username);
    if (it != playerSeclevs.end() && it->second)
        level = it->second;
    else
        level = setPlayerSeclevByName(username, roleTextOf(role), isRcon, isPremium, tokenVerified);
    return level && level->hasFeature(feature);
}

bool CSecurity::checkAccess_Assign(CPlayer* assigner, CPlayer* assignee, CSeclev* seclev)
{
    if (!seclev)
        return false;
    CSeclev* own = getPlayerSeclev(assigner);
    CSeclev* present = getPlayerSeclev(assignee);
    if (!own || !present)
        return false;
    // Both levels must be assignable: the right to hand out the new level alone does not allow
    // moving a player out of a level the assigner has no right over.
    return own->canAssign(seclev->name) && own->canAssign(present->name);
}

bool CSecurity::assignSeclev(CPlayer* assigner, CPlayer* assignee, CSeclev* seclev)
{
    if (checkAccess_Assign(assigner, assignee, seclev))
        return assignSeclev(assignee, seclev);
    sayf("You lack sufficient permissions to assign seclev %s to player %s", seclev ? seclev->name : std::string(),
         assignee ? stripControlCharacters(assignee->getUsername()) : std::string());
    return false;
}

bool CSecurity::assignSeclev(CPlayer* player, CSeclev* seclev)
{
    if (!player || !seclev || !getPlayerSeclev(player))
        return false;
    const std::string& username = player->getUsername();
    // The name is taken out of every level first; an old entry in an earlier level would otherwise
    // win over the new one in decideSeclev.
    for (const auto& level : seclevs)
        level->removeUser(username);
    seclev->addUser(username);
    // Must follow addUser, because the decision reads the levels' users.
    CSeclev* decided = updatePlayerSeclev(player);
    const std::string shown = stripControlCharacters(username);
    // An earlier level can still claim the player by role: staff assigned to id 3 stay at id 1 if
    // that level matches "orvstaff". The user entry is kept, saved and sent all the same, and the
    // call returns true.
    if (decided && decided->id == seclev->id)
        sayf("Successfully assigned seclev %s to player %s", seclev->name, shown);
    else
        sayf("Unable to assign seclev %s to player %s as they were matched by role to seclev: %s", seclev->name,
             shown, decided ? decided->name : std::string());
    saveSeclevs();
    sendSeclevs();
    return true;
}

// ---------------------------------------------------------------------------
// Level sync

void CSecurity::disconnect(CPlayer* player, s32 reason, const std::string& text)
{
    if (session.disconnectPlayer) {
        session.disconnectPlayer(player, reason, text);
        return;
    }
    // No session to tell the peer: the player manager's kick takes it out.
    if (CPlayerManager* manager = getPlayerManager())
        manager->KickPlayer(player, 1000, reason, text);
}

// Sends the levels to each player and, on the way, applies them: remote players whose level now
// has "deny_join", or whose ban flags do not pass, are disconnected instead. A pure client does
// nothing.
void CSecurity::sendSeclevs()
{
    if (processIsClient() && !processHostsServer())
        return;
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return;
    // A copy, because disconnecting can take a player out of the manager's list while the loop
    // runs.
    const std::vector<CPlayer*> players = manager->players;
    SecuritySettings& s = securitySettings();
    for (CPlayer* player : players) {
        if (!player || player->bot)
            continue;
        // The local player is never disconnected here; it skips both checks.
        if (player->local) {
            if (session.sendSeclev)
                session.sendSeclev(player);
        } else if (checkAccess_Feature(player, "deny_join")) {
            disconnect(player, 7, "Denied join");
        } else if (checkBanFlags(player->getUsername(), s.banFlagsPiped, s.strictFlagsPiped)) {
            if (session.sendSeclev)
                session.sendSeclev(player);
        } else {
            disconnect(player, 7, "Global ban");
        }
    }
}

// Only sends, without the "deny_join" and ban checks of the version for all players.
void CSecurity::sendSeclevs(CPlayer* player)
{
    if (!player || (processIsClient() && !processHostsServer()) || player->bot)
        return;
    if (session.sendSeclev)
        session.sendSeclev(player);
}

bool CSecurity::writeSeclevs(CBitStream& stream) const
{
    // The same capped count is written and bounds the loop, so the reader finds exactly as many
    // levels as announced. Levels past the first 255 are not sent.
    const size_t count = std::min<size_t>(seclevs.size(), 255);
    stream.write_u8(static_cast<u8>(count));
    for (size_t i = 0; i < count; ++i)
        seclevs[i]->write(stream);
    return true;
}

bool CSecurity::readSeclevs(CBitStream& stream)
{
    const bool hosting = processHostsServer();
    u8 count = 0;
    if (!stream.saferead_u8(count))
        return false;
    // Read whole before anything is replaced: a list cut short changes nothing.
    std::vector<KeptPtr<CSeclev>> received;
    for (u32 i = 0; i < count; ++i) {
        // Ids are given by position, which keeps the sender's priority order and the direct lookup
        // in getSeclev.
        KeptPtr<CSeclev> level(new CSeclev(static_cast<s32>(i)));
        if (!level->read(stream))
            return false;
        received.push_back(std::move(level));
    }
    // A hosting process reads the list through but keeps its own levels, since they are the source
    // of what is sent.
    if (!hosting) {
        clearSeclevs();
        seclevs = std::move(received);
    }
    seclevsEmptied = false;
    return true;
}

void CSecurity::tick(u64 tickNumber, u64 ticksPerSecond)
{
    // Three minutes in ticks: 180 * 30 = 5400 at 30 per second, which is also the rate assumed for
    // 0.
    const u64 period = 180 * (ticksPerSecond ? ticksPerSecond : 30);
    const u64 phase = tickNumber % period;
    // Staggered against the other lists: at 30 ticks per second bans expire at ticks 30, 5430 and
    // so on, ignores and hidden names at 0, 5400 and so on. The period is at least 180, so phase
    // 30 is always reached.
    if (phase == 30 && processHostsServer())
        expireBans();
    if (phase == 0) {
        expireIgnores();
        expireHideNames();
    }
}
