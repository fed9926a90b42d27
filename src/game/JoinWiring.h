#pragma once
// Hands the join what it needs of the game (mod list, build number, the
// world's map reset) and installs the join's packet handlers.
void installJoinServices();

class CNet;
// The modded-server check's view of the game: its loaded mods and the
// release's version list.
void installModdedCheck(CNet& net);

// The rules' state packet, respawn and death notices and the playback flag,
// through the network session.
void installRulesNetSends();

// A server's coin drop (once message 68) scatters the same coins here.
void installCoinDropHandler();

// The client's join token: while a web service is set, connecting asks it
// for a token with the login name and password (or the Steam ticket), and,
// with the installation's local-address shortcut off, for local addresses
// too. Removed before the web services go.
void installJoinTokenRequest(CNet& net);
void removeJoinTokenRequest(CNet& net);
