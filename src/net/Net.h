#pragma once
// The network session.
//
// NOTE: a stand-in until the network session is built: only what the console
// needs to forward its lines to the TCP remote console.
#include <string>

class CNet
{
public:
    CNet();
    virtual ~CNet();

    // True while this process hosts a server.
    bool isServer() const { return serverHost; }
    // Whether a TCP remote console server exists.
    bool hasTcpr() const { return tcprServer; }
    // Appends the text to the TCP remote console's output queue.
    virtual void queueTcprLine(const std::string& text) {}

    bool serverHost = false;
    bool tcprServer = false;
    bool sv_tcpr = false;
    bool sv_tcpr_everything = true;
};

// The network session while it exists, else null.
CNet* getNet();
