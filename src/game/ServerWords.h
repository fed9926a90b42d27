#pragma once
// The server words of the command line (port, slots, password, join, ...),
// read by the game module after the game properties have their values.
#include <string>

#include "app/CoreTypes.h"

// Where the words' values go.
struct ServerWordTargets
{
    s32* port = nullptr;
    s32* maxPlayers = nullptr;
    s32* reservedSlots = nullptr;
    s32* spectatorSlots = nullptr;
    std::string* password = nullptr;
    std::string* joinAddress = nullptr;
    std::string* joinExtra = nullptr;
    // The netlog words: record what the client receives to a file, or play
    // a recorded file back once the client's connection is up.
    std::string* recordNetlog = nullptr;
    std::string* playNetlog = nullptr;
    // A recording of device events a client plays once it is in a game.
    std::string* playInput = nullptr;
    // Set by the join word.
    bool* steamMode = nullptr;
    bool* useSteam = nullptr;
    // Length of the client URL scheme that a join link starts with.
    size_t urlSchemeLength = 0;
};

// Walks every word from the first to the last; each key (with or without a
// leading "-") consumes the word after it. Prints what it sets on standard output.
void applyServerWords(int argc, char** argv, const ServerWordTargets& targets);

// Splits a join link into its address and the text after its last "/".
void splitJoinLink(const std::string& link, size_t urlSchemeLength, std::string& address, std::string& extra);
