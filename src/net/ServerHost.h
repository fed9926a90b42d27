#pragma once
// Stand-in for the network object's server side, as far as the script host
// needs it, until the network session lands: whether this process hosts a
// server, servicing that host, and the server's modded mark.

// True exactly while this process hosts a server.
bool processHostsServer();
// Set by the network object when it creates or destroys its server host.
void setProcessHostsServer(bool hosting);
// Services the server host once without waiting (nothing without a host).
void serviceServerHost();
// Marks the server as modded (and no longer verified); true the first time.
bool markServerModded();
