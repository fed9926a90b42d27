#include "app/Interrupt.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<bool> interruptRequest{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void onSigInt(int)
{
    static const char message[] = "Ctrl+C detected\n";
    ssize_t written = ::write(STDOUT_FILENO, message, sizeof(message) - 1);
    (void)written;
    interruptRequest.store(true);
    std::signal(SIGINT, SIG_DFL);
}

void installInterruptHandler() { std::signal(SIGINT, onSigInt); }

bool takeInterruptRequest() { return interruptRequest.exchange(false); }
