#include "game/ReceivedTimeShareWiring.h"

#include <enet/enet.h>

#include <string>

#include "app/ScriptOrigin.h"
#include "net/session/Net.h"
#include "script/ScriptCallBound.h"

namespace {
// While the server's scripts take their share, the client's ticks come late
// and the connection's round trips read long, which stretches the time the
// connection takes to find a server gone (to half a minute): meanwhile it
// is found gone after this many milliseconds without an answer.
constexpr enet_uint32 kOverShareTimeoutMs = 10000;
_ENetPeer* g_shortenedPeer = nullptr;
} // namespace

void tickReceivedTimeShare()
{
    CNet* net = getNet();
    const bool joined = receivedScriptsLoaded() && !receivedScriptsStopped() && receivedCallShared(true) && net &&
                        !net->serverHost && net->clientHost && net->serverPeer;
    const int over = joined ? receivedTimeShare().secondsOverRunning(scriptClockNs()) : 0;
    _ENetPeer* const peer = joined ? net->serverPeer : nullptr;
    if (peer != g_shortenedPeer || over == 0) {
        // The default time-outs back (a peer changed or the share was kept).
        if (g_shortenedPeer && g_shortenedPeer == (net ? net->serverPeer : nullptr))
            enet_peer_timeout(g_shortenedPeer, 0, 0, 0);
        g_shortenedPeer = nullptr;
    }
    if (!joined || over == 0)
        return;
    if (!g_shortenedPeer) {
        enet_peer_timeout(peer, 0, 0, kOverShareTimeoutMs);
        g_shortenedPeer = peer;
    }
    const int leaveAfter = kSecondsOverShareToLeave * kBuildLeaveSlowdown;
    if (over < leaveAfter)
        return;
    scriptorigin::stopReceivedScripts();
    net->client_RefuseServer("Client: the server's scripts took more than a third of every second for " +
                             std::to_string(leaveAfter) +
                             " s; the server's scripts are stopped and the client leaves the server");
    g_shortenedPeer = nullptr;
}
