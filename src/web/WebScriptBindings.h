#pragma once
// Script registration of the web records scripts see: APIPlayer (an account
// as the web service describes it; the rules' join hooks receive one) and
// APIServer (one entry of the server list). Both are reference counted
// copies of their records.
#include <atomic>

#include "web/APIRecords.h"

struct ScriptAPIPlayer : APIPlayerInfo
{
    ScriptAPIPlayer() = default;
    explicit ScriptAPIPlayer(const APIPlayerInfo& info) : APIPlayerInfo(info) {}
    void AddRef() { refs.fetch_add(1); }
    void Release()
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    std::atomic<int> refs{1};
};

struct ScriptAPIServer : APIServer
{
    ScriptAPIServer() = default;
    explicit ScriptAPIServer(const APIServer& server) : APIServer(server) {}
    void AddRef() { refs.fetch_add(1); }
    void Release()
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    std::atomic<int> refs{1};
};

// Registers APIPlayer and APIServer (needs "string"); nothing without an engine.
void registerWebScriptAPI();
