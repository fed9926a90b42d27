#pragma once
#include <set>
#include <string>

class CBitStream;

// The processed text of one script file, as the builder left it, with the
// keys of the files it includes and the words defined when it was processed.
struct CScriptSource
{
    std::string name;
    std::string text;
    std::set<std::string> includes;
    std::set<std::string> definedWords;
    // The record came from the server (the join or a script code packet):
    // a client builds the file of this key from it, never from its own disk.
    bool received = false;

    // Appends the source record (name hash, long-string text, include-key
    // hashes, defined-word hashes) to the stream. A source with more include
    // keys or defined words than a count byte holds is refused with a console
    // line and nothing is written; false then.
    bool WriteToBitStream(CBitStream& stream) const;
};
