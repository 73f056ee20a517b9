/*
 * Limits sign-in attempts and sends in memory, taking the current time from the caller instead of
 * reading a clock. A failed sign-in is counted under the address and name together, under the
 * address, and under the name if it could exist; the longest lock among them decides the wait.
 * Addresses are used exactly as passed, so callers must give the same form, such as addressKey's
 * result, to every call. Sends draw on a token bucket per user. Each class guards its tables with
 * one mutex.
 */
#include "service/loginthrottle.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cmath>
#include <iterator>
#include <netinet/in.h>

namespace kestrune::service {

namespace {

// Rounds up so that nobody is told to retry too early: 1 ms gives 1, 1000 gives 1, 1001 gives 2.
std::int64_t wholeSeconds(std::int64_t ms) { return ms <= 0 ? 0 : (ms + 999) / 1000; }

constexpr int kMaxLockDoublings = 20; // keeps the shift defined; maxLockMs caps long before

} // namespace

LoginThrottle::LoginThrottle(const Rules& rules)
    : rules_(rules), pairs_(rules.maxEntries), addresses_(rules.maxEntries), accounts_(rules.maxEntries)
{ }

std::string LoginThrottle::addressKey(const std::string& address)
{
    in6_addr v6{};
    // IPv4-mapped addresses keep their full text; cut to 64 bits they would all fall into one key.
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return address;
    constexpr std::size_t kNetworkBytes = 8;
    // Clearing the lower 8 bytes turns 2001:db8:1:2:3::1 into 2001:db8:1:2::/64.
    std::fill(std::begin(v6.s6_addr) + kNetworkBytes, std::end(v6.s6_addr), std::uint8_t{0});
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (!inet_ntop(AF_INET6, &v6, text.data(), text.size()))
        return address;
    return std::string(text.data()) + "/64";
}

std::string LoginThrottle::pairKey(const std::string& address, const std::string& name)
{
    // Names that cannot be valid are not kept whole: they all count as one.
    const std::string counted = name.size() > kMaxNameBytes ? std::string() : name;
    return address + '\n' + counted;
}

std::int64_t LoginThrottle::waitMs(const Entry* entry, std::int64_t nowMs) const
{
    // No entry and an expired lock both mean no wait.
    return entry ? std::max<std::int64_t>(0, entry->lockedUntilMs - nowMs) : 0;
}

void LoginThrottle::applyFailure(Entry& entry, const Lock& lock, std::int64_t nowMs, const Rules& rules)
{
    // A key quiet for a window after its last lock could have run out starts over.
    if (entry.locks > 0 && nowMs - entry.lastFailureMs >= lock.maxMs + rules.windowMs)
        entry.locks = 0;
    // The window is fixed from its first failure and does not slide with later ones.
    if (entry.failures == 0 || nowMs - entry.windowStartMs >= rules.windowMs) {
        entry.failures = 0;
        entry.windowStartMs = nowMs;
    }
    entry.lastFailureMs = nowMs;
    if (++entry.failures < lock.limit)
        return;
    const int doublings = std::min(entry.locks, kMaxLockDoublings);
    // Each further lock doubles until the cap: with the default pair rules 1, 2, 4, 8, then 15
    // minutes, since 16 exceeds maxLockMs.
    entry.lockedUntilMs = nowMs + std::min(lock.firstMs << doublings, lock.maxMs);
    ++entry.locks;
    // The next lock again needs the full number of failures, while locks remembers how far the
    // doubling has gone.
    entry.failures = 0;
}

std::int64_t LoginThrottle::retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    const std::int64_t account = name.empty() ? 0 : waitMs(accounts_.find(name), nowMs);
    return wholeSeconds(std::max(
        {waitMs(addresses_.find(address), nowMs), waitMs(pairs_.find(pairKey(address, name)), nowMs), account}));
}

void LoginThrottle::recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    applyFailure(pairs_.touch(pairKey(address, name)), pairLock(rules_), nowMs, rules_);
    applyFailure(addresses_.touch(address), addressLock(rules_), nowMs, rules_);
    // Names that cannot exist are nobody's account.
    if (!name.empty() && name.size() <= kMaxNameBytes)
        applyFailure(accounts_.touch(name), accountLock(rules_), nowMs, rules_);
}

void LoginThrottle::recordSuccess(const std::string& address, const std::string& name)
{
    std::lock_guard lock(mutex_);
    // The address's own count stays, so one successful sign-in does not wipe out its failures on
    // other names.
    pairs_.erase(pairKey(address, name));
    // The owner is in: what strangers spent of the account's budget is forgotten.
    accounts_.erase(name);
}

std::int64_t LoginThrottle::quietBefore(std::int64_t nowMs, const Rules& rules)
{
    // With the default rules this is 30 minutes before nowMs.
    return nowMs - rules.maxLockMs - rules.windowMs;
}

std::optional<std::size_t> LoginThrottle::forgetQuiet(std::int64_t nowMs, std::size_t limit)
{
    // Each table is in the order of the last failure, so the quiet keys are its oldest.
    const std::int64_t before = quietBefore(nowMs, rules_);
    const auto quiet = [&](const Entry& entry) { return entry.lastFailureMs < before && entry.lockedUntilMs < nowMs; };
    std::lock_guard lock(mutex_);
    // One limit covers all three tables: what the pairs use up is no longer available to
    // addresses, then accounts.
    const std::size_t pairs = pairs_.forgetOldest(limit, quiet);
    const std::size_t addresses = addresses_.forgetOldest(limit - pairs, quiet);
    return pairs + addresses + accounts_.forgetOldest(limit - pairs - addresses, quiet);
}

std::size_t LoginThrottle::entryCount() const
{
    std::lock_guard lock(mutex_);
    return pairs_.size() + addresses_.size() + accounts_.size();
}

SendRateLimiter::SendRateLimiter(const Rules& rules) : rules_(rules), buckets_(rules.maxEntries) { }

std::int64_t SendRateLimiter::take(const std::string& user, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    Bucket& bucket = buckets_.touch(user);
    const double burst = static_cast<double>(rules_.burst);
    if (bucket.tokens < 0)
        bucket.tokens = burst;
    else
        bucket.tokens = std::min(burst, bucket.tokens
                                            + static_cast<double>(std::max<std::int64_t>(0, nowMs - bucket.lastMs))
                                                  / 1000.0 * rules_.perSecond);
    // Stored on refusal too, because the refill up to now is already in tokens; otherwise the same
    // time would be credited twice.
    bucket.lastMs = nowMs;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return 0;
    }
    // With 0.5 tokens at 0.25 per second the wait is 2 seconds; the minimum of 1 keeps a refusal
    // distinct from the 0 that means allowed.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil((1.0 - bucket.tokens) / rules_.perSecond)));
}

std::size_t SendRateLimiter::entryCount() const
{
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

} // namespace kestrune::service
