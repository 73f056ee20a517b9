// Housekeeping on each backend, in process with a clock of the test's own:
// expired sessions and quiet failed sign-ins go, in bounded runs, and what
// still matters stays.
#include "devsupport/serviceprocess.h"
#include "service/housekeeping.h"
#include "service/loginthrottle.h"
#include "service/pgstorage.h"
#include "service/sqlitestorage.h"
#include "tests/service/teststorage.h"

#include <QtTest>

#include <atomic>
#include <memory>

using namespace kestrune::service;

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr int kExpired = 7;
// Small runs, so that a backlog takes several.
constexpr Housekeeper::Rules kSmallRuns{std::chrono::milliseconds(10), 2, 2};

} // namespace

class TestServiceHousekeeping : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void expiredSessionsGoInBoundedRuns();
    void quietSignInKeysGoLockedOnesStay();
    void oneAccountFromManyAddressesIsBounded();
    void runsOnATimerUntilStopped();

private:
    TestStorage backend_;
    std::unique_ptr<SignInThrottle> throttle_;
    Storage* storage_ = nullptr;
    std::int64_t userId_ = 0;
};

void TestServiceHousekeeping::init()
{
    QString why;
    QVERIFY2(backend_.open(&why), qPrintable(why));
    storage_ = backend_.storage();
    if (PgStorage* postgres = backend_.postgres())
        throttle_ = std::make_unique<PgLoginThrottle>(postgres->pool(), LoginThrottle::Rules{});
    else
        throttle_ = std::make_unique<LoginThrottle>();
    QCOMPARE(storage_->createUser(QStringLiteral("alice"), QStringLiteral("hash"), QStringLiteral("t")),
             StoreStatus::Ok);
    userId_ = storage_->findUser(QStringLiteral("alice"))->id;
}

void TestServiceHousekeeping::cleanup()
{
    throttle_.reset();
    storage_ = nullptr;
    backend_.close();
}

void TestServiceHousekeeping::expiredSessionsGoInBoundedRuns()
{
    for (int i = 0; i < kExpired; ++i) {
        QCOMPARE(storage_->createSession(QStringLiteral("expired%1").arg(i), userId_, kStart, kStart + i * kMinute),
                 StoreStatus::Ok);
    }
    QCOMPARE(storage_->createSession(QStringLiteral("live"), userId_, kStart, kStart + 60 * kMinute), StoreStatus::Ok);
    const std::int64_t now = kStart + 30 * kMinute;
    Housekeeper housekeeper(*storage_, *throttle_, kSmallRuns, [now] { return now; });
    // Two batches of two per run: the backlog of seven goes in two runs.
    const int batchesOfRun = kSmallRuns.batch * kSmallRuns.batchesPerRun;
    QCOMPARE(housekeeper.runOnce().sessions, batchesOfRun);
    QCOMPARE(housekeeper.runOnce().sessions, kExpired - batchesOfRun);
    const Housekeeper::Pruned idle = housekeeper.runOnce();
    QCOMPARE(idle.sessions, 0);
    QVERIFY(!idle.failed);
    const auto live = storage_->findSession(QStringLiteral("live"), now);
    QVERIFY(live);
    QCOMPARE(live->username, QStringLiteral("alice"));
}

void TestServiceHousekeeping::quietSignInKeysGoLockedOnesStay()
{
    const LoginThrottle::Rules rules;
    // An address that failed once long ago, and one locked (repeatedly, so for
    // the longest lock) shortly before the run.
    throttle_->recordFailure("192.0.2.1", "old", kStart);
    const std::int64_t now = kStart + rules.maxLockMs + rules.windowMs + kMinute;
    const std::int64_t lockedAt = now - kMinute;
    for (int i = 0; i < rules.pairLimit * 5; ++i)
        throttle_->recordFailure("192.0.2.2", "bob", lockedAt);
    QVERIFY(throttle_->retryAfterSeconds("192.0.2.2", "bob", now) > 0);

    Housekeeper housekeeper(*storage_, *throttle_, kSmallRuns, [now] { return now; });
    // The old address's three keys (its pair, itself and the account) go; the locked ones stay.
    QCOMPARE(housekeeper.runOnce().signInKeys, 3);
    QCOMPARE(housekeeper.runOnce().signInKeys, 0);
    QVERIFY(throttle_->retryAfterSeconds("192.0.2.2", "bob", now) > 0);
    // Once the lock and a window have passed, those go too.
    const std::int64_t later = lockedAt + rules.maxLockMs + rules.windowMs + kMinute;
    Housekeeper afterwards(*storage_, *throttle_, kSmallRuns, [later] { return later; });
    QCOMPARE(afterwards.runOnce().signInKeys, 3);
}

void TestServiceHousekeeping::oneAccountFromManyAddressesIsBounded()
{
    const LoginThrottle::Rules rules;
    // One failure from each of many addresses: no address nears its own limits.
    for (int i = 0; i < rules.accountLimit; ++i)
        throttle_->recordFailure("198.51.100." + std::to_string(i), "bob", kStart);
    const std::int64_t wait = throttle_->retryAfterSeconds("203.0.113.50", "bob", kStart);
    QVERIFY(wait > 0);
    QVERIFY(wait * 1000 <= rules.accountMaxLockMs);
    QCOMPARE(throttle_->retryAfterSeconds("203.0.113.50", "carol", kStart), 0);
    // The owner after the bound, and what the strangers spent is forgotten.
    const std::int64_t after = kStart + rules.accountMaxLockMs;
    QCOMPARE(throttle_->retryAfterSeconds("203.0.113.50", "bob", after), 0);
    throttle_->recordSuccess("203.0.113.50", "bob");
    for (int i = 0; i < rules.accountLimit - 1; ++i)
        throttle_->recordFailure("192.0.2." + std::to_string(i), "bob", after);
    QCOMPARE(throttle_->retryAfterSeconds("203.0.113.51", "bob", after), 0);
}

void TestServiceHousekeeping::runsOnATimerUntilStopped()
{
    for (int i = 0; i < kExpired; ++i)
        QCOMPARE(storage_->createSession(QStringLiteral("s%1").arg(i), userId_, kStart, kStart), StoreStatus::Ok);
    std::atomic<int> runs = 0;
    Housekeeper housekeeper(*storage_, *throttle_, kSmallRuns, [&runs] {
        ++runs;
        return kStart + kMinute;
    });
    housekeeper.start();
    QTRY_VERIFY(runs.load() >= 3);
    housekeeper.stop();
    const int stoppedAt = runs.load();
    QCOMPARE(storage_->deleteExpiredSessions(kStart + kMinute, kExpired), std::optional<int>(0));
    QTest::qWait(50);
    QCOMPARE(runs.load(), stoppedAt);
}

QTEST_GUILESS_MAIN(TestServiceHousekeeping)
#include "test_service_housekeeping.moc"
