#pragma once

#include "service/boundedmap.h"
#include "service/options.h"
#include "service/storage.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrune::service {

// Failed sign-ins (see SignInThrottle) in memory, for one process. Memory
// stays bounded: each table forgets its least recently used entries.
// Thread-safe.
class LoginThrottle final : public SignInThrottle
{
public:
    struct Rules
    {
        int pairLimit = 10;                       // failures for one name from one address
        int addressLimit = 30;                    // failures from one address, whatever the names
        std::int64_t windowMs = 15LL * 60 * 1000; // failures older than this are forgotten
        std::int64_t firstLockMs = 60LL * 1000;
        std::int64_t maxLockMs = 15LL * 60 * 1000;
        // Failures for one name from any addresses: its locks grow too, but
        // never past accountMaxLockMs, so the owner is in after that at most.
        int accountLimit = 20;
        std::int64_t accountFirstLockMs = 30LL * 1000;
        std::int64_t accountMaxLockMs = 5LL * 60 * 1000;
        std::size_t maxEntries = 10000; // per table
    };
    // How failures of one key lock it.
    struct Lock
    {
        int limit;
        std::int64_t firstMs;
        std::int64_t maxMs;
    };
    static Lock pairLock(const Rules& rules) { return {rules.pairLimit, rules.firstLockMs, rules.maxLockMs}; }
    static Lock addressLock(const Rules& rules) { return {rules.addressLimit, rules.firstLockMs, rules.maxLockMs}; }
    static Lock accountLock(const Rules& rules)
    {
        return {rules.accountLimit, rules.accountFirstLockMs, rules.accountMaxLockMs};
    }
    // Valid names are at most this many bytes; longer ones all share one key.
    static constexpr std::size_t kMaxNameBytes = 32;

    LoginThrottle() : LoginThrottle(Rules{}) { }
    explicit LoginThrottle(const Rules& rules);

    std::int64_t retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordSuccess(const std::string& address, const std::string& name) override;
    std::optional<std::size_t> forgetQuiet(std::int64_t nowMs, std::size_t limit) override;

    std::size_t entryCount() const;
    const Rules& rules() const { return rules_; }

    // One counted key; a database keeps the same fields.
    struct Entry
    {
        int failures = 0;
        std::int64_t windowStartMs = 0;
        std::int64_t lastFailureMs = 0;
        std::int64_t lockedUntilMs = 0;
        int locks = 0;
    };
    // Counts one failure, locking the key when lock's limit is reached.
    static void applyFailure(Entry& entry, const Lock& lock, std::int64_t nowMs, const Rules& rules);
    // Before this time a key's last failure no longer matters, unless it is still locked.
    static std::int64_t quietBefore(std::int64_t nowMs, const Rules& rules);
    static std::string pairKey(const std::string& address, const std::string& name);
    // The address as the throttle counts it: an IPv6 address by its /64 (one
    // subscriber's whole network), anything else as it is.
    static std::string addressKey(const std::string& address);

private:
    std::int64_t waitMs(const Entry* entry, std::int64_t nowMs) const;

    Rules rules_;
    mutable std::mutex mutex_;
    BoundedMap<Entry> pairs_;
    BoundedMap<Entry> addresses_;
    BoundedMap<Entry> accounts_;
};

// Per-user token bucket for sends: a burst, then a steady rate that a person
// typing never reaches. Bounded like LoginThrottle (a forgotten user starts
// again with a full bucket). Thread-safe.
class SendRateLimiter
{
public:
    struct Rules
    {
        std::int64_t burst = Limits::kSendBurst;
        double perSecond = 2.0;
        std::size_t maxEntries = 10000;
    };

    SendRateLimiter() : SendRateLimiter(Rules{}) { }
    explicit SendRateLimiter(const Rules& rules);

    // Takes one send from the user's bucket: 0 when allowed, otherwise the
    // whole seconds until the next send is.
    std::int64_t take(const std::string& user, std::int64_t nowMs);

    std::size_t entryCount() const;

private:
    struct Bucket
    {
        double tokens = -1; // below 0: new, starts full
        std::int64_t lastMs = 0;
    };

    Rules rules_;
    mutable std::mutex mutex_;
    BoundedMap<Bucket> buckets_;
};

} // namespace kestrune::service
