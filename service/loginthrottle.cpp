#include "loginthrottle.h"

namespace kestrune::service {

void LoginThrottle::prune(std::deque<std::int64_t>& times, std::int64_t nowMs) const
{
    while (!times.empty() && nowMs - times.front() >= kWindowMs)
        times.pop_front();
}

void LoginThrottle::sweep(std::int64_t nowMs)
{
    for (auto it = failures_.begin(); it != failures_.end();) {
        prune(it->second, nowMs);
        it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
}

bool LoginThrottle::blocked(const std::string& name, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    auto it = failures_.find(name);
    if (it == failures_.end())
        return false;
    prune(it->second, nowMs);
    return static_cast<int>(it->second.size()) >= kMaxFailures;
}

std::int64_t LoginThrottle::retryAfterSeconds(const std::string& name, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    auto it = failures_.find(name);
    if (it == failures_.end() || it->second.empty())
        return 0;
    const std::int64_t waitMs = kWindowMs - (nowMs - it->second.front());
    return waitMs <= 0 ? 0 : (waitMs + 999) / 1000;
}

void LoginThrottle::recordFailure(const std::string& name, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    if (failures_.size() > kSweepThreshold)
        sweep(nowMs);
    auto& times = failures_[name];
    prune(times, nowMs);
    times.push_back(nowMs);
}

void LoginThrottle::clear(const std::string& name)
{
    std::lock_guard lock(mutex_);
    failures_.erase(name);
}

} // namespace kestrune::service
