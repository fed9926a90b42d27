#pragma once
// The joined client's share of time for its server's scripts
// (script/ScriptCallBound.h): looked at once a world tick, and a client
// whose server's scripts took their share kSecondsOverShareToLeave seconds
// running leaves the server.
void tickReceivedTimeShare();
