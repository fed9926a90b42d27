#pragma once
// What the script host needs of the network session's server side.
//
// NOTE: servicing the host and the modded mark are stand-ins until the
// network session lands (its host and its modded and mods-verified flags).

// True exactly while this process hosts a server.
bool processHostsServer();
// Services the server host once without waiting.
void serviceServerHost();
// Marks the server as modded (and no longer verified); true the first time.
bool markServerModded();
