#pragma once
// Script registration of the session type CNet, the globals isServer,
// isClient and getChatChannel and the enum SupportTier, and the connection
// request that scripts leave for the next network update.
#include <string>

#include "app/CoreTypes.h"

class CNet;

void RegisterCNetBindings();

// What "SafeConnect" asked for: carried out by the next network update
// (runScriptConnectRequest); a later call replaces one not yet carried out.
struct ScriptConnectRequest
{
    // 1: the two-argument form (host the rules first), 0: the one-argument form.
    u8 flag = 0;
    std::string address;
    std::string rules;
};
ScriptConnectRequest& scriptConnectRequest();

// Carries out the pending request, once a tick at the end of the network update.
void runScriptConnectRequest(CNet& net);

// Given by the game at start-up: puts new rules from the rules file in the
// world's place (the request that hosts first).
void setScriptConnectRulesLoader(void (*loader)(const std::string& rulesFile));
