#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrune::service {

// Counts failed sign-ins per user name in a sliding window; thread-safe.
class LoginThrottle
{
public:
    static constexpr int kMaxFailures = 10;
    static constexpr std::int64_t kWindowMs = 5LL * 60 * 1000;

    // True while the name has kMaxFailures failures within the window.
    bool blocked(const std::string& name, std::int64_t nowMs);
    // Seconds until the oldest counted failure leaves the window.
    std::int64_t retryAfterSeconds(const std::string& name, std::int64_t nowMs);
    void recordFailure(const std::string& name, std::int64_t nowMs);
    void clear(const std::string& name);

private:
    static constexpr std::size_t kSweepThreshold = 10000;
    void prune(std::deque<std::int64_t>& times, std::int64_t nowMs) const;
    void sweep(std::int64_t nowMs);

    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
};

} // namespace kestrune::service
