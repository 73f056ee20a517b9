/*
 * Removes expired sessions and stale sign-in records in bounded batches, either once on the
 * caller's thread or repeatedly on its own. mutex_ guards stopping_ and thread_, and is released
 * while a run is under way.
 */
#include "service/housekeeping.h"

#include <cstdio>
#include <utility>

namespace kestrune::service {

Housekeeper::Housekeeper(Storage& storage, SignInThrottle& throttle, const Rules& rules, Clock clock)
    : storage_(storage), throttle_(throttle), rules_(rules), clock_(std::move(clock))
{ }

Housekeeper::~Housekeeper() { stop(); }

Housekeeper::Pruned Housekeeper::runOnce()
{
    Pruned pruned;
    const std::int64_t now = clock_();
    for (int i = 0; i < rules_.batchesPerRun; ++i) {
        const std::optional<int> removed = storage_.deleteExpiredSessions(now, rules_.batch);
        pruned.failed = pruned.failed || !removed;
        pruned.sessions += removed.value_or(0);
        // A short batch means nothing is left. A failure counts as zero and ends this loop too,
        // but the sign-in records are still tried.
        if (removed.value_or(0) < rules_.batch)
            break;
    }
    const auto batch = static_cast<std::size_t>(rules_.batch);
    for (int i = 0; i < rules_.batchesPerRun; ++i) {
        const std::optional<std::size_t> forgotten = throttle_.forgetQuiet(now, batch);
        pruned.failed = pruned.failed || !forgotten;
        pruned.signInKeys += static_cast<std::int64_t>(forgotten.value_or(0));
        if (forgotten.value_or(0) < batch)
            break;
    }
    return pruned;
}

void Housekeeper::start()
{
    std::lock_guard guard(mutex_);
    if (thread_.joinable() || rules_.interval.count() <= 0)
        return;
    stopping_ = false;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so a stop that came during a run ends the loop
        // at once.
        while (!wake_.wait_for(lock, rules_.interval, [this] { return stopping_; })) {
            lock.unlock();
            const Pruned pruned = runOnce();
            if (pruned.failed)
                std::fprintf(stderr, "kestrune-service: housekeeping could not prune everything; tries again later\n");
            lock.lock();
        }
    });
}

void Housekeeper::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taking the thread out under the lock lets only one caller join it. The join itself comes
        // after the lock is released, because the loop needs mutex_ to see stopping_.
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable())
        thread.join();
}

} // namespace kestrune::service
