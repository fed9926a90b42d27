#pragma once
// The network session: the ENet hosts of the server and client sides, the
// peers and their join records or players, the packet frame and dispatch,
// the per-tick network update, disconnects with reasons, the TCP remote
// console it owns and the network settings.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CoreTypes.h"
#include "console/RateBoundedLine.h"
#include "net/ReplicationSettings.h"
#include "net/SessionSettings.h"
#include "script/ScriptRemoteConsole.h"

class TCPRServer;
class CFileTransfer;
class CBitStream;
class CPlayer;
struct _ENetHost;
struct _ENetPeer;
struct PeerLink;
struct RequestBudget;
struct SecurityData;
// The spectators' team.
constexpr s32 kSpectatorTeamNumber = 200;

class CNet;

// The web service's answer to a client's request for a join token.
struct JoinTokenAnswer
{
    std::string token;
    s32 httpCode = 0;
    std::string statusMessage;
    s32 statusSubCode = 0;
};

// A packet handler: reads the body from the stream (positioned after the
// type byte) and answers false for a body that cannot be read or comes out
// of order.
using PacketHandler = bool (*)(CNet& net, _ENetPeer* peer, CBitStream& stream);

class CNet : public CReplicationSettings, public CSessionSettings, public CScriptRemoteConsole
{
public:
    CNet();
    virtual ~CNet();

    // Opens the server host on sv_port: from here on this process hands out
    // net ids and codes deltas; false when one is hosted already or the port
    // cannot be had (then the game shuts down). With sv_tcpr set it
    // (re)creates the TCP remote console on sv_port with sv_rconpassword.
    bool CreateServer();
    // Drops every peer and closes the server host.
    void DisconnectServer();
    // Leaves the server the client is connected to and closes the client host.
    void DisconnectClient();
    // The client is to leave its server at the next safe point of the network
    // update (between two of its events, or at its start), not now: asked by
    // a server's script (its call goes on meanwhile) and by the snapshot
    // reader that gives up on its server. The leave ends the game of a client
    // that ends with its game.
    void client_LeaveSoon();
    bool clientLeaveAsked = false;
    // Carries out a leave asked for; true when it did.
    bool client_LeaveIfAsked();
    // A connect that went nowhere (a name that does not resolve, no token,
    // no peer): a client left without a server ends its game (one that still
    // plays on a server plays on).
    void client_ConnectWentNowhere();
    // Connects to "host:port" (no port: sv_port's default 50301).
    void Connect(const std::string& address);
    void Connect(const std::string& host, u16 port);
    // address: IPv4 in network byte order. asSpectator: the connection asks,
    // once its player is in, for the spectators' team (the server browser's
    // joins pass joinAsSpectator; every other join joins as a player).
    void client_Connect(u32 address, u16 port, bool asSpectator = false);
    // Keeps the token of the web service's answer; false (after the error
    // lines) when there is none or it is no plain token of at most
    // kMaxJoinTokenBytes: no connection is then made.
    bool client_TakeJoinToken(const JoinTokenAnswer& answer);
    static constexpr size_t kMaxJoinTokenBytes = 512;
    // Loopback and private addresses (10., 127, 192.168) skip the account check.
    static bool isLocalAddress(u32 address);
    static std::string AddressToString(u32 address);
    // Parses dotted text or resolves a host name; false when neither works.
    static bool StringToAddress(const std::string& text, u32& address);

    // The one way a packet leaves: compressed while netCompression is on,
    // reliable on channel 0; nothing while a recording plays back. False when
    // the packet could not be handed to the connection (over what a peer
    // takes: one line per packet type a minute says so).
    bool SendToPeer(CBitStream& stream, _ENetPeer* peer);
    // The same, never compressed (the server's first join packet).
    bool SendToPeerPlain(const CBitStream& stream, _ENetPeer* peer);
    // Dispatches one received packet by its type byte; false when rejected.
    bool HandlePacket(bool isServer, _ENetPeer* peer, const u8* bytes, size_t size);
    // The handler of a packet type on one side (the join installs its own).
    static void setPacketHandler(u8 type, bool serverSide, PacketHandler handler);
    // What the join does when a file has gone out to a peer (it hands the
    // file transfer the next files of the joins under way); null: nothing.
    static void setJoinFileSentHook(void (*hook)(CNet& net, _ENetPeer* peer));

    // One network tick: the server update, then the client host's events, at
    // most SessionLimits::kMaxEventsPerUpdate of them (the rest wait for the
    // next update).
    void client_Update();
    // Events the last client update handled.
    u32 clientEventsLastUpdate = 0;
    // The server host's events, at most SessionLimits::kMaxEventsPerUpdate of
    // them (the rest wait for the next update), then the deadlines and sends.
    void server_Update();
    // Events the last server update handled.
    u32 serverEventsLastUpdate = 0;
    // A new peer: its join record, key and packet 1 (refused when its connect id is in use).
    void server_ConnectStep(_ENetPeer* peer);
    // Services the server host once without waiting (long loads call it).
    void server_KeepConnectionsAlive();

    // Tells the peer why (packet 2, reason 7 carries the text), logs it, and
    // drops it once the packet is out. A player goes through the kick, which
    // tells it when it is accepted: an immune player is told nothing.
    void server_DisconnectPlayer(_ENetPeer* peer, u8 reason, const std::string& text);
    // The telling alone: the line and packet 2 to the peer.
    void server_TellDisconnect(_ENetPeer* peer, u8 reason, const std::string& text);
    void server_DisconnectAll(u8 reason);
    static const char* getDisconnectReasonText(u8 reason);
    // The client's handling of packet 2.
    bool client_DisconnectNotify(CBitStream& stream);
    // The client's game is over (kicked, refused, its server lost or
    // refused): a client that ends with its game (NetNotices::gameEnded)
    // leaves its server and stops, once; any other keeps its session.
    void client_EndGame(bool failed = true);
    // What the server sent for the join cannot be taken: the line says why,
    // the client leaves the server (which so stops sending) and its game ends.
    void client_RefuseServer(const std::string& why);
    // The update's part of the end: once the world has dropped what the
    // server brought, the client stops.
    void client_FinishEndedGame();
    bool clientGameEnded = false;
    bool clientGameEndFailed = false;
    bool clientGameEndReported = false;
    // Sends to every admitted player (never to a peer still joining).
    void server_SendToAll(const CBitStream& packet);
    // A map starts loading: keeps its name and tells every admitted player
    // (packet 26); they wait for the map that follows.
    void server_SendMapLoading(const std::string& mapName);
    // The peers of the admitted players, in join order.
    std::vector<_ENetPeer*> admittedPeers() const;
    // The kick's end: the player's peer is disconnected; false without one.
    bool server_DropKickedPlayer(CPlayer* player);

    // Peers and join records.
    PeerLink* linkOf(const _ENetPeer* peer) const;
    // One request of a kind (the budget `pick` gives of the peer's link)
    // from an admitted peer: true when it is over its budget, and the caller
    // drops it unread; the first one over prints one line ("what" names it).
    bool requestOverBudget(_ENetPeer* peer, RequestBudget& (*pick)(PeerLink&), const char* what);
    SecurityData* joinRecordOf(const _ENetPeer* peer) const;
    CPlayer* admittedPlayerOf(const _ENetPeer* peer) const;
    // Drops a peer at once (bad input): no more of its packets are read.
    void dropPeer(_ENetPeer* peer);
    // Prints a line about a peer's bad input, at most a few a second per peer.
    void printBadInput(_ENetPeer* peer, const std::string& line);
    // Whether one more line about what the peer sent may be printed now: a
    // few a second per peer, the peers without a link (a client's server)
    // counted together.
    bool mayPrintAbout(const _ENetPeer* peer);
    // A peer that took too long over a step of its join: told the reason
    // (packet 2) and dropped once that is out, with a line (a few a second
    // at most, the rest counted).
    void server_TimeOutPeer(_ENetPeer* peer, u8 reason, const std::string& line);
    // Drops the peers that have not finished connecting in time.
    void server_DropUnfinishedConnects();
    // Says how many time-out lines the last second held back, once it is over.
    void flushTimeoutLines(u64 nowMs);
    // Admission: the peer's join record is finished and the peer becomes
    // the player with its pump (made by the caller once every check passed).
    bool admitPeer(_ENetPeer* peer, CPlayer* player, void* pump);
    void finishJoinRecord(SecurityData* record);
    void cancelAccountCheck(SecurityData* record);
    // How many peers are admitted.
    u32 admittedCount() const;
    // The pump of an admitted peer (null otherwise).
    void* pumpOf(const _ENetPeer* peer) const;

    _ENetHost* serverHost = nullptr;
    _ENetHost* clientHost = nullptr;
    _ENetPeer* serverPeer = nullptr;
    void* serverPump = nullptr;
    s32 connectCountdown = -1;
    u32 serverAddressHost = 0;
    u16 serverAddressPort = 0;
    CPlayer* activeCommandPlayer = nullptr;
    std::vector<std::unique_ptr<PeerLink>> peerLinks;
    // Called whenever peerLinks gains or loses a link: linkOf's table of the
    // server host's peer slots is made anew at its next call.
    void peerLinksChanged() { linkTableStale = true; }
    std::vector<SecurityData*> awaiting_securitydata;
    std::vector<SecurityData*> finishedRecords;
    // linkOf's table: the link of each slot of the server host's peers (a
    // packet names its peer by slot; a walk of every link for each of them
    // costs a tick the square of the players).
    mutable std::vector<PeerLink*> linkBySlot;
    mutable const _ENetHost* linkTableHost = nullptr;
    mutable size_t linkTableLinks = 0;
    mutable bool linkTableStale = true;
    void rebuildLinkTable() const;
    // Traffic of this tick.
    u32 trafficSent = 0;
    u32 trafficReceived = 0;
    u32 trafficBad = 0;
    // Client side of the join.
    u32 joinKey = 0;
    std::string authToken;
    // Asks the web service for a new join token, waiting for the answer; the
    // start-up root installs it while a web service is set (unset: no web
    // service, and a connection starts without a token).
    std::function<JoinTokenAnswer()> requestJoinToken;
    // True when connections to local addresses need a token as well (the
    // installation turned the local-address shortcut off; unset: they do not).
    std::function<bool()> tokenForLocalAddresses;
    bool leftServer = false;
    // Read-only here: setPlayingRecording keeps the process-wide flag in step.
    bool playingRecording = false;
    std::string joined_servername;
    std::string joined_contact;
    std::string joined_ip;
    s32 joined_maxplayers = 0;
    s32 joined_spectatorslots = 0;
    s32 joined_reservedslots = 0;
    bool mapLoading = false;
    std::string mapLoadingName;
    // Wall-clock seconds (time()) at which the last map load started; 0
    // before any. The server's status report keeps away from map loads.
    s64 mapLoadStartedAt = 0;
    std::string lastErrorMsg;
    // The account of this client is logged in with the web service (the
    // account's player info is loaded once per login).
    bool accountLoggedIn = false;
    // The last authentication or platform error told to the player.
    std::string lastAuthErrorText;
    // Given by the game: a server that banned or kicked this client is passed
    // over by quick join for `minutes` (address in network byte order).
    void (*blockServer)(u32 address, u16 port, u32 minutes) = nullptr;
    // The line count of bad input from peers without a link (a client's server).
    LinesASecond otherBadLines;
    // Players placed among the spectators at admission.
    s32 spectatorsPlaced = 0;
    // Lines about time-outs this second, and those held back.
    u64 timeoutLinesWindowMs = 0;
    u32 timeoutLinesPrinted = 0;
    u32 timeoutLinesHeld = 0;
    // Per peer slot of the server host: since when (steady milliseconds) it
    // has held a peer that has not finished connecting, and that peer's
    // connect id (0: none).
    std::vector<u64> connectingSinceMs;
    std::vector<u32> connectingIds;
    u64 droppedConnectsLineMs = 0;
    // When the count of waiting join records was last printed.
    u64 awaitingLineMs = 0;
    u32 droppedConnectsHeld = 0;
    // The "join" word's address: connected to once the world has its rules.
    std::string pendingJoinAddress;
    // Given by the game: the account's part of that autojoin, run just
    // before it connects.
    void (*beforeAutojoin)() = nullptr;
    // Given by the game: the server's scripts failed to build here (a
    // refused scripts packet at the client); the player is told where a
    // driver draws.
    void (*serverScriptsFailed)() = nullptr;
    // Set by the client when the map arrived and was answered.
    bool clientInGame = false;
    // The next join from the server browser joins as a spectator (Spectate
    // sets it, Play clears it). A browser's connection started with it set
    // asks, once its local player exists, for the spectators' team; a join
    // made elsewhere (an address typed or given, a local game) does not.
    bool joinAsSpectator = false;
    bool spectatorRequestPending = false;
    // Mod files sent to joining clients and received from the server (owned).
    std::unique_ptr<CFileTransfer> fileTransfer;
    // Set while the client downloads a join's files: it joins again once they are in.
    bool reconnectAfterDownloads = false;

    // Whether this server runs game content that differs from the release
    // (loaded mods, or data files whose digests differ from the release's
    // version list), and whether the web service verified its mods.
    bool CheckModdedServer();
    bool isModded = false;
    bool modVerifyResult = false;
    // Given by the game at start-up: the loaded mods' folders, the release's
    // data files (path below the working directory -> MD5 text) and the mod
    // verification with the web service. Without them nothing is modded.
    std::vector<std::string> (*loadedModFolders)() = nullptr;
    std::vector<std::pair<std::string, std::string>> (*releaseFiles)() = nullptr;
    bool (*verifyMods)() = nullptr;
    // Given by the game: the two identity texts of a registered mod by its
    // folder name; false for a mod the mod list does not register.
    bool (*modIdentity)(const std::string& folder, std::string& developer, std::string& nameURL) = nullptr;
    // The text a mod folder path ("./../Mods/<name>/") is named by in logs:
    // "developer:nameURL (name)" for a registered mod, else the name. The
    // path is emptied; one without "./../Mods/" is kept whole.
    std::string ResolveModsPath(std::string& path) const;

    // The remote console's share of the server's network update, once a
    // tick: polls it while it listens (and tells the rules when the number
    // of authenticated clients went up or down), else retries it once a
    // minute of ticks.
    void server_UpdateTcpr(u64 tick, u64 ticksPerSecond);

    // The network recording (netlog) and its playback (NetRecording.cpp):
    // the packets the client receives, kept as records in one stream, saved
    // when the client disconnects, and fed back one record a tick after the
    // client's next connection comes up.
    std::string recordingFileName;
    bool recordingFlag = false;
    bool playAfterConnect = false;
    std::unique_ptr<CBitStream> recordingStream;
    // Records what the client receives from now on, saved to the file at disconnect.
    void StartRecording(const std::string& fileName);
    // Loads a recording and plays it back once the client's connection is up;
    // false (with a line) when the file cannot be read.
    bool StartPlayback(const std::string& fileName);
    // Appends one received packet (type 1: from the server, 2: for the server side).
    void RecordPacket(bool serverSide, const u8* bytes, size_t size);
    // Appends an empty record for a network tick in which the client
    // received nothing (once the first packet is in).
    void RecordEmptyTick();
    // False, with a line, and the recording saved as it is, when the record
    // would take the recording past its cap.
    bool RecordingHasRoomFor(u64 recordBits);
    // Appends the end record and saves the recording; the recording ends.
    void SaveRecording();
    // The playback step: one record a call.
    void ReadLog();
    // Ends playback: "DEMO ENDED", then the client and server hosts close,
    // and a client that ends with its game ends (failed for a damaged
    // recording, one that could not be read or played to its end record).
    void EndPlayback(bool damaged = true);
    // The recording named at the start could not be read: the first update
    // ends the playback (and joins no live game).
    bool playbackUnreadable = false;
    // A record or packet of the recording being played was refused: played
    // to its end record, it still counts as damaged.
    bool playbackRefusedPacket = false;
    // A damaged netlog can hold any number of unknown record types, one
    // skipped a tick: their line goes out once every few seconds.
    RateBoundedLine invalidNetlogTypeLine;
    void setPlayingRecording(bool playing);
    // Players over the connection (NetPlayerInfo.cpp, NetChat.cpp, NetRcon.cpp):
    // packets 7 and 21, chat (9), the remote console (10), notices (12, 13,
    // 16, 17, 19, 25) and the warning (27). A sender is always found by the
    // peer its packet came from, never by an id the packet names.
    // The spawn point: 255 lets the server's rules choose.
    void client_RequestSpawn(u32 connectionId, u16 spawnPoint = 255);
    // Sends the local player's current head, unless headChosen (cl_head holds a new one).
    void client_SendPlayerInfoUpdate(u32 connectionId, bool headChosen = false);
    void client_SendChat(const core::stringw& text, u8 channel);
    void client_SendRcon(const core::stringw& line);
    void client_SendWarning(u8 code);
    void client_SendSpectatorPosition();
    void server_SendMsgToAll(const core::stringw& text, u8 reserved);
    void server_SendMsgToRconViewers(const core::stringw& text);
    void server_SendRconText(const core::stringw& text, _ENetPeer* peer);
    // One line the server's console printed, as remote-console text to every
    // remote player whose level has the feature view_console.
    void server_SendConsoleLineToViewers(const core::stringw& text);
    void server_SendRespawnInfo(u32 time, _ENetPeer* peer);
    void server_SendPlayerDie(CPlayer* attacker, CPlayer* victim, u8 customData);
    // Shows one chat line on this process (the text is cleaned in place).
    void HandleChatLine(core::stringw& text, u8 channel, u32 connectionId);
    bool isConnectedToServer() const { return clientHost != nullptr && serverPeer != nullptr; }
    CPlayer* getActiveCommandPlayer();
    // The password guesses of the game connection's remote console (per address).
    class LoginThrottle& rconLogins();

    // True while this process hosts a server.
    bool isServer() const;
    // Whether a TCP remote console server exists.
    bool hasTcpr() const { return tcprServer != nullptr; }
    // Appends the text to the TCP remote console's output queue when the
    // remote console exists, sv_tcpr is on and it listens; else drops it.
    void queueTcprLine(const std::string& text) override;

    // A hosting client's extra local players sit on peer records that no
    // connection owns, one per local index (1 and up), kept for the session's
    // life. Nothing is ever sent to them and no transport call touches them:
    // a kick or drop of their player removes it at the next server update.
    static constexpr s32 kLocalPeerRecords = 255;
    // Gives record `index` (made on first use) a fresh address 192.0.2.x (x
    // from 1 to 254), port 0 and a connect id that no other peer or player
    // has; null for an index outside 1..kLocalPeerRecords-1.
    _ENetPeer* prepareLocalPeerRecord(s32 index);
    bool isLocalPeerRecord(const _ENetPeer* peer) const;
    // True for a peer record that a transport host owns (a real connection).
    static bool isConnectionPeer(const _ENetPeer* peer);
    // A peer on its way out: one we are disconnecting, or one gone whose
    // disconnect event is not read yet. It takes no more packets, and what
    // is still addressed to it is no news.
    static bool isLeavingPeer(const _ENetPeer* peer);
    // The player on the local record of this connect id (null: none).
    CPlayer* localRecordPlayer(u32 connectId) const;
    // The peer whose join set up the local players (its going takes them).
    _ENetPeer* localPlayersHost = nullptr;
    // Index i at position i (position 0 unused).
    std::vector<std::unique_ptr<_ENetPeer>> localPeerRecords;
    // Local records whose player goes at the next server update.
    std::vector<_ENetPeer*> localPeersLeaving;
    void server_RemoveLeavingLocalPlayers();

    // Services the server host once without waiting.
    virtual void serviceServerHost() { server_KeepConnectionsAlive(); }

    // What the session does when a peer has gone (disconnected or dropped):
    // its join record is finished, its player removed, its pump dropped and
    // property synchronisation forgets what it sent there (peerDisconnected).
    // Its transport handle may be reused for the next peer.
    void server_PeerGone(_ENetPeer* peer);
    // Before the server host goes: lets go of every pointer at its peers.
    void releaseHostPeers();
    // Property synchronisation forgets what it sent to the peer.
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
    // 0: a port of the system's choosing, until the game properties give it
    // its default (50301) and the autoconfig file or command line their value.
    s32 sv_port = 0;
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
    // The spawn point the client chose last (255: none), sent with every
    // player info. No spawn request has gone before the own player exists,
    // whose making chooses none, so it starts at none.
    u16 chosenSpawnPoint = 255;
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

// Limits of the server host and of joins.
struct SessionLimits
{
    // The protocol uses channel 0 only.
    static constexpr u32 kChannels = 1;
    // Largest packet ENet reassembles, and the data a peer may keep waiting.
    static constexpr u32 kMaxPacketBytes = 1u << 20;
    // Largest packet sent: what a client's host reassembles (ENet's default),
    // so that the largest map a server makes reaches its players in one
    // packet; the limit above still bounds what the server takes.
    static constexpr u32 kMaxSentPacketBytes = 32u << 20;
    static constexpr u32 kMaxWaitingBytes = 4u << 20;
    // Largest packet read from a peer that is still joining.
    static constexpr u32 kMaxJoiningPacketBytes = 256u << 10;
    // Peers from one address (joining and admitted).
    static constexpr u32 kMaxPeersPerAddress = 40;
    // A join that is not admitted within this many seconds is dropped
    // (ORV_JOIN_TIMEOUT_SECONDS in the environment sets another, 1 to 3600).
    static constexpr u32 kJoinTimeoutSeconds = 30;
    // An admitted player that has not answered its map this many seconds
    // after the map went out is dropped (time enough for a large map over a
    // slow link; ORV_MAP_ANSWER_TIMEOUT_SECONDS sets another, 1 to 3600).
    static constexpr u32 kMapAnswerTimeoutSeconds = 60;
    // A peer that has not finished connecting (the transport's handshake)
    // within this many milliseconds is dropped.
    static constexpr u32 kConnectingTimeoutMs = 5000;
    // Once a kCrowdedShare-th of all peers are not players (connecting or
    // joining), an address holds one such peer at most (another connection
    // from it waits for a free place).
    static constexpr u32 kCrowdedShare = 4;
    // A joining peer that has sent nothing within this many milliseconds of
    // its connection is dropped (a real client answers at once).
    static constexpr u32 kFirstPacketTimeoutMs = 10000;
    // Events one server update handles at most: a flood that outruns the
    // handlers slows the flooder's packets, not the game's ticks.
    static constexpr u32 kMaxEventsPerUpdate = 512;
    // And the time one server update spends on its events: no further event
    // is taken after it (packets that each cost milliseconds).
    static constexpr u32 kEventTimePerUpdateMs = 15;
    // Console lines about time-outs and dropped connection attempts a second.
    static constexpr u32 kTimeoutLinesPerSecond = 5;
    // The server socket's room for datagrams in each direction (the system
    // gives at most what it allows): one tick's answers of every player
    // wait there until the next update reads them, and what the flush
    // sends at the end of a tick leaves from there.
    static constexpr u32 kServerSocketBufferBytes = 4u << 20;
    // Passes over the transport (send and receive) one server update makes
    // at most; the transport reads at most kDatagramsPerPass datagrams a
    // pass, and another pass is made only while the last one read that many.
    static constexpr u32 kMaxServicePasses = 32;
    static constexpr u32 kDatagramsPerPass = 256;
};

// A connected peer of the server host keeps the whole of its send window:
// the transport's own throttle would shrink the reliable data a peer may
// have in flight (down to one datagram a round trip) whenever a round trip
// takes longer than the last, and a server tick that runs long makes every
// round trip of that tick longer, so a busy tick would leave every player's
// snapshots queued behind a window it has closed; the queue then makes each
// pass over the transport longer, and the round trips with it. The window
// itself (the transport's 64 KiB) still bounds what is in flight.
void keepWholeSendWindow(_ENetPeer* peer);

struct _ENetEvent;
// The server host's next event for an update: the events the transport has
// already taken in come first, each without a pass over the transport (a
// pass walks every peer's queues); when none is left, a pass sends and
// receives, and another follows while the last one read a full batch of
// datagrams, so that what is waiting behind the first batch (the players'
// answers to a tick, most of them without an event) is read in this update
// instead of staying in the socket until it overflows. `passes` counts the
// passes of the update, at most SessionLimits::kMaxServicePasses. 1: an
// event, 0: none now, < 0: the transport failed.
int nextServerHostEvent(_ENetHost* host, _ENetEvent& event, u32& passes);
