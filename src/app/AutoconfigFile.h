#pragma once
// Reading the autoconfig file at start-up without ever blocking on it or
// mistaking an unreadable file for a missing one.
#include <string>

enum class AutoconfigRead
{
    Read,    // text holds the whole file
    Missing, // nothing at all has the name: the file may be generated
    Failed,  // something has the name but cannot be read: reason says why
};

// Reads the whole file at path (a symbolic link is followed). Only a name that
// nothing has is Missing; an empty name, a dangling link, anything other than
// a regular file (a FIFO, a directory, a device), a file its owner may not read
// (checked on the mode bits as well, since a privileged process could read it
// anyway) and every open or read error are Failed. Never blocks on a FIFO.
AutoconfigRead readAutoconfigText(const std::string& path, std::string& text, std::string& reason);
