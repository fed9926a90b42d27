#pragma once
// The Steam manager.
//
// NOTE: a stand-in until the Steam services are built: a dedicated server
// without Steam never initialises it.
class CSteamManager
{
public:
    // Starts the Steam session when asked to and Steam is present.
    void init(bool useSteam);
    void shutdown();

    bool initialised = false;
    bool startupFailed = false;
};
