#pragma once
// The network session.
//
// NOTE: a stand-in until the network session is built: what the console
// needs to forward its lines to the TCP remote console, and the TCP remote
// console itself, which hosting creates and the network update polls.
#include <string>

#include "app/CoreTypes.h"
#include "net/ReplicationSettings.h"
#include "net/SessionSettings.h"
#include "script/ScriptRemoteConsole.h"

class TCPRServer;

class CNet : public CReplicationSettings, public CSessionSettings, public CScriptRemoteConsole
{
public:
    CNet();
    virtual ~CNet();

    // Starts hosting a server: from here on this process hands out net ids
    // and codes deltas; false when one is hosted already. With sv_tcpr set
    // it (re)creates the TCP remote console on sv_port with sv_rconpassword.
    // NOTE: a stand-in until the session is built: it marks the server host
    // as open and opens no game socket.
    bool CreateServer();

    // The remote console's share of the server's network update, once a
    // tick: polls it while it listens (and tells the rules when the number
    // of authenticated clients went up or down), else retries it once a
    // minute of ticks.
    void server_UpdateTcpr(u64 tick, u64 ticksPerSecond);

    // True while this process hosts a server.
    bool isServer() const;
    // Whether a TCP remote console server exists.
    bool hasTcpr() const { return tcprServer != nullptr; }
    // Appends the text to the TCP remote console's output queue when the
    // remote console exists, sv_tcpr is on and it listens; else drops it.
    void queueTcprLine(const std::string& text) override;

    // Services the server host once without waiting (stand-in: nothing to service).
    virtual void serviceServerHost() {}

    // What the session does when a peer has gone (disconnected or dropped):
    // property synchronisation forgets what it sent there. The session's
    // disconnect handling calls this once per peer; its transport handle may
    // be reused for the next peer. (Stand-in: no session, no peers yet.)
    void peerDisconnected(const void* peer);

    // The TCP remote console (owned), null while off.
    TCPRServer* tcprServer = nullptr;
    // Authenticated remote console clients seen by the previous update.
    u32 tcprClientsSeen = 0;
    // Given by the game at start-up: runs the rules hook for remote console
    // clients that logged in (true) or left (false).
    void (*tcprClientsChanged)(bool more) = nullptr;
    bool sv_tcpr = false;

    // Variables of the server and network game properties (registerNetworkProperties);
    // those the world applies are its session settings', those the scripts'
    // remote console output reads its script remote console's.
    s32 sv_maxplayers = 4;
    s32 sv_spectatorslots = 4;
    bool sv_enable_joinful = true;
    s32 sv_reservedslots = 0;
    bool sv_register = true;
    bool sv_sendminimap = true;
    s32 sv_port = 50301;
    s32 cl_port = 50328;
    std::string sv_password;
    std::string sv_rconpassword;
    bool disable_seclevoutput = true;
    bool sv_allow_globals_mods = true;
    bool sv_compression = true;
    std::string cl_name;
    std::string cl_clantag;
    u32 cl_classnum = 0;
    s32 cl_team = 1;
    u32 cl_sex = 0;
    u32 cl_head = 255;
    u32 cl_hat = 0;
    u32 cl_skin = 0;
    u32 cl_armour = 0;
    std::string cl_joinaddress;
    std::string cl_password;
    s32 sv_maxhack_warnings = 25;
    s32 sv_alloweditor = 1;
    std::string sv_name;
    std::string sv_info;
    bool sv_verify_mods = true;
    s32 sv_max_localplayers = 1;
    s32 sv_bots = 0;
    bool cl_ask_to_download = true;
    std::string sv_contact_info;
    // Server settings sent to joining clients, both set when the properties
    // are registered.
    bool serverSettingFlag1 = false;
    bool serverSettingFlag2 = false;
};

// The network session while it exists, else null.
CNet* getNet();
