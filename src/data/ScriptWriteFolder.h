#pragma once
// Where scripts may write files while this process is a client of another
// process's server. Such a client runs that server's scripts, which are
// hostile input to it: while its code runs (app/ScriptOrigin.h), every file
// it writes (an image's Save, a config file's saveFile) goes into a folder of
// that server's own, "../Cache/Servers/<address>-<port>/", under a plain
// name (no folder, no control character, not empty, not starting with "."),
// and the folder holds at most kScriptWriteFolderBytes in at most
// kScriptWriteFolderFiles files. A refused write is one rate-bounded line.
// The process's own scripts (a server's, a client's menus, the game a
// client hosts) keep their own rules and never come here.
#include <cstddef>
#include <string>

inline constexpr std::size_t kScriptWriteFolderBytes = std::size_t(32) << 20;
inline constexpr std::size_t kScriptWriteFolderFiles = 128;
inline constexpr std::size_t kScriptWriteNameMax = 96;

// From now on a server's scripts write into the folder of the server at the
// address (set as the client connects, kept until the next connect)
// ("127.0.0.1:50301"; anything but letters, digits, "." and "-" becomes
// "-").
void confineScriptWrites(const std::string& serverAddress);
// No server's folder: a server's code then writes nothing (tests).
void releaseScriptWrites();
// Whether the code running now is a server's, whose writes are confined.
bool scriptWritesConfined();
// The folder with its trailing slash ("" while not confined).
const std::string& scriptWriteFolder();
// The folder's name for a server address.
std::string scriptWriteFolderFor(const std::string& serverAddress);

// Whether a name a script gave may name a file in the folder.
bool isPlainScriptFileName(const std::string& name);
// The path in the folder for a name the script gave, or "" (with the line
// "<what> refused: ...") when the name is not plain.
std::string scriptWritePath(const std::string& name, const char* what);
// Where a file read that received code asks for (app/ScriptOrigin.h) goes:
// it reads the game's data (Base/ and the mods, through the file index) and
// its own server's folder, nothing else of Cache/.
enum class ScriptReadPlace
{
    Index,   // look the name up in the file index, as for the process's own code
    File,    // read `path`, a file in the server's own folder
    Refused, // read nothing (the line is printed)
};
struct ScriptRead
{
    ScriptReadPlace place;
    std::string path;
};
// For the process's own code: Index with the name as given (the caller keeps
// its own rules). For received code: a name in the server's own folder
// ("../Cache/Servers/<address>-<port>/<plain name>") is that File; a plain
// name is the file of that name in the folder when there is one (as a save
// of the name writes it), the index otherwise; any other name that reaches
// into Cache/ (or leaves Base/ but for ../Mods/) is Refused with the line
// "<what> refused: ...".
ScriptRead scriptReadPath(const std::string& name, const char* what);

// Whether `bytes` may be written as the file at `path` (a path
// scriptWritePath gave): the folder's files, the one replaced left out, and
// these bytes fit the budgets. The folder is made on the way. False with the
// line otherwise.
bool admitScriptWrite(const std::string& path, std::size_t bytes, const char* what);
