#pragma once
// The update check: compares the installed version list ("App/version.txt")
// with the update service's current one, downloaded to "Cache/version.txt".
// The download runs on a worker thread, so no tick waits on the network; the
// comparison and its log lines run on the main thread. Without an update
// service address nothing is started.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class CCurl;

class CUpdateCheck
{
public:
    CUpdateCheck();
    ~CUpdateCheck();
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;

    // Starts the download on a worker thread; false when no update service
    // is set, its address is refused or a check is still running.
    bool start();
    // Main thread: once the worker has finished, compares the two lists and
    // answers whether an update is available; nullopt while none finished.
    std::optional<bool> poll();
    // Start and wait (bounded by the download's 2-second time-out).
    bool checkNow();
    // Waits for a running worker and forgets its answer.
    void stop();
    bool running() const { return worker.joinable(); }

    // True unless the last finished check read both version files.
    bool updateCheckFailed = true;

private:
    bool evaluate(bool downloaded);

    std::thread worker;
    std::unique_ptr<CCurl> curl;
    std::atomic<bool> finished{false};
    std::atomic<int> downloadResult{0};
};

// The game's one update check.
CUpdateCheck& gameUpdateCheck();

// Compares two version files as the check does: true when both start with
// "version_file", their version words differ and the downloaded one is a
// version list. Logs what it finds; clears checkFailed when both were read.
bool compareVersionFiles(const std::string& downloaded, const std::string& installed, bool& checkFailed);

// Start-up in Steam mode: the check (waiting for it), then, when it could be
// made, the move of stray data files below the current (data) directory.
void runStartupUpdateCheck();
// Moves the data files that the version list does not name into "./old/".
void moveStrayDataFiles(const std::string& versionListPath);
