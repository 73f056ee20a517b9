// The sign-in throttle and the send limiter, in process with a clock of the test's own.
#include "service/loginthrottle.h"

#include <QtTest>

#include <string>

namespace {

using Rules = kestrune::service::LoginThrottle::Rules;
using kestrune::service::LoginThrottle;
using kestrune::service::SendRateLimiter;

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kSecond = 1000;

void failTimes(LoginThrottle& throttle, const std::string& address, const std::string& name, int times,
               std::int64_t nowMs)
{
    for (int i = 0; i < times; ++i)
        throttle.recordFailure(address, name, nowMs);
}

} // namespace

class TestServiceThrottle : public QObject
{
    Q_OBJECT

private slots:
    void strangerCannotLockAPersonOut();
    void oneAddressTryingManyNamesIsRefused();
    void locksGrowThenAreForgotten();
    void rightPasswordForgetsOnlyThatPair();
    void oneAccountFromManyAddressesIsSlowedAndBounded();
    void addressesAsCounted_data();
    void addressesAsCounted();
    void memoryStaysBounded();
    void sendsHaveABurstThenASteadyRate();
};

void TestServiceThrottle::strangerCannotLockAPersonOut()
{
    LoginThrottle throttle;
    const Rules& rules = throttle.rules();
    failTimes(throttle, "203.0.113.9", "bob", rules.pairLimit - 1, kStart);
    QCOMPARE(throttle.retryAfterSeconds("203.0.113.9", "bob", kStart), 0);
    throttle.recordFailure("203.0.113.9", "bob", kStart);
    QCOMPARE(throttle.retryAfterSeconds("203.0.113.9", "bob", kStart), rules.firstLockMs / kSecond);
    // Bob at home is not refused, nor is the stranger for another name.
    QCOMPARE(throttle.retryAfterSeconds("198.51.100.4", "bob", kStart), 0);
    QCOMPARE(throttle.retryAfterSeconds("203.0.113.9", "carol", kStart), 0);
    // The lock ends on time, and Retry-After counts down to it.
    QCOMPARE(throttle.retryAfterSeconds("203.0.113.9", "bob", kStart + rules.firstLockMs - 1500), 2);
    QCOMPARE(throttle.retryAfterSeconds("203.0.113.9", "bob", kStart + rules.firstLockMs), 0);
}

void TestServiceThrottle::oneAddressTryingManyNamesIsRefused()
{
    LoginThrottle throttle;
    const Rules& rules = throttle.rules();
    int refusedAt = -1;
    for (int i = 0; i < 60 && refusedAt < 0; ++i) {
        const std::string name = "user" + std::to_string(i);
        if (throttle.retryAfterSeconds("203.0.113.9", name, kStart) > 0)
            refusedAt = i;
        else
            throttle.recordFailure("203.0.113.9", name, kStart);
    }
    QCOMPARE(refusedAt, rules.addressLimit);
    // Every name is refused from there, a right password included; other addresses are not.
    QVERIFY(throttle.retryAfterSeconds("203.0.113.9", "alice", kStart) > 0);
    QCOMPARE(throttle.retryAfterSeconds("198.51.100.4", "user0", kStart), 0);
}

void TestServiceThrottle::locksGrowThenAreForgotten()
{
    Rules rules;
    rules.pairLimit = 3;
    LoginThrottle throttle(rules);
    std::int64_t now = kStart;
    std::int64_t expectedLockMs = rules.firstLockMs;
    for (int lock = 0; lock < 6; ++lock) {
        failTimes(throttle, "a", "bob", rules.pairLimit, now);
        QCOMPARE(throttle.retryAfterSeconds("a", "bob", now), expectedLockMs / kSecond);
        now += expectedLockMs;
        expectedLockMs = std::min(expectedLockMs * 2, rules.maxLockMs);
    }
    QCOMPARE(expectedLockMs, rules.maxLockMs); // the cap was reached
    // Failures spread wider than the window never add up to a lock...
    now += rules.maxLockMs + rules.windowMs;
    for (int i = 0; i < 2 * rules.pairLimit; ++i) {
        throttle.recordFailure("a", "bob", now);
        QCOMPARE(throttle.retryAfterSeconds("a", "bob", now), 0);
        now += rules.windowMs / (rules.pairLimit - 1);
    }
    // ...and after a quiet spell the next lock is a short one again.
    now += rules.maxLockMs + rules.windowMs;
    failTimes(throttle, "a", "bob", rules.pairLimit, now);
    QCOMPARE(throttle.retryAfterSeconds("a", "bob", now), rules.firstLockMs / kSecond);
}

void TestServiceThrottle::rightPasswordForgetsOnlyThatPair()
{
    LoginThrottle throttle;
    const Rules& rules = throttle.rules();
    failTimes(throttle, "a", "bob", rules.pairLimit - 1, kStart);
    throttle.recordSuccess("a", "bob");
    throttle.recordFailure("a", "bob", kStart);
    QCOMPARE(throttle.retryAfterSeconds("a", "bob", kStart), 0);
    // The address's count across names is kept: signing in to one's own
    // account between guesses does not reset a spray.
    for (int i = 0; i < rules.addressLimit - rules.pairLimit; ++i) {
        throttle.recordFailure("a", "guess" + std::to_string(i), kStart);
        throttle.recordSuccess("a", "mallory");
    }
    QVERIFY(throttle.retryAfterSeconds("a", "mallory", kStart) > 0);
}

void TestServiceThrottle::oneAccountFromManyAddressesIsSlowedAndBounded()
{
    LoginThrottle throttle;
    const Rules& rules = throttle.rules();
    // Each address stays far below its own limits; together they spend the account's budget.
    const auto address = [](int i) { return "198.51.100." + std::to_string(i % 250); };
    std::int64_t now = kStart;
    std::int64_t previousLock = 0;
    int addressIndex = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < rules.accountLimit; ++i)
            throttle.recordFailure(address(addressIndex++), "bob", now);
        const std::int64_t lock = throttle.retryAfterSeconds(address(addressIndex++), "bob", now) * kSecond;
        // Locked for every address, growing, never past the bound.
        QVERIFY(lock > 0);
        QVERIFY(lock >= previousLock);
        QVERIFY(lock <= rules.accountMaxLockMs);
        QCOMPARE(throttle.retryAfterSeconds(address(addressIndex), "carol", now), 0);
        previousLock = lock;
        now += lock;
    }
    QCOMPARE(previousLock, rules.accountMaxLockMs);
    // After the bound, the owner from an address never seen signs in, and that is forgotten.
    QCOMPARE(throttle.retryAfterSeconds("192.0.2.200", "bob", now), 0);
    throttle.recordSuccess("192.0.2.200", "bob");
    throttle.recordFailure(address(addressIndex), "bob", now);
    QCOMPARE(throttle.retryAfterSeconds("192.0.2.201", "bob", now), 0);
}

void TestServiceThrottle::addressesAsCounted_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("counted");
    QTest::newRow("IPv4") << "203.0.113.9"
                          << "203.0.113.9";
    QTest::newRow("IPv6 host") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                               << "2001:db8:1:2::/64";
    QTest::newRow("IPv6 neighbour in the same /64") << "2001:db8:1:2::1"
                                                    << "2001:db8:1:2::/64";
    QTest::newRow("IPv6 next /64") << "2001:db8:1:3::1"
                                   << "2001:db8:1:3::/64";
    QTest::newRow("loopback") << "::1"
                              << "::/64";
    QTest::newRow("IPv4-mapped") << "::ffff:203.0.113.9"
                                 << "::ffff:203.0.113.9";
    QTest::newRow("not an address") << "unknown"
                                    << "unknown";
}

void TestServiceThrottle::addressesAsCounted()
{
    QFETCH(QString, address);
    QFETCH(QString, counted);
    QCOMPARE(QString::fromStdString(LoginThrottle::addressKey(address.toStdString())), counted);
}

void TestServiceThrottle::memoryStaysBounded()
{
    Rules rules;
    rules.maxEntries = 100;
    LoginThrottle throttle(rules);
    // A huge name is not kept: every name longer than a valid one shares one key.
    const std::string huge(200 * 1024, 'x');
    failTimes(throttle, "a", huge, rules.pairLimit, kStart);
    QCOMPARE(throttle.entryCount(), std::size_t(2));
    QVERIFY(throttle.retryAfterSeconds("a", huge + "y", kStart) > 0);

    for (int i = 0; i < 10'000; ++i)
        throttle.recordFailure("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                               "user" + std::to_string(i), kStart + i);
    // Full tables of pairs, addresses and accounts.
    QCOMPARE(throttle.entryCount(), 3 * rules.maxEntries);
    // The oldest went first; what is in use now is kept.
    failTimes(throttle, "b", "bob", rules.pairLimit, kStart + 20'000);
    for (int i = 0; i < static_cast<int>(rules.maxEntries) - 2; ++i)
        throttle.recordFailure("c" + std::to_string(i), "carol", kStart + 20'000);
    QVERIFY(throttle.retryAfterSeconds("b", "bob", kStart + 20'000) > 0);
    QCOMPARE(throttle.entryCount(), 3 * rules.maxEntries);

    SendRateLimiter limiter(SendRateLimiter::Rules{.burst = 5, .perSecond = 1, .maxEntries = 50});
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(limiter.take("user" + std::to_string(i), kStart), 0);
    QCOMPARE(limiter.entryCount(), std::size_t(50));
}

void TestServiceThrottle::sendsHaveABurstThenASteadyRate()
{
    const SendRateLimiter::Rules rules{.burst = 20, .perSecond = 2, .maxEntries = 100};
    SendRateLimiter limiter(rules);
    for (int i = 0; i < rules.burst; ++i)
        QCOMPARE(limiter.take("alice", kStart), 0);
    QCOMPARE(limiter.take("alice", kStart), 1); // the next token comes in half a second
    QCOMPARE(limiter.take("bob", kStart), 0);   // others are not held up

    // Sixty seconds of trying every 100 ms: two sends a second get through.
    int allowed = 0;
    for (std::int64_t t = 100; t <= 60 * kSecond; t += 100)
        allowed += limiter.take("alice", kStart + t) == 0 ? 1 : 0;
    QCOMPARE(allowed, static_cast<int>(60 * rules.perSecond));

    // A long pause refills the bucket to the burst, never beyond.
    const std::int64_t later = kStart + 3600 * kSecond;
    for (int i = 0; i < rules.burst; ++i)
        QCOMPARE(limiter.take("alice", later), 0);
    QVERIFY(limiter.take("alice", later) > 0);
}

QTEST_GUILESS_MAIN(TestServiceThrottle)
#include "test_service_throttle.moc"
