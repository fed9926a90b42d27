#include "game/Application.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include <fmt/format.h>

#include "app/AutoconfigFile.h"
#include "app/TempFiles.h"
#include "game/BaseLayerServices.h"
#include "game/GameModule.h"
#include "app/LogFile.h"
#include "console/AppConsole.h"
#include "console/GameProperty.h"
#include "web/HttpDownload.h"
#include "web/Updater.h"

const char* const applicationDirectories[8] = {
    "App", "Cache", "Downloads", "Downloads/App", "Logs", "Mods", "Security", "Screenshots",
};

namespace {
CApplication* g_application = nullptr;

bool fileOpens(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

core::stringc withForwardSlashes(core::stringc path)
{
    path.replace('\\', '/');
    return path;
}

// Creates an empty file readable and writable by its owner alone; false when
// anything (a file, a link) already has the name or it cannot be made.
bool createPrivateFile(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The folder the process runs in, locked (flock on the folder itself) for the
// process's life: two processes in one folder would overwrite each other's
// pid file, logs and autoconfig file. The lock goes with the process, however
// it ends, so a dead process never blocks the next one; it is closed on exec,
// so a restart takes it anew. False only when another process holds it.
int g_folderLock = -1;

bool lockWorkingFolder()
{
    if (g_folderLock >= 0)
        return true;
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true; // nothing to lock with; nothing to guard either
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    g_folderLock = fd;
    return true;
}

void removeStaleTemporariesOfEarlierRuns(const core::stringc& baseDir)
{
    std::string base = baseDir.c_str();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::vector<std::string> removed = removeStaleTemporaries(".", false);
    std::vector<std::string> folders = {"Cache", "Downloads", "Logs", "Mods", "Saves", "Security"};
    // A data directory named by an empty word is "/" here: the walk would go
    // through the whole file system and remove what other programs are
    // writing. Start-up fails on it later (no data directory was named).
    if (!base.empty() && base != "/")
        folders.insert(folders.begin(), base);
    for (const std::string& folder : folders) {
        std::vector<std::string> more = removeStaleTemporaries(folder, true);
        removed.insert(removed.end(), more.begin(), more.end());
    }
    if (CAppLogFile* log = getAppLog())
        for (const std::string& path : removed)
            log->printf("Removed a temporary file left by an earlier run: %s", path.c_str());
}

// Writes the process id to "Logs/pid.txt"; 0, or the errno of the failure.
int writePidFile()
{
    std::FILE* pidFile = std::fopen("Logs/pid.txt", "w");
    if (!pidFile)
        return errno ? errno : EIO;
    const bool written = std::fprintf(pidFile, "%d", static_cast<int>(::getpid())) > 0;
    const int error = errno;
    if (std::fclose(pidFile) != 0 || !written)
        return written ? errno : error;
    return 0;
}
} // namespace

CApplication* getApplication() { return g_application; }

CApplication::CApplication()
{
    g_application = this;
    installBaseLayerServices();
    setApplicationAutoconfigData(&autoconfigData);
}

CApplication::~CApplication()
{
    // After a run with onlyautoupdate the updater is still there.
    delete getUpdater();
    if (g_application == this) {
        g_application = nullptr;
        setApplicationAutoconfigData(nullptr);
    }
}

int computeBuildNumber(const char* buildDate)
{
    static const char* const months[11] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov"};
    static const int offsets[12] = {-40285, -40254, -40226, -40195, -40165, -40134,
                                    -40104, -40073, -40042, -40012, -39981, -39951};
    if (!buildDate || std::strlen(buildDate) < 11)
        return 0;
    const int day = std::atoi(buildDate + 4);
    const int year = std::atoi(buildDate + 7);
    int month = 11; // December, and any name that matches none of the others
    for (int i = 0; i < 11; ++i) {
        if (strncasecmp(buildDate, months[i], 3) == 0) {
            month = i;
            break;
        }
    }
    int number = offsets[month] + day + static_cast<int>((year - 1901) * 365.25);
    if (month >= 2 && year % 4 == 0)
        number += 1;
    return number;
}

void CApplication::Run(int argc, char** argv)
{
    std::printf("Orv started\n");
    std::fflush(stdout);
    gameModuleAlive = true;

    CGameModule* gameModule = new CGameModule();
    runningModule = gameModule;

    CAppConsole console;
    setConsole(&console);

    if (!lockWorkingFolder()) {
        const char* refusal = "Another Orv process runs in this folder: this one does not start "
                              "(the two would overwrite each other's Logs/pid.txt, logs and autoconfig file)\n";
        std::fputs(refusal, stdout);
        std::fputs(refusal, stderr);
        std::fflush(stdout);
        startupFailed = true;
        delete runningModule;
        setConsole(nullptr);
        return;
    }

    updateResult = 0;
    baseDir = "Base";
    baseDir += "/";
    modsDir = "./../Mods";
    modsDir += "/";

    CAppLogFile* appLog = new CAppLogFile("Logs/app.txt", true);
    setAppLog(appLog);
    appLog->write(name.c_str());

    parseCommandLine(argc, argv);

    if (!readAutoconfig()) {
        delete runningModule;
        setConsole(nullptr);
        return;
    }

    if (fileOpens("Orv.exe") || fileOpens("Orv") || fileOpens("Rurader")) {
        for (const char* dir : applicationDirectories)
            ::mkdir(dir, 0775);
    }
    // The log was opened before its directory could exist; lines written so
    // far are kept and go to the file now.
    appLog->reopen();

    // Temporaries an earlier run left when it ended in the middle of a write
    // (a save, a security file, the autoconfig file, a download). The folder
    // is ours alone now, and nothing is being written yet.
    removeStaleTemporariesOfEarlierRuns(baseDir);

    std::printf("PID: %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    const int pidError = writePidFile();
    if (pidError != 0 || !appLog->isOpen()) {
        // Said once here and once in the console when the game opens it.
        logsWarning = fmt::format("Logs/ cannot be written ({}): this run keeps no log files, no pid file "
                                  "and no instance report",
                                  pidError ? std::strerror(pidError) : "the application log does not open");
        std::fprintf(stderr, "%s\n", logsWarning.c_str());
        std::fflush(stderr);
    }

    char cwd[4096];
    workingDir = ::getcwd(cwd, sizeof(cwd)) ? cwd : "";
    workingDir += "/";
    workingDir = withForwardSlashes(workingDir);
    std::printf("Starting in directory: %s\n", workingDir.c_str());
    std::fflush(stdout);
    if (::chdir(workingDir.c_str()) != 0)
        std::fputs("Failed to change directory", stderr);

    const int buildNumber = computeBuildNumber(__DATE__);
    name = "Engine";
    version = fmt::format("E{}", buildNumber).c_str();

    CUpdater* updater = new CUpdater(argc, argv);
    setUpdater(updater);
    updater->run();

    if (onlyAutoUpdate) {
        // The updater is left to the end of the process.
        delete runningModule;
        setConsole(nullptr);
        return;
    }

    updateResult = updater->result;
    delete updater;
    setUpdater(nullptr);
    if (updateResult == 0)
        gameModule->Start(argc, argv);
    else
        delete runningModule;
    gameModuleAlive = false;
    setConsole(nullptr);
}

bool CApplication::readAutoconfig()
{
    const core::stringc path = getWorkingDirPath(autoconfigFile.c_str());
    std::string text;
    std::string reason;
    switch (readAutoconfigText(path.c_str(), text, reason)) {
    case AutoconfigRead::Read: {
        std::istringstream in(text);
        autoconfigData.Parse(in);
        autoconfigData.failed = false;
        autoconfigData.fileName = path.c_str();
        return true;
    }
    case AutoconfigRead::Missing:
        getAppLog()->printf("Generating autoconfig file");
        // The file holds passwords: it is created readable by its owner alone.
        // Only a name that nothing has is taken.
        if (createPrivateFile(path.c_str()))
            return true;
        getAppLog()->printf("Could not create autoconfig file %s", path.c_str());
        break;
    case AutoconfigRead::Failed:
        getAppLog()->printf("Could not read autoconfig file '%s': %s. The file is left as it is; start-up stops",
                            path.c_str(), reason.c_str());
        break;
    }
    startupFailed = true;
    pauseAfterFailedStartup();
    return false;
}

int CApplication::parseCommandLine(int argc, char** argv)
{
    autoUpdate = true;
    scriptedMenus = false;
    useSteam = false;
    onlyAutoUpdate = false;
    autoconfigFile = "autoconfig.cfg";
    autostartScript = "Scripts/server_autostart.as";

    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (!word)
            continue;
        auto is = [&](const char* key) { return std::strcmp(argv[i], key) == 0; };
        if (is("onlyautoupdate")) {
            onlyAutoUpdate = true;
            std::printf("Running solely to Update\n");
        }
        if (is("noautoupdate")) {
            autoUpdate = false;
            std::printf("Running without AutoUpdate\n");
        }
        if (is("steam")) {
            useSteam = true;
            std::printf("Running with Steamworks\n");
        }
        if (is("menus") || is("newmenus")) {
            scriptedMenus = true;
            std::printf("Running with scripted menus\n");
        }
        if (is("oldmenus")) {
            scriptedMenus = false;
            std::printf("Running with old menus\n");
        }
        if (is("noconsole"))
            std::printf("Closing console\n");
        // A word with a value takes the next word and moves onto it, so the
        // later tests of this step look at the value word.
        if (is("autoconfig") && i + 1 < argc)
            autoconfigFile = argv[++i];
        if (is("autostart") && i + 1 < argc)
            autostartScript = argv[++i];
        if (is("base") && i + 1 < argc) {
            baseDir = argv[++i];
            baseDir += "/";
        }
    }
    std::fflush(stdout);
    return 0;
}

core::stringc CApplication::getWorkingDirPath(const char* path)
{
    core::stringc result = workingDir;
    result += path;
    return result;
}

core::stringc CApplication::resolveDataFile(const char* path)
{
    CAppLogFile* log = getAppLog();
    auto remember = [&](const core::stringc& file, const char* message) {
        for (u32 i = 0; i < usedDataFiles.size(); ++i)
            if (usedDataFiles[i] == file)
                return;
        usedDataFiles.push_back(file);
        if (log)
            log->printf(message, file.c_str());
    };
    if (fileOpens(path)) {
        core::stringc result = withForwardSlashes(path);
        remember(result, "Using file '%s'");
        return result;
    }
    core::stringc fallback = "../Base/";
    fallback += path;
    fallback = withForwardSlashes(fallback);
    if (fileOpens(fallback.c_str()))
        remember(fallback, "File not found. Using default file '%s'");
    else if (log)
        log->printf("File not found '%s'", path);
    return fallback;
}

void CApplication::Shutdown()
{
    if (runningModule)
        runningModule->Shutdown();
}

void CApplication::ResetStarted()
{
    if (runningModule)
        runningModule->ResetStarted();
}

bool CApplication::DownloadFile(const char* baseAddress, const char* fileName, const char* targetDir, int timeoutSeconds)
{
    CAppLogFile* log = getAppLog();
    if (log)
        log->printf("APP: downloading file %s/%s", baseAddress, fileName);
    CCurl curl;
    curl.downloadFile(baseAddress, fileName, targetDir, timeoutSeconds);
    const int error = curl.result;
    if (error != 0 && log)
        log->printf("APP: error downloading file to %s (err %i)", targetDir, error);
    return error == 0;
}

std::string CApplication::getPlatformTag() { return updatePlatformPrefix(productInfo.updateBaseUrl); }
