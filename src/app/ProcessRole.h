#pragma once
// What this process is in the game: whether it hosts a server and whether it
// is a client (a listen server is both). The network session sets the role
// when it makes its hosts and clears it when it goes; every layer reads it.
struct ProcessRole
{
    bool hostsServer = false;
    bool isClient = false;
};

ProcessRole& processRole();

// True exactly while this process hosts a server.
bool processHostsServer();
// True while this process is a client.
bool processIsClient();

// The session's servicing of its server host once without waiting (long
// loads call it so that peers are not timed out); the session hands it in.
void setServerHostService(void (*service)());
void serviceServerHost();

// Marks the server as modded (its scripts were rebuilt or reloaded by hand);
// true the first time.
bool markServerModded();
