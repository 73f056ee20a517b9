#pragma once

#include "service/storage.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune::service {

// Prunes what only grows otherwise: expired sessions and failed sign-ins no
// lock or window can make matter any more. Runs on a thread of its own every
// interval, each run in short batches (a short write each) and a bounded
// number of them, so a long backlog is worked off over several runs and
// never holds the database for long.
class Housekeeper
{
public:
    struct Rules
    {
        static constexpr std::int64_t kDefaultIntervalSeconds = 60;
        std::chrono::milliseconds interval{kDefaultIntervalSeconds * 1000};
        int batch = 500;        // rows per statement
        int batchesPerRun = 20; // of each kind
    };
    // What one run removed.
    struct Pruned
    {
        std::int64_t sessions = 0;
        std::int64_t signInKeys = 0;
        bool failed = false;
    };
    using Clock = std::function<std::int64_t()>; // milliseconds since the epoch

    Housekeeper(Storage& storage, SignInThrottle& throttle, const Rules& rules, Clock clock);
    ~Housekeeper();
    Housekeeper(const Housekeeper&) = delete;
    Housekeeper& operator=(const Housekeeper&) = delete;

    // One bounded run now, on the caller's thread.
    Pruned runOnce();
    // Runs every interval until stop(); the first run after one interval.
    void start();
    void stop();

private:
    Storage& storage_;
    SignInThrottle& throttle_;
    Rules rules_;
    Clock clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kestrune::service
