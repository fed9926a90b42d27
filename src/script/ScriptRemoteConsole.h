#pragma once
// What the scripts' remote console output (tcpr() and the lines native code
// sends there) needs of the TCP remote console: where a line goes and the
// settings that shape it. The network session is one of these and registers
// itself for its lifetime.
#include <string>

class CScriptRemoteConsole
{
public:
    CScriptRemoteConsole();
    virtual ~CScriptRemoteConsole();
    CScriptRemoteConsole(const CScriptRemoteConsole&) = delete;
    CScriptRemoteConsole& operator=(const CScriptRemoteConsole&) = delete;

    // Appends the text to the remote console's output queue when it listens;
    // else drops it.
    virtual void queueTcprLine(const std::string& text) = 0;

    // sv_tcpr_everything: every line the console prints goes to the remote
    // console too (the console forwards it).
    bool sv_tcpr_everything = true;
    // sv_print_tcpr_specific: the tcpr() lines of scripts are printed on the
    // console as well.
    bool sv_print_tcpr_specific = false;
    // Remote-console lines of scripts get the local time in front.
    bool tcprTimestamps = false;
};

// The session's remote console output while the session exists, else null.
CScriptRemoteConsole* getScriptRemoteConsole();
