#pragma once
// Hands the account flows and the server-browser support what they need of
// the layers above and beside them: the video driver in use, the network
// task's tick, the client's disconnect notice and its autojoin.
class CGameModule;

// Creates the server-browser support and installs the hooks (after the
// network task exists).
void installAccountServices(CGameModule& module);
// The modal "Connection failed" box of a server whose scripts did not build
// here (installed as the network's serverScriptsFailed; only where a driver
// draws).
void showServerScriptsFailed();
// Removes the hooks and destroys the support (after the web services and
// the network task are gone).
void removeAccountServices();
