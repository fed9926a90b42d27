#include "app/Interrupt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

#include "app/EnvironmentSeconds.h"

namespace {
std::atomic<bool> interruptRequest{false};
std::atomic<int> interruptsSeen{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
// Posted by the handler (sem_post is async-signal-safe) to wake the watchdog.
sem_t watchdogWake;
std::atomic<bool> watchdogStarted{false};
// Set by the main loop's first look at the request.
std::atomic<bool> mainLoopStarted{false};
// Ticks the main loop has finished.
std::atomic<unsigned long long> ticksDone{0};

void say(const char* text, size_t size)
{
    ssize_t written = ::write(STDOUT_FILENO, text, size);
    (void)written;
}

// Ends the process the way an unhandled Ctrl+C does.
[[noreturn]] void endByInterrupt()
{
    std::signal(SIGINT, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), SIGINT);
    // Not reached unless the signal could not be delivered.
    ::_exit(130);
}

double monotonicSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int graceSeconds() { return secondsFromEnvironment("ORV_INTERRUPT_GRACE_SECONDS", kInterruptGraceSeconds, 3600); }

void watchdog(int grace)
{
    for (;;) {
        while (::sem_wait(&watchdogWake) != 0 && errno == EINTR) {
        }
        // The grace period runs while the main loop runs: a Ctrl+C during a
        // long start-up is carried out by the loop's first frame.
        double armedSince = -1;
        unsigned long long ticksSeen = ticksDone.load();
        while (interruptRequest.load()) {
            const double now = monotonicSeconds();
            const unsigned long long ticks = ticksDone.load();
            if ((armedSince < 0 && mainLoopStarted.load()) || ticks != ticksSeen)
                armedSince = now;
            ticksSeen = ticks;
            if (armedSince >= 0 && now - armedSince >= grace)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (interruptRequest.load()) {
            char message[160];
            const int length = std::snprintf(message, sizeof(message),
                                             "Ctrl+C: the game did not stop within %d seconds (a tick that does "
                                             "not end); ending the process now\n",
                                             grace);
            say(message, size_t(std::clamp(length, 0, int(sizeof(message)) - 1)));
            endByInterrupt();
        }
    }
}
} // namespace

void onSigInt(int)
{
    if (interruptsSeen.fetch_add(1) > 0) {
        static const char message[] = "Ctrl+C again: ending the process now\n";
        say(message, sizeof(message) - 1);
        endByInterrupt();
    }
    static const char message[] = "Ctrl+C detected\n";
    say(message, sizeof(message) - 1);
    interruptRequest.store(true);
    if (watchdogStarted.load())
        ::sem_post(&watchdogWake);
}

void installInterruptHandler()
{
    if (!watchdogStarted.exchange(true)) {
        ::sem_init(&watchdogWake, 0, 0);
        std::thread(watchdog, graceSeconds()).detach();
    }
    struct sigaction action {};
    action.sa_handler = onSigInt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    // A process started with SIGINT blocked (its parent's mask goes over
    // exec) would keep every Ctrl+C pending for ever; one that came before
    // this point is taken by the handler now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void noteTickDone() { ticksDone.fetch_add(1, std::memory_order_relaxed); }

bool takeInterruptRequest()
{
    mainLoopStarted.store(true);
    return interruptRequest.exchange(false);
}

bool interruptPending() { return interruptRequest.load(std::memory_order_relaxed); }

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
