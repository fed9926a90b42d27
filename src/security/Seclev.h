#pragma once
// CSeclev: one security level, a named bundle of rights. Which users hold it
// by name, which account roles give it, which console commands and features
// it allows and which levels its holders may hand out. The security manager
// keeps them in priority order (index 0 first).
//
// A level file ("name = ...", then "users", "roles", "commands", "features"
// and "assign", each a ";"-separated list) is read here and written back by
// saveSeclev; the network form of one level is write/read.
#include <set>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "script/ScriptHandleCount.h"

class CBitStream;

class CSeclev
{
public:
    // An empty level: no name, no rights.
    explicit CSeclev(s32 id);
    // A built-in level: kind 4 Rcon, 3 staff, 2 Guard, 1 Normal; any other
    // kind gives an empty level.
    CSeclev(s32 id, u32 kind);
    // A level read from a level file (opened at `path`); a file that cannot
    // be read leaves the level empty.
    CSeclev(s32 id, const std::string& path);
    virtual ~CSeclev() = default;

    bool hasUser(const std::string& name) const;
    bool matchesRole(const std::string& roleText, bool isRcon, bool isPremium) const;
    bool hasCommand(const std::string& command) const;
    bool hasFeature(const std::string& feature) const;
    bool canAssign(const std::string& levelName) const;

    // The network form; a set travels with at most 255 names (the first ones).
    bool write(CBitStream& stream) const;
    // False, with the level unchanged, when the stream ends inside the form.
    bool read(CBitStream& stream);

    // The seven listing lines on the console.
    void print() const;
    // Writes the level file (hosting server only), whole or not at all.
    void saveSeclev() const;
    // The level file's text as saveSeclev writes it.
    std::string fileText() const;

    std::string getName() const { return name; }
    s32 getSeclevID() const { return id; }
    // Names the level file cannot keep (see isStorableUserName) and names
    // longer than the join makes one (kMaxJoinedUserNameBytes) are refused.
    void addUser(const std::string& username);
    void removeUser(const std::string& username);

    // Levels are reloaded as new objects: one a script keeps reads as it was.
    ScriptHandleCount scriptHandles;
    std::string name;
    std::set<std::string> users;
    std::set<std::string> roles;
    std::set<std::string> commands;
    std::set<std::string> features;
    std::set<std::string> assign;
    // The elements of each list of the level file that the reader did not
    // take, as the file held them: saveSeclev writes them back after the
    // list's own (users, roles, commands, features, assign, in that order).
    std::vector<std::string> keptElements[5];
    s32 id = 0;
    std::string file;
};

// Letters A to Z turned to a to z; other bytes unchanged.
std::string lowerAscii(std::string text);
// " a; b;" for the elements a and b: the list text of the files and listings.
std::string seclevListText(const std::set<std::string>& set);
// True when a security file keeps the name as one list field: not empty, no
// control character, no ";" (it separates the fields), "#" (a comment), "="
// (a new key) or the file's end marker, no blanks at either end.
bool isStorableName(const std::string& name);

// A user name as the security files write it: the bytes their syntax reads
// ("\", ";", "#", "=", and the "E" that opens "EndConfigFile") as "\" and
// two hex digits ("\3B" for ";"); fromSecurityFileName reads those five
// back and leaves any other text as it is. A user name may hold any of
// them: the join keeps them in the names it makes.
std::string toSecurityFileName(const std::string& name);
std::string fromSecurityFileName(const std::string& text);
// A user name the security files keep (written with toSecurityFileName):
// not empty, no control character, no blanks at either end.
bool isStorableUserName(const std::string& name);
