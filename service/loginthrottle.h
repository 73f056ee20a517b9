#pragma once

#include "boundedmap.h"
#include "options.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrune::service {

// Failed sign-ins, counted per (client address, name) and per client address
// across names. Reaching a limit locks that key for a while; each further lock
// within the forgetting time lasts twice as long, up to a maximum. A lock on
// one address never refuses another address, so strangers cannot lock a person
// out; an address that tries many names is refused for every name.
// Memory stays bounded: each table forgets its least recently used entries.
// Thread-safe; times are passed in so tests control the clock.
class SignInThrottle
{
public:
    virtual ~SignInThrottle() = default;
    // 0 when a sign-in from address for name may be tried now, otherwise the
    // whole seconds until it may.
    virtual std::int64_t retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs) = 0;
    virtual void recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs) = 0;
    // A right password forgets that pair's failures; the address's count stays,
    // so signing in to one's own account does not reset a spray.
    virtual void recordSuccess(const std::string& address, const std::string& name) = 0;
};

// The counts in memory, for one process.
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
        std::size_t maxEntries = 10000; // per table
    };
    // Valid names are at most this many bytes; longer ones all share one key.
    static constexpr std::size_t kMaxNameBytes = 32;

    LoginThrottle() : LoginThrottle(Rules{}) { }
    explicit LoginThrottle(const Rules& rules);

    std::int64_t retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordSuccess(const std::string& address, const std::string& name) override;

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
    // Counts one failure against limit, locking the key when it is reached.
    static void applyFailure(Entry& entry, int limit, std::int64_t nowMs, const Rules& rules);
    static std::string pairKey(const std::string& address, const std::string& name);

private:
    std::int64_t waitMs(const Entry* entry, std::int64_t nowMs) const;

    Rules rules_;
    mutable std::mutex mutex_;
    BoundedMap<Entry> pairs_;
    BoundedMap<Entry> addresses_;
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
