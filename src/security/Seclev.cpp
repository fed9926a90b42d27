/*
 * Holds a security level: who belongs to it, and which commands, features and other levels it
 * grants. A level is built in, read from a file or received through a bit stream, and is written
 * back through fileText and saveSeclev. Lookups fold the asked name to lower case, so the sets
 * have to hold lower-case text, with "ALL" among the commands as the one exception. User names are
 * escaped in the file, and entries that cannot be taken are kept aside so that saving does not
 * drop them.
 */
#include "security/Seclev.h"

#include <initializer_list>

#include "app/ProcessRole.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "data/FileReplace.h"
#include "rules/PlayerNames.h"

namespace {
// The features given to the built-in level of kind 4. hasFeature knows no "ALL" as hasCommand
// does, so a new feature has to be added here for that level to have it, in lower case.
const char* const kAllFeatures[] = {"admin_color", "always_change_team", "ban_immunity", "debug_mode", "editor",
                                    "freeze_immunity", "ignore_immunity", "join_full", "kick_immunity", "map_vote",
                                    "mark_any_team", "mark_player", "mute_immunity", "name_mouseover",
                                    "name_mouseover_spectator", "pingkick_immunity", "silent_rcon", "skip_votewait",
                                    "spectator", "view_collapses", "view_console", "view_rcon", "vote_cancel"};

// Inserts the names as they are, without folding, so the tables below must already be in lower
// case.
void fill(std::set<std::string>& set, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        set.insert(name);
}

// The fields of a ";"-separated list, trimmed; the list ends at the first
// empty field.
std::vector<std::string> listFields(const ConfigFile& file, const std::string& key)
{
    std::vector<std::string> fields;
    file.readArray_string(fields, key);
    return fields;
}

// The count travels as one byte, so at most 255 elements are sent: of 300, the first 255 in the
// set's sorted order. The count must match the strings that follow, or the reader would take the
// next list from the wrong place.
bool writeSet(CBitStream& stream, const std::set<std::string>& set)
{
    const size_t count = set.size() > 255 ? 255 : set.size();
    stream.write_u8(static_cast<u8>(count));
    size_t written = 0;
    for (const std::string& element : set) {
        if (written++ == count)
            break;
        stream.write_string(element);
    }
    return true;
}

// Adds to the set without clearing it. On a short stream it returns false with part of the
// elements inserted, so callers should pass a copy.
bool readSet(CBitStream& stream, std::set<std::string>& set)
{
    u8 count = 0;
    if (!stream.saferead_u8(count))
        return false;
    for (u8 i = 0; i < count; ++i) {
        std::string element;
        if (!stream.saferead_string(element))
            return false;
        set.insert(std::move(element));
    }
    return true;
}
} // namespace

// Changes only the bytes A to Z, independent of the locale, so the bytes of UTF-8 letters beyond
// ASCII stay intact.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Each element gets a blank before it and a semicolon after it: ban and kick give " ban; kick;".
// That is why callers put no blank after their "=".
std::string seclevListText(const std::set<std::string>& set)
{
    std::string text;
    for (const std::string& element : set) {
        text += ' ';
        text += element;
        text += ';';
    }
    return text;
}

// Says whether a text survives as one plain field of the file: the separator, comment and key
// characters and the end marker would cut it, and blanks at its ends would be trimmed away.
bool isStorableName(const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
        return false;
    // Unsigned, because with a signed char the bytes of UTF-8 letters would be negative and count
    // as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == ';' || c == '#' || c == '=')
            return false;
    return name.find("EndConfigFile") == std::string::npos;
}

namespace {
// The bytes of a user name that a security file holds as a backslash and two
// hex digits, with their digits.
constexpr std::pair<char, const char*> kEscaped[] = {{'\\', "5C"}, {';', "3B"}, {'#', "23"}, {'=', "3D"}, {'E', "45"}};
// Has to stay the same text as the end marker given to ConfigFile when a level is read.
constexpr std::string_view kEndMarker = "EndConfigFile";
} // namespace

// "a;b" becomes "a\3Bb". An E is escaped only where it starts the end marker, so ordinary names
// stay readable. The backslash is escaped too, so a name that really contains "\3B" is written as
// "\5C3B" and comes back unchanged.
std::string toSecurityFileName(const std::string& name)
{
    std::string text;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool escaped = c == '\\' || c == ';' || c == '#' || c == '=' ||
                             (c == 'E' && std::string_view(name).substr(i, kEndMarker.size()) == kEndMarker);
        if (!escaped) {
            text += c;
            continue;
        }
        for (const auto& [byte, digits] : kEscaped)
            if (byte == c) {
                text += '\\';
                text += digits;
            }
    }
    return text;
}

// The reverse of toSecurityFileName. Only the five known codes with upper-case digits are decoded;
// any other backslash is kept as it stands, so names written without escapes still read the same.
std::string fromSecurityFileName(const std::string& text)
{
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        bool taken = false;
        if (text[i] == '\\' && i + 2 < text.size())
            for (const auto& [byte, digits] : kEscaped)
                if (text.compare(i + 1, 2, digits) == 0) {
                    name += byte;
                    i += 2;
                    taken = true;
                    break;
                }
        if (!taken)
            name += text[i];
    }
    return name;
}

// Wider than isStorableName: separators and the end marker are allowed because toSecurityFileName
// escapes them.
bool isStorableUserName(const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

CSeclev::CSeclev(s32 id_) : id(id_) {}

// Builds one of the built-in levels. No file path is set, so saveSeclev does nothing for it, and
// an unknown kind gives a level with an ID and no rights.
CSeclev::CSeclev(s32 id_, u32 kind) : id(id_)
{
    switch (kind) {
    case 4:
        name = "Rcon";
        roles.insert("rcon");
        // Stays in capitals, as hasCommand looks for exactly this text.
        commands.insert("ALL");
        for (const char* feature : kAllFeatures)
            features.insert(feature);
        break;
    case 3:
        name = "Orv Staff";
        roles.insert("orvstaff");
        fill(commands, {"ban",      "banhost",    "banid",     "freezeid",   "help",       "kick",
                        "kickhid",  "kickhost",   "kickid",    "list",       "listbans",   "login",
                        "msg",      "mute",       "muteid",    "nextmap",    "players",    "restartmap",
                        "swapid",   "unban",      "unbanhost", "unfreezeid", "unmute",     "unmuteid",
                        "hidename", "hidenameid", "showname",  "shownameid", "printseclevs"});
        fill(features, {"always_change_team", "ban_immunity", "debug_mode", "join_full", "freeze_immunity",
                        "kick_immunity", "map_vote", "mark_any_team", "mark_player", "mute_immunity",
                        "name_mouseover", "name_mouseover_spectator", "pingkick_immunity", "skip_votewait",
                        "spectator", "view_collapses", "view_rcon", "vote_cancel"});
        break;
    case 2:
        name = "Guard";
        roles.insert("guard");
        fill(commands, {"ban",    "banhost",   "banid",      "freezeid", "help",     "kick",
                        "kickhid", "kickhost", "kickid",     "list",     "listbans", "login",
                        "players", "swapid",   "unban",      "unbanhost", "unfreezeid", "unmute",
                        "unmuteid", "hidename", "hidenameid", "showname", "shownameid", "printseclevs"});
        fill(features, {"always_change_team", "freeze_immunity", "join_full", "map_vote", "mark_any_team",
                        "mark_player", "mute_immunity", "name_mouseover", "name_mouseover_spectator",
                        "pingkick_immunity", "skip_votewait", "spectator", "view_collapses", "vote_cancel"});
        break;
    // Has no roles, so matchesRole never picks this level.
    case 1:
        name = "Normal";
        fill(commands, {"help", "list", "login"});
        fill(features, {"map_vote", "mark_player", "spectator", "name_mouseover_spectator"});
        break;
    default:
        break;
    }
}

CSeclev::CSeclev(s32 id_, const std::string& path) : id(id_), file(path)
{
    ConfigFile config(path, "=", "#", "EndConfigFile");
    // A file that failed to load leaves a level with its ID and path but no name, members or
    // rights.
    if (config.failed)
        return;
    config.readOrAddString(name, "name", "Unnamed Seclev");
    // The position in this table is also the index into keptElements, and fileText uses the same
    // order; a change here has to be made there as well.
    const std::pair<const char*, std::set<std::string>*> lists[] = {
        {"users", &users}, {"roles", &roles}, {"commands", &commands}, {"features", &features}, {"assign", &assign}};
    // A user no player can have (longer than the join makes a name, with
    // control characters, one spread over lines) and another element the
    // file could not keep as one field (one spread over lines, or holding
    // "=") are no part of the level; the file keeps them as they are, so that
    // what saveSeclev writes reads back as the same level and loses nothing.
    CConsole* console = getConsole();
    for (size_t list = 0; list < std::size(lists); ++list) {
        const auto& [key, set] = lists[list];
        const std::vector<std::string> elements = listFields(config, key);
        for (size_t i = 0; i < elements.size(); ++i) {
            const std::string& element = elements[i];
            if (set == &users) {
                // Decoded before the checks, so that the limits on characters and length apply to
                // the real name and not to its longer escaped form.
                const std::string user = fromSecurityFileName(element);
                if (isStorableUserName(user) && user.size() <= kMaxJoinedUserNameBytes) {
                    users.insert(lowerAscii(user));
                    continue;
                }
            } else if (isStorableName(element)) {
                // Only "ALL" in capitals among the commands keeps its case; "all" stays an
                // ordinary element and grants nothing more.
                set->insert(set == &commands && element == "ALL" ? element : lowerAscii(element));
                continue;
            }
            keptElements[list].push_back(element);
            if (console)
                console->printfDefault("Security level %s: %s entry %i (\"%s\") is not taken: %s; it stays in the "
                                       "file as it is",
                                       cleanPlayerText(path), key, static_cast<s32>(i),
                                       cleanPlayerText(cutUtf8(element, 64)),
                                       set == &users ? "no player has such a name" : "the file cannot hold it");
        }
    }
}

bool CSeclev::hasUser(const std::string& username) const { return users.count(lowerAscii(username)) != 0; }

// A role counts only when the level lists it and the player holds it. Rcon and premium arrive as
// flags, the other two as the role text, which is compared exactly.
bool CSeclev::matchesRole(const std::string& roleText, bool isRcon, bool isPremium) const
{
    if (isRcon && roles.count("rcon"))
        return true;
    if (roleText == "orvstaff" && roles.count("orvstaff"))
        return true;
    if (roleText == "guard" && roles.count("guard"))
        return true;
    return isPremium && roles.count("premium") != 0;
}

bool CSeclev::hasCommand(const std::string& command) const
{
    return commands.count("ALL") != 0 || commands.count(lowerAscii(command)) != 0;
}

bool CSeclev::hasFeature(const std::string& feature) const { return features.count(lowerAscii(feature)) != 0; }

bool CSeclev::canAssign(const std::string& levelName) const { return assign.count(lowerAscii(levelName)) != 0; }

// The order of the sets is the format that read expects. The ID, the file path and the kept
// elements are not sent.
bool CSeclev::write(CBitStream& stream) const
{
    stream.write_string(name);
    for (const std::set<std::string>* set : {&users, &roles, &commands, &features, &assign})
        writeSet(stream, *set);
    return true;
}

bool CSeclev::read(CBitStream& stream)
{
    std::string newName;
    // Works on copies that start with the present sets, so received elements join those already
    // there, and a stream that ends early leaves the level untouched.
    std::set<std::string> sets[5] = {users, roles, commands, features, assign};
    if (!stream.saferead_string(newName))
        return false;
    for (std::set<std::string>& set : sets)
        if (!readSet(stream, set))
            return false;
    name = std::move(newName);
    users = std::move(sets[0]);
    roles = std::move(sets[1]);
    commands = std::move(sets[2]);
    features = std::move(sets[3]);
    assign = std::move(sets[4]);
    return true;
}

void CSeclev::print() const
{
    CConsole* console = getConsole();
    if (!console)
        return;
    console->printfDefault("name = %s", name);
    console->printfDefault("ID = %i", id);
    console->printfDefault("users =%s", seclevListText(users));
    console->printfDefault("roles =%s", seclevListText(roles));
    console->printfDefault("commands =%s", seclevListText(commands));
    console->printfDefault("features =%s", seclevListText(features));
    console->printfDefault("assign =%s\n", seclevListText(assign));
}

std::string CSeclev::fileText() const
{
    const std::set<std::string>* sets[] = {&users, &roles, &commands, &features, &assign};
    const char* const keys[] = {"users", "roles", "commands", "features", "assign"};
    std::string text = "name = " + name;
    for (size_t list = 0; list < std::size(sets); ++list) {
        // Users are the only list that needs escaping, as the other lists hold only what
        // isStorableName accepted: the user "a;b" gives "users = a\3Bb;".
        if (sets[list] == &users) {
            text += "\nusers =";
            for (const std::string& user : users)
                text += " " + toSecurityFileName(user) + ";";
        } else {
            text += std::string("\n") + keys[list] + " =" + seclevListText(*sets[list]);
        }
        // The list is one line and the lines after it: an element spread over
        // lines goes last, so that every element holding "=" (which only the
        // first line can) stays on the key's line.
        for (const bool spread : {false, true})
            for (const std::string& element : keptElements[list])
                if ((element.find('\n') != std::string::npos) == spread)
                    text += " " + element + ";";
    }
    return text;
}

void CSeclev::saveSeclev() const
{
    // Only a process that hosts the server writes level files, and only for levels that came from
    // one.
    if (!processHostsServer() || file.empty())
        return;
    const std::string text = fileText();
    std::string why;
    // Mode 0600 lets only the file's owner read and write it. A failure is reported as a warning,
    // and the level in memory keeps its changes.
    if (!replaceFileWithoutLinks(file, text.data(), text.size(), why, 0600))
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Could not save security level file %s: %s", file, why);
}

void CSeclev::addUser(const std::string& username)
{
    // The same limits as when a file is read, so that a user added here is taken again after
    // saving. Adding changes memory only; saveSeclev has to follow for the file to change.
    if (!isStorableUserName(username) || username.size() > kMaxJoinedUserNameBytes) {
        if (CConsole* console = getConsole())
            console->printDefault("A user name with blanks at its ends or control characters, or longer than " +
                                  std::to_string(kMaxJoinedUserNameBytes) + " bytes, cannot be kept in a security level");
        return;
    }
    users.insert(lowerAscii(username));
}

// A name that is not in the set changes nothing, and neither this nor addUser touches the kept
// elements.
void CSeclev::removeUser(const std::string& username) { users.erase(lowerAscii(username)); }
