#pragma once
// The security manager's place in the running game: created with the
// network session, reloaded when the server starts hosting, handed to the
// world's players (rules/PlayerSecurity.h), ticked for its expiry sweeps and
// destroyed at the end.

// Creates the security manager, registers the moderation commands and
// installs the players' security answers.
void createSecurity();
class CWebServices;
// The web services' stored ban flags reach the security manager as well.
void shareBanFlags(CWebServices& web);
// The server now hosts: reload every list and the levels.
void securityServerStarted();
// Once a world tick: the expiry sweeps.
void tickSecurity();
void destroySecurity();
