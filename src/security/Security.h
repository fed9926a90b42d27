#pragma once
// CSecurity: the security manager. It holds the security levels in priority
// order with the cache of each user's level, the white list, the black list
// (bans by name and address), the ignore list (mutes on a server), the
// hidden-name list and the account service's ban flags; it reads and writes
// the security files below "Security/" and answers the access questions of
// the rest of the program. One instance; scripts reach it through
// getSecurity().
//
// Every list file is written whole or not at all (a temporary file renamed
// over the old one). Names and reasons the files cannot keep as one field
// are refused (names) or cleaned (reasons) when they are added, so that a
// file the server wrote reads back the same.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "script/ScriptHandleCount.h"
#include "security/PlayerBanFlags.h"

class CBitStream;
class CPlayer;
class CSeclev;

// One ban: a user name (empty: by address only), an address (0: by name
// only), the expiry in seconds since the epoch (-1: never) and the reason.
struct BlacklistEntry
{
    std::string name;
    u32 address = 0;
    s64 expiry = -1;
    std::string reason;
};

// A list file's entries that its reader leaves out, each as the text the
// file holds for it (its fields joined as the writer joins them, an "=" as
// "\3D" so that the entry's own line starts no key), and an
// incomplete last entry (fewer fields than an entry has), which a save
// writes last so that every later entry keeps its fields.
struct KeptListEntries
{
    std::vector<std::string> entries;
    std::string tail;
    void clear()
    {
        entries.clear();
        tail.clear();
    }
};

// A muted or hidden user name (lower case) and its expiry (-1: never).
struct TimedName
{
    std::string name;
    s64 expiry = -1;
    // Added by the scripts a server sent: kept for the session, never in
    // the player's list file.
    bool forTheGame = false;
};


// What the security manager needs of the network session and the account
// service. The session installs them when it lands; until then they are
// empty: no level packet is sent, a turned-away player is only kicked, and
// no ban flags are asked for.
struct SecuritySessionHooks
{
    // Sends the player's peer the security-level packet.
    std::function<void(CPlayer*)> sendSeclev;
    // Disconnects the player's peer with a reason code and text.
    std::function<void(CPlayer*, s32 reason, const std::string& text)> disconnectPlayer;
    // Asks the account service for a user's ban flags; the answer comes back
    // through CSecurity::onBanFlags with the callback and context, on any thread.
    std::function<void(const std::string& username, void (*callback)(void*), void* context)> fetchBanFlags;
    // The session's disable_seclevoutput: no listing of the levels after a
    // load while it is set (empty: set).
    std::function<bool()> seclevOutputDisabled;
};

class CSecurity
{
public:
    // Registers the security_ properties, then loads: everything on a
    // hosting server, else an empty level and the ignore and hidden-name
    // lists. Files are opened at resolvePath(name) (identity when empty).
    explicit CSecurity(std::function<std::string(const std::string&)> resolvePath = {});
    virtual ~CSecurity();
    CSecurity(const CSecurity&) = delete;
    CSecurity& operator=(const CSecurity&) = delete;

    // Files and levels.
    void reloadSecurity();
    void loadSeclevs();
    void emptySeclevs();
    void printSeclevs();
    void printPlayerSeclevs();
    s32 getSeclevsSize() const { return static_cast<s32>(seclevs.size()); }
    CSeclev* getSeclev(s32 id) const;
    CSeclev* getSeclev(const std::string& name) const;
    void loadWhitelist();
    void loadBlacklist();
    void loadIgnorelist();
    void loadHideNamelist();
    void saveSecurity();
    void saveWhitelist();
    void saveBlacklist();
    void saveIgnorelist();
    void saveHideNamelist();
    void saveSeclevs();
    // The list files' texts as the writers write them.
    std::string whitelistText() const;
    std::string blacklistText() const;
    std::string ignorelistText() const;
    std::string hideNamelistText() const;

    // Bans. Durations are tick counts (negative: permanent).
    void banPlayer(CPlayer* player, s32 ticks, s32 reason, const std::string& text);
    void banUsername(const std::string& username, s32 ticks, s32 reason, const std::string& text);
    void banHost(u32 address, s32 ticks, s32 reason, const std::string& text);
    void addBan(CPlayer* player, std::string username, u32 address, s32 ticks, s32 reason, const std::string& text);
    // A ban that the player's own conduct brought on (its client's warning,
    // its ping), with no operator choosing the player: the list keeps the
    // name only when it is trusted (nameIsTrusted) and otherwise the address
    // only, when it lies beyond this machine and its network. With neither,
    // the player is kicked and nothing is stored, so that a client cannot
    // ban a name it merely claimed.
    void banPlayerForConduct(CPlayer* player, s32 ticks, s32 reason, const std::string& text);
    // A bot, the host's own player, or a player whose token the account
    // service confirmed: its name is not merely what its client claimed.
    static bool nameIsTrusted(const CPlayer* player);
    bool unBan(s32 index);
    bool unBan(const std::string& username);
    // Every ban of the name, each with its line and hook; the count removed.
    s32 unBanAll(const std::string& username);
    bool unBanHost(const std::string& dotted);
    // The first ban of the address, whatever its expiry.
    bool findBanByIP(u32 address, BlacklistEntry* out) const;
    std::string formatTimeLeft(s64 expiry) const;
    void printBans();
    bool bansExist() const { return !blacklist.empty(); }
    bool getWhitelistActive() const { return whitelistActive; }
    void expireBans();

    // Mutes (the ignore list) and hidden names. Durations are tick counts.
    void ignore(CPlayer* player, s32 ticks);
    void ignore(const std::string& username, s32 ticks);
    bool unIgnore(s32 index);
    bool unIgnore(const std::string& username);
    bool isPlayerIgnored(CPlayer* player) const;
    bool isPlayerIgnored(const std::string& username) const;
    void expireIgnores();
    bool ignoresExist() const { return !ignores.empty(); }
    void printIgnores();
    void hidename(CPlayer* player, s32 ticks);
    void hidename(const std::string& username, s32 ticks);
    bool showname(s32 index);
    bool showname(const std::string& username);
    bool isPlayerNameHidden(CPlayer* player) const;
    bool isPlayerNameHidden(const std::string& username) const;
    void expireHideNames();
    bool hideNamesExist() const { return !hiddenNames.empty(); }

    // Admission. True means the player (or name) passes and may stay.
    bool checkListKick(const std::string& username);
    bool isPlayerBanned(CPlayer* player);
    bool isPlayerBanned(const std::string& username);
    void listCheckAllPlayers();
    bool checkBanFlags(const std::string& username, const std::string& banFlagsPiped,
                       const std::string& strictFlagsPiped);
    void requestBanFlags(const std::string& username, void (*callback)(void*), void* context);
    // The account service's answer (any thread): stores the record (empty
    // sets unless the status is 200), then calls the callback.
    void onBanFlags(const std::string& username, int status, const std::set<std::string>& current,
                    const std::set<std::string>& all, void (*callback)(void*), void* context);
    void forgetBanFlags(const std::string& username);
    bool hasBanFlags(const std::string& username) const;

    // Levels of players and access checks.
    CSeclev* getPlayerSeclev(CPlayer* player);
    CSeclev* updatePlayerSeclev(CPlayer* player);
    void setPlayerSeclev(CPlayer* player, CSeclev* seclev);
    // The level for a user before a player exists. Names in the levels'
    // users apply only when the user's token was verified.
    CSeclev* setPlayerSeclevByName(const std::string& username, const std::string& roleText, bool isRcon,
                                   bool isPremium, bool tokenVerified);
    bool checkAccess_CommandLine(CPlayer* player, const std::string& text, bool isLine);
    bool checkAccess_Feature(CPlayer* player, const std::string& feature);
    bool checkAccess_FeatureByName(const std::string& username, s16 role, bool isRcon, bool isPremium,
                                   bool tokenVerified, const std::string& feature);
    bool checkAccess_Assign(CPlayer* assigner, CPlayer* assignee, CSeclev* seclev);
    bool assignSeclev(CPlayer* assigner, CPlayer* assignee, CSeclev* seclev);
    bool assignSeclev(CPlayer* player, CSeclev* seclev);

    // Level sync.
    void sendSeclevs();
    void sendSeclevs(CPlayer* player);
    bool writeSeclevs(CBitStream& stream) const;
    // False when the stream ends inside the list; a hosting server only
    // consumes the bytes and keeps its own levels.
    bool readSeclevs(CBitStream& stream);

    // The periodic sweeps, once a tick: bans every 180 seconds at offset 30,
    // mutes and hidden names every 180 seconds at offset 0.
    void tick(u64 tickNumber, u64 ticksPerSecond);

    SecuritySessionHooks session;

    std::vector<KeptPtr<CSeclev>> seclevs;
    std::map<std::string, CSeclev*> playerSeclevs;
    bool whitelistActive = false;
    std::string whitelistFile;
    std::string blacklistFile;
    std::string ignorelistFile;
    std::string hidenamelistFile;
    std::string seclevsFile;
    bool levelsActive = false;
    bool seclevsEmptied = false;
    std::vector<std::string> whitelistNames;
    std::vector<BlacklistEntry> blacklist;
    std::vector<TimedName> ignores;
    std::vector<TimedName> hiddenNames;
    // The entries of each list file that its reader does not take (a name
    // no player can have, an incomplete last entry), as the file holds them:
    // every save writes them back after the list's own.
    KeptListEntries keptWhitelist;
    KeptListEntries keptBlacklist;
    KeptListEntries keptIgnores;
    KeptListEntries keptHiddenNames;

    // The most entries a server's scripts keep on each of the ignore and
    // hidden-name lists: a game mutes its players, and a script adding new
    // names without end would slow every add and check of the list.
    static constexpr size_t kMaxGameNames = 1000;
    // The entries of a list that the game added (forTheGame).
    size_t gameEntries(const std::vector<TimedName>& list) const;

private:
    // The ban core; without storeName the entry never holds the name.
    void addBanOf(CPlayer* player, std::string username, u32 address, s32 ticks, s32 reason, const std::string& text,
                  bool storeName);
    std::string pathOf(const std::string& name) const;
    void writeListFile(const std::string& name, const std::string& text);
    // A list file that could not be read: a missing one is written blank
    // (and the list emptied), one that is there but unreadable is left alone.
    void listFileUnread(const std::string& name, const char* label, const std::string& blankText);
    void clearSeclevs();
    CSeclev* decideSeclev(const std::string& username, bool staff, bool guard, bool rcon, bool premium,
                          bool namesApply) const;
    void loadTimedList(std::string& fileName, const char* defaultName, const char* key, const char* label,
                       const char* emptyLine, const char* activeLine, const char* blankFirstLine,
                       std::vector<TimedName>& list, KeptListEntries& kept);
    void disconnect(CPlayer* player, s32 reason, const std::string& text);
    // Whether a received script's add of a new entry to the list fits its
    // bound (the refusal line when not), without walking the list.
    bool gameEntryFits(const std::vector<TimedName>& list, const char* call, const std::string& name);
    // The count of the game's entries of each list, kept by every change
    // this class makes (checked against the list's size, which a change
    // from outside may have made smaller).
    size_t gameIgnores = 0;
    size_t gameHiddenNames = 0;
    // The refusal line of each list's bound: when it last went out and how
    // many refusals came since.
    struct GameEntryRefusals
    {
        bool said = false;
        u64 lastMs = 0;
        u64 heldBack = 0;
    };
    GameEntryRefusals ignoreRefusals;
    GameEntryRefusals hideNameRefusals;

    std::function<std::string(const std::string&)> resolvePath;
    mutable std::mutex banFlagsMutex;
    std::map<std::string, std::unique_ptr<PlayerBanFlags>> banFlags;
};

// The security manager while it exists, else null.
CSecurity* getSecurity();

// The process-wide settings (security_ properties) and their "|" forms.
struct SecuritySettings
{
    bool whitelistActive = false;
    std::string whitelist;
    std::string blacklist;
    std::string ignorelist;
    std::string hidenamelist;
    std::string seclevs;
    std::string banflags;
    std::string strictflags;
    std::string banFlagsPiped;
    std::string strictFlagsPiped;
};
SecuritySettings& securitySettings();
// Registers the eight security_ game properties (the manager's constructor
// does; a name already taken keeps its property).
void registerSecurityProperties();

// Cuts a "|"-separated text into a set: every piece, an empty one too, and
// the text after the last "|" when it is not empty.
std::set<std::string> splitBanFlags(std::string text);
// Seconds since the epoch of an "h:m:s:d:M:y" local time text; "-1" gives
// -1; a text without six parts gives -1 too (never expires) only when it is
// exactly "-1", else the local time of what parts it has (missing ones 0).
s64 parseExpiryText(const std::string& text);
// The "h:m:s:d:M:y" local time text of an expiry, "-1" for never.
std::string expiryText(s64 expiry);
// A user name as the security files keep it (written with
// toSecurityFileName): false when it cannot be kept (see isStorableUserName),
// is no valid UTF-8 or is longer than maxBytes (by default the longest name
// the join makes, kMaxJoinedUserNameBytes).
bool cleanSecurityName(std::string& name, size_t maxBytes);
bool cleanSecurityName(std::string& name);
// A reason as the black list keeps it: valid UTF-8 without control
// characters, ";", "#" or "=", and without blanks at either end.
std::string cleanSecurityReason(const std::string& reason);
// The addresses a ban of an online player keeps by name only: exactly
// 127.0.0.1, and 10.x.x.x and 192.168.x.x (the rest of 127/8 and 172.16/12
// are kept as addresses).
bool isLocalOrLan(u32 address);
// Ticks of a number of minutes at a tick rate, in 64 bits: negative minutes
// give -1 (permanent); the rest is clamped to the largest tick count, so a
// huge number of minutes is a long ban, never a permanent one.
s32 minutesToTicks(s64 minutes, s64 ticksPerSecond);
