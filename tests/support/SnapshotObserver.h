#pragma once
// A player in game, served on a thread of its own, that notes when each of
// the server's snapshots arrives: a test floods the server meanwhile and
// then asks how long the player went without one.
//
//   orvtest::SnapshotObserver observer;
//   ASSERT_TRUE(observer.join(port, build));
//   observer.start();
//   ... flood ...
//   EXPECT_LT(observer.stop(), std::chrono::seconds(1));
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "support/ProtocolClient.h"

namespace orvtest {

class SnapshotObserver
{
public:
    using Clock = std::chrono::steady_clock;

    ~SnapshotObserver() { stop(); }

    // Joins the game over its own connection; false when it did not get in.
    bool join(int port, uint32_t build, const std::string& name = "Observer")
    {
        return client.connect(port) && client.joinUntil(JoinStep::InGame, build, name);
    }
    // Starts serving the connection and noting the snapshots.
    void start()
    {
        stopping.store(false);
        last = Clock::now();
        longest = Clock::duration::zero();
        worker = std::thread([this] {
            size_t seen = client.receivedTypes.size();
            while (!stopping.load()) {
                client.service(std::chrono::milliseconds(5));
                bool snapshot = false;
                for (; seen < client.receivedTypes.size(); ++seen)
                    snapshot = snapshot || client.receivedTypes[seen] == 6;
                const auto now = Clock::now();
                std::lock_guard<std::mutex> lock(mutex);
                if (now - last > longest)
                    longest = now - last;
                if (snapshot)
                    last = now;
            }
        });
    }
    // Stops serving; the longest time without a snapshot since start().
    Clock::duration stop()
    {
        stopping.store(true);
        if (worker.joinable())
            worker.join();
        std::lock_guard<std::mutex> lock(mutex);
        return longest;
    }
    // Whether the server ended the connection (read after stop()).
    bool ended() const { return client.ended; }

    ProtocolClient client;

private:
    std::atomic<bool> stopping{false};
    std::thread worker;
    std::mutex mutex;
    Clock::time_point last{};
    Clock::duration longest{};
};

} // namespace orvtest
