#include "game/GameModule.h"
#include "app/EnvironmentSeconds.h"
#include "game/MenuWiring.h"
#include "menus/ScriptedBrowser.h"
#include "game/HudWiring.h"
#include "app/DeferredDelete.h"
#include "gui/GuiConfig.h"
#include "gui/HelpText.h"
#include "gui/Hud.h"
#include "game/DrawingPassWiring.h"
#include "game/GuiDrawingWiring.h"
#include "game/TaskSchedulerEnvironment.h"
#include "game/SecurityWiring.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "game/Application.h"
#include "game/BuiltinCommandWiring.h"
#include "app/InstanceReport.h"
#include "app/Interrupt.h"
#include "app/LogFile.h"
#include "game/RememberedPassword.h"
#include "game/ScriptInterfaceRegistration.h"
#include "game/ServerWords.h"
#include "app/TaskScheduler.h"
#include "game/UpdateCheck.h"
#include "game/WorldTask.h"
#include "app/DeferredDelete.h"
#include "effects/Particles.h"
#include "console/AppConsole.h"
#include "console/Console.h"
#include "console/GameProperty.h"
#include "game/GamePropertyTables.h"
#include "game/PreloadGameData.h"
#include "console/PrintQueue.h"
#include "data/ContentCache.h"
#include "data/FileMatcher.h"
#include "effects/SoundManager.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/Precache.h"
#include "gfx/PopupMessage.h"
#include "menus/MenuSeams.h"
#include "net/session/Net.h"
#include "net/session/NetTask.h"
#include "net/session/NetGraph.h"
#include "net/session/NetNotices.h"
#include "net/session/NetScriptBindings.h"
#include "game/JoinWiring.h"
#include "game/ModWebWork.h"
#include "rules/Rules.h"
#include "rules/StatisticsHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "app/Random.h"
#include "game/AccountWiring.h"
#include "web/SteamManager.h"
#include "web/SteamStatisticsHooks.h"
#include "web/WebServices.h"
#include "web/WebTask.h"

namespace {
CGameModule* g_gameModule = nullptr;
bool g_startupFailed = false;

constexpr const char* kBuildDate = "Nov  7 2021";
// Start-up failures pause this long before the process ends.
constexpr int kFailurePauseSeconds = 5;

// "Logs/console-" and the local time; empty when the time cannot be read.
std::string consoleLogName()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[41];
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)
        || std::strftime(stamp, sizeof(stamp), "%y-%m-%d-%H-%M-%S", &local) == 0)
        return std::string();
    return std::string("Logs/console-") + stamp + ".txt";
}

template <typename... Args>
void appLog(const char* format, const Args&... args)
{
    if (CAppLogFile* log = getAppLog())
        log->printf(format, args...);
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string workingDirPath(const char* path)
{
    CApplication* app = getApplication();
    return app ? std::string(app->getWorkingDirPath(path).c_str()) : std::string(path);
}

// Runs one entry point of the autostart script, found through the file index.
bool runAutostartFunction(const std::string& path, const char* declaration)
{
    CScriptSystem* scripts = getScriptSystem();
    // The path as given, relative to the data directory: the autostart
    // script is the operator's choice, never a file a mod brings along.
    return scripts && scripts->RunScriptFunction(path, declaration, false);
}

// Whether a Ctrl+C aborted the autostart function that just failed: the
// operator stopped the start-up; nothing in the file went wrong.
bool autostartStoppedByCtrlC()
{
    CScriptManager* scripts = getScriptManager();
    return interruptPending() && scripts && scripts->lastAbortCause() == ScriptAbortCause::Interrupted;
}

std::string autostartScript()
{
    CApplication* app = getApplication();
    return app ? app->autostartScript.c_str() : "Scripts/server_autostart.as";
}

// ---------------------------------------------------------------------------
// The game module's one content cache, and the start-up's calls into it:
// the precache list, its saving and the preload of the whole game data.
std::unique_ptr<CContentCache> contentCache;
void createContentCache() { contentCache = std::make_unique<CContentCache>(); }
void destroyContentCache() { contentCache.reset(); }
void precacheAll(const std::string& path)
{
    if (contentCache)
        PrecacheAll(path);
}
void savePrecache(const std::string& path)
{
    if (contentCache)
        SavePrecache(path);
}
void preloadGameData()
{
    if (contentCache)
        PreloadGameData(*contentCache, g_gameModule ? g_gameModule->modLoader.getLoadedMods() : std::vector<std::string>());
}
// ---------------------------------------------------------------------------
// The mod update of start-up: the listed mods from the web service.
void updateMods(const ModList& list) { updateModsFromWebService(list); }
// The rules hooks for remote console clients, handed to the network session.
void tellRulesOfTcprClients(bool more)
{
    CWorldTask* world = getWorldTask();
    CRules* rules = world ? world->rules : nullptr;
    if (!rules)
        return;
    if (more)
        rules->OnTCPRConnect();
    else
        rules->OnTCPRDisconnect();
}
} // namespace

CGameModule* getGameModule() { return g_gameModule; }

bool gameStartupHasFailed() { return g_startupFailed; }

void pauseAfterFailedStartup()
{
    static const int seconds =
        secondsFromEnvironment("ORV_STARTUP_FAILURE_PAUSE_SECONDS", kFailurePauseSeconds, 60);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

CGameModule::CGameModule() { g_gameModule = this; }

CGameModule::~CGameModule()
{
    if (CApplication* app = getApplication(); app && app->runningModule == this)
        app->runningModule = nullptr;
    if (g_gameModule == this)
        g_gameModule = nullptr;
}

bool CGameModule::Start(int argc, char** argv)
{
    CApplication* app = getApplication();
    installGameScriptInterface();
    // The script system exists before anything the game creates and outlives it.
    auto* scriptSystem = new CScriptSystem();

    const std::string logName = consoleLogName();
    if (CConsole* console = getConsole()) {
        console->setLog(new CLogFile(logName.empty() ? nullptr : logName.c_str(), true));
        if (app && !app->logsWarning.empty())
            console->printfDefault("%s", app->logsWarning.c_str());
    }

    appLog("Game DLL initialized.");
    bool dataDirectoryEntered = true;
    if (app) {
        appLog("Changing game working directory to '%s%s'", app->workingDir.c_str(), app->baseDir.c_str());
        dataDirectoryEntered = enterDataDirectory(app->baseDir.c_str());
        steamMode = app->useSteam;
    }

    if (dataDirectoryEntered)
        Run(argc, argv);

    delete scriptSystem;
    if (CConsole* console = getConsole())
        console->font = nullptr;
    delete this;
    gameModuleAlive = false;
    if (app && ::chdir(app->workingDir.c_str()) != 0)
        std::fputs("Failed to change directory", stderr);
    discardQueuedConsolePrints();
    WriteInstanceReport("Logs/memoryleaks.txt");
    return true;
}

void CGameModule::Run(int argc, char** argv)
{
    CApplication* app = getApplication();

    startupFailed = false;
    autojoinAttempts = 0;
    gameVersion = kGameVersion;
    buildDate = kBuildDate;
    const std::string title = app ? app->productInfo.fullTitle : std::string("Orv");
    name = (title + " (Build " + std::to_string(gameVersion) + ")").c_str();
    version = ("G" + std::to_string(gameVersion)).c_str();

    engineRandom().Reset(static_cast<u32>(std::time(nullptr)));
    modListFile = chooseModListFile(argc, argv);
    if (app)
        registerGameProperties(*app, *this);
    wireBuiltinCommands();

    CFileMatcher::InitFiles();
    locales.ScanLocales();
    locales.SetLocale(app ? app->g_locale : std::string());

    if (gameTicksPerSecond < 1 || gameTicksPerSecond > 1000)
        gameTicksPerSecond = 30;
    scheduler = new CTaskScheduler(static_cast<u64>(gameTicksPerSecond), &engineSchedulerEnvironment());
    scheduler->updateClock();

    // Its constructor registers the graphics properties and starts the
    // script watchdog.
    graphics = new CGraphics();
    installGraphicsServices();
    // Its constructor registers the sound properties.
    soundManager = new CSoundManager();
    networkTask = new CNetTask();
    // The net graph is shown by n_graph, whose variable lives as long as the process.
    networkTask->graph->showVariable = &processPropertyVariables().n_graph;
    networkTask->net->tcprClientsChanged = tellRulesOfTcprClients;
    installModdedCheck(*networkTask->net);
    installAccountServices(*this);
    installRulesNetSends();
    installCoinDropHandler();
    registerNetworkTaskProperties();
    registerNetworkProperties();
    createSecurity();
    createContentCache();

    loadModList(argc, argv);

    const std::string autostart = autostartScript();
    appLog("Running autostart script configure from %s", autostart.c_str());
    if (!runAutostartFunction(autostart, "void Configure()")) {
        if (autostartStoppedByCtrlC())
            stopStartup();
        else
            failStartup("Could not load autostart file %s", "STARTUP FAILED: Script error %s");
        return;
    }

    started = false;
    worldReady = false;
    networkTask->priority = 1;
    networkTask->perTick = true;
    scheduler->AddTask(networkTask);
    graphics->priority = 100;
    graphics->perTick = false;
    scheduler->AddTask(graphics);
    soundManager->priority = 40;
    soundManager->perTick = true;
    scheduler->AddTask(soundManager);
    started = true;

    if (precacheEnabled)
        precacheAll(workingDirPath("Cache/precache.cfg"));

    appLog("Game version %i", gameVersion);

    ServerWordTargets targets;
    if (CNet* net = getNet()) {
        targets.port = &net->sv_port;
        targets.maxPlayers = &net->sv_maxplayers;
        targets.reservedSlots = &net->sv_reservedslots;
        targets.spectatorSlots = &net->sv_spectatorslots;
        targets.password = &net->sv_password;
    }
    targets.joinAddress = &joinAddress;
    targets.joinExtra = &joinExtra;
    targets.steamMode = &steamMode;
    if (app) {
        targets.useSteam = &app->useSteam;
        targets.urlSchemeLength = app->productInfo.clientUrlScheme.size();
    }
    std::string recordNetlog, playNetlog, playInput;
    targets.recordNetlog = &recordNetlog;
    targets.playNetlog = &playNetlog;
    targets.playInput = &playInput;
    applyServerWords(argc, argv, targets);

    if (steamMode)
        runStartupUpdateCheck();

    addGameProperty<CGamePropertyConstInt32>("cfg_version", &cfg_version, -1, "cfg_version",
                                             "Manages migrating from one config version to the next.");
    // Whatever the file held, this configuration is written back as version 1.
    cfg_version = 1;

    worldTask = nullptr;
    CWorldTask* world = new CWorldTask();
    world->priority = 10;
    world->perTick = true;
    world->playInputFile = playInput;
    worldTask = world;
    scheduler->AddTask(worldTask);
    worldReady = true;

    steamManager = new CSteamManager();
    steamManager->init(app && app->useSteam);
    if (app)
        app->useSteam = steamManager->initialised;
    // The world's game events reach the platform statistics through their gate.
    setStatisticsHooks(&steamStatisticsHooks());

    if (auth_remember)
        restoreRememberedPassword();

    graphics->setGameState(1);

    // A dedicated server hosts a server; with the join word it is a client
    // instead, which connects once its world is ready.
    installJoinServices();
    // A script's request to host with other rules replaces the world's rules.
    setScriptConnectRulesLoader([](const std::string& rulesFile) {
        if (auto* world = dynamic_cast<CWorldTask*>(getWorldState()))
            world->LoadRules(rulesFile);
    });
    bool hostFailed = false;
    if (CNet* net = getNet(); net && graphics->v_driver == 0) {
        // A netlog's name is a path in the working directory (or absolute).
        auto netlogPath = [](const std::string& name) { return name[0] == '/' ? name : workingDirPath(name.c_str()); };
        if (!joinAddress.empty()) {
            // A client without a window has no menu to return to: it ends
            // with its game.
            netNotices().gameEnded = [](bool failed) {
                CApplicationState* state = getApplicationState();
                if (state && failed)
                    state->endedFailed = true;
                if (CGameModule* game = getGameModule())
                    game->Shutdown();
            };
            net->pendingJoinAddress = joinAddress;
            if (!playNetlog.empty()) {
                // A recording that cannot be read is no reason to join the
                // live game instead.
                if (!net->StartPlayback(netlogPath(playNetlog))) {
                    net->pendingJoinAddress.clear();
                    net->playbackUnreadable = true;
                }
            } else if (!recordNetlog.empty())
                net->StartRecording(netlogPath(recordNetlog));
        } else if (!playNetlog.empty() || !recordNetlog.empty()) {
            std::printf("A netlog is recorded or played by a client: give the join word too\n");
        }
        if (!joinAddress.empty()) {
            // The client connects once its world is ready.
        } else if (net->CreateServer()) {
            securityServerStarted();
        } else if (app && app->startupFailed) {
            // No game socket: the session asked for the shut-down; the game
            // is not started, the tasks stop and the process ends failed.
            hostFailed = true;
        }
    }

    if (!hostFailed)
        startWebServices();

    if (graphics->v_driver == 0 && !hostFailed)
        preloadGameData();

    if (!hostFailed && !runAutostartFunction(autostart, "void InitializeGame()")) {
        if (autostartStoppedByCtrlC())
            stopStartup();
        else
            failStartup("Could not load autostart file %s",
                        "STARTUP FAILED: Could not load autostart file %s (error in file, missing ';' ?)");
        return;
    }

    const auto loopStart = std::chrono::steady_clock::now();
    scheduler->Run();
    const std::chrono::duration<double> loopTime = std::chrono::steady_clock::now() - loopStart;
    appLog("Game loop ended after %llu ticks in %.1f seconds", static_cast<unsigned long long>(scheduler->tickCount),
           loopTime.count());

    worldAlive = false;
    if (auth_remember && graphics->v_driver != 0)
        saveRememberedPassword();
    tearDown();
}

bool CGameModule::enterDataDirectory(const std::string& baseDir)
{
    // The folder's name without the "/" that the command line appends: an
    // empty one would make the file index walk the whole file system.
    std::string folder = baseDir;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (baseDir == "/")
        folder.clear();
    std::string reason;
    if (folder.empty())
        reason = "no data directory was named";
    else if (::chdir(folder.c_str()) != 0)
        reason = std::strerror(errno);
    else
        return true;
    appLog("Could not enter the data directory '%s': %s", folder.c_str(), reason.c_str());
    appLog("STARTUP FAILED: no data directory");
    startupFailed = true;
    g_startupFailed = true;
    pauseAfterFailedStartup();
    return false;
}

void CGameModule::stopStartup()
{
    appLog("STARTUP STOPPED: Ctrl+C stopped the autostart file %s", autostartScript().c_str());
    // Asked for, not failed: the process ends in order with no pause, and the
    // settings are left as they were read (the start-up that would have made
    // them the game's did not finish).
    startupFailed = true;
    if (scheduler)
        scheduler->StopAllTasks();
    tearDown();
}

void CGameModule::failStartup(const char* firstLine, const std::string& secondLine)
{
    const std::string autostart = autostartScript();
    appLog(firstLine, autostart.c_str());
    appLog(secondLine.c_str(), autostart.c_str());
    startupFailed = true;
    g_startupFailed = true;
    pauseAfterFailedStartup();
    // The objects made so far go with the game module rather than the process,
    // so that a failed start leaves nothing behind.
    if (scheduler)
        scheduler->StopAllTasks();
    tearDown();
}

namespace {
// What the in-game menu needs of the world task.
void installMenuWorldSeams()
{
    MainMenuSeams& seams = mainMenuSeams();
    seams.worldTaskExists = [] { return getWorldTask() != nullptr; };
    seams.removeAllBlobs = [] {
        if (CWorldTask* world = getWorldTask())
            world->RemoveAllBlobs();
    };
    seams.resetParticles = [] { particlePool().Reset(); };
    seams.runDeferredDeletions = [] { FlushDeferredDeletes(true); };
    seams.saveMap = [](const std::string& path) {
        CWorldTask* world = getWorldTask();
        return world && world->SaveMap(path);
    };
}
} // namespace

void CGameModule::installGraphicsServices()
{
    installGuiDrawingHooks();
    installDrawingPassHooks();
    GraphicsServices& services = graphicsServices();
    services.makeHud = [](CGraphics& graphics) -> std::unique_ptr<CFrontEndObject> { return makeHud(graphics); };
    installScoreboard();
    services.makeHelpText = [](CGraphics& graphics) -> std::unique_ptr<CFrontEndObject> {
        return makeHelpText(graphics);
    };
    services.saveLoginCache = [] {
        // As at shutdown: only a client with a real driver writes it.
        CGraphics* graphics = getGraphics();
        CGameModule* game = getGameModule();
        if (game && game->auth_remember && graphics && graphics->v_driver != 0)
            saveRememberedPassword();
    };
    services.failStartup = [] {
        if (CGameModule* game = getGameModule())
            game->startupFailed = true;
        g_startupFailed = true;
    };
    // Font paths pass the locale's table with its warnings off for the lookup.
    services.translateQuietly = [](const std::string& text) {
        CGameModule* game = getGameModule();
        if (!game)
            return text;
        CGraphics* graphics = getGraphics();
        const bool warnings = graphics && graphics->g_locale_warnings;
        if (graphics)
            graphics->g_locale_warnings = false;
        std::string translated = game->locales.translate(text);
        if (graphics)
            graphics->g_locale_warnings = warnings;
        return translated;
    };
    // The GUI configuration's colours and fonts (its font entries for the
    // graphics object's font slots).
    services.loadGUIConfig = [](const std::string& path, GuiConfigFonts& fonts) {
        if (!LoadGUIConfigFile(path.c_str()))
            return false;
        copyGuiConfigFonts(fonts);
        return true;
    };
    services.buildNumber = [] { return u32(kGameVersion); };
    services.closePopups = [] { CloseAllPopups(); };
    installMenuWorldSeams();
    services.keyName = [](s32 key) { return getKeyName(key); };
    services.isHostingWithPeers = [] {
        CNet* net = getNet();
        return net && net->serverHost != nullptr;
    };
    services.isConnectedClient = [] {
        CNet* net = getNet();
        return net && net->clientHost != nullptr && net->serverPump != nullptr;
    };
    installMenuServices();
}

void CGameModule::tearDown()
{
    graphicsServices() = GraphicsServices();
    // A running update check ends within its download's time-out.
    gameUpdateCheck().stop();
    destroyContentCache();
    setStatisticsHooks(nullptr);
    if (steamManager) {
        steamManager->shutdown();
        delete steamManager;
        steamManager = nullptr;
    }
    delete graphics;
    graphics = nullptr;
    // What the HUD handed over as it went (its buttons and grid menus).
    FlushDeferredDeletes(true);
    delete soundManager;
    soundManager = nullptr;
    if (CNet* net = getNet())
        removeJoinTokenRequest(*net);
    netNotices().gameEnded = nullptr;
    // The scripted browser's requests use the web services: they end first.
    finishScriptedBrowserWorkers();
    delete webTask;
    webTask = nullptr;
    delete networkTask;
    networkTask = nullptr;
    delete worldTask;
    worldTask = nullptr;
    removeAccountServices();
    removeMenuServices();
    destroySecurity();
    delete scheduler;
    scheduler = nullptr;
}

void CGameModule::startWebServices()
{
    CApplicationState* app = getApplicationState();
    const std::string base = app ? app->productInfo.webApiUrl : std::string();
    // Without a web service address nothing is asked of the network at all.
    if (base.empty())
        return;
    if (!isUsableWebServiceBase(base)) {
        appLog("Web service address refused: only https (or http to this machine) is used; no web requests");
        return;
    }
    WebServiceSettings settings;
    settings.apiBase = base;
    settings.whoAmIUrl = app->productInfo.whoAmIUrl;
    settings.siteHost = app->productInfo.siteHost;
    settings.avatarHost = app->productInfo.avatarHost;
    if (!settings.whoAmIUrl.empty() && !isUsableWebServiceBase(settings.whoAmIUrl)) {
        appLog("Who-am-I address refused: only https (or http to this machine) is used");
        settings.whoAmIUrl.clear();
    }
    settings.buildNumber = 3850;
    settings.steamAgent = app->useSteam && steamManager != nullptr;
    webTask = new CWebTask(settings);
    webTask->services->loadedMods = modLoader.getLoadedMods();
    webTask->services->modsVerified = [] {
        const CNet* net = getNet();
        return net && net->isModded && net->modVerifyResult;
    };
    shareBanFlags(*webTask->services);
    if (CNet* net = getNet())
        installJoinTokenRequest(*net);
    webTask->priority = 1;
    webTask->perTick = true;
    scheduler->AddTask(webTask);
}

void CGameModule::loadModList(int argc, char** argv)
{
    const std::string path = workingDirPath(modListFile.c_str());
    const std::string text = readWholeFile(path);
    if (text.empty()) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Could not find mod file %s\n", path);
        return;
    }
    for (const auto& [mod, ref] : parseModList(text))
        modList[mod] = ref;
    updateMods(modList);
    for (const auto& entry : modList)
        LoadMod(entry.first, true);
}

bool CGameModule::LoadMod(const std::string& modName, bool verbose)
{
    CApplication* app = getApplication();
    const std::string modsDir = app ? app->modsDir.c_str() : "./../Mods/";
    return modLoader.LoadMod(modsDir, modName, verbose);
}

void CGameModule::ClearModList() { modLoader.ClearModList(); }

void CGameModule::Shutdown()
{
    if (!startupFailed) {
        CApplication* app = getApplication();
        CAppConsole* console = getAppConsole();
        if (app && console)
            console->DumpConfig(workingDirPath(app->autoconfigFile.c_str()));
        savePrecache(workingDirPath("Cache/precache.cfg"));
    }
    if (scheduler)
        scheduler->StopAllTasks();
}

void CGameModule::Restart()
{
    if (CApplication* app = getApplication())
        app->restartReason = "restart";
    Shutdown();
}

bool CGameModule::isUpdateAvailable() { return gameUpdateCheck().checkNow(); }

bool CGameModule::DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds)
{
    CApplication* app = getApplication();
    return app && app->DownloadFile(baseAddress, fileName, targetDir, timeoutSeconds);
}

std::string CGameModule::getPlatformTag()
{
    CApplication* app = getApplication();
    return app ? app->getPlatformTag() : std::string();
}
