// When the window polls and when it leans on the event channel: how a closed
// channel is taken, the back-off of the attempts, sleep and network changes.
#include "chat/eventchannelpolicy.h"

#include <QTest>

namespace {
constexpr int kTickMs = 3000; // the window's refresh pace
const QDateTime kStart(QDate(2027, 1, 5), QTime(8, 0), Qt::UTC);
} // namespace

Q_DECLARE_METATYPE(EventChannelPolicy::Loss)
Q_DECLARE_METATYPE(EventChannelPolicy::State)

class TestEventChannelPolicy : public QObject
{
    Q_OBJECT

private slots:
    void closedChannel_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<EventChannelPolicy::Loss>("loss");
        QTest::addColumn<EventChannelPolicy::State>("state");
        using Loss = EventChannelPolicy::Loss;
        using State = EventChannelPolicy::State;
        QTest::newRow("connection lost") << 0 << Loss::Retry << State::Down;
        QTest::newRow("service stopping") << 503 << Loss::Retry << State::Down;
        QTest::newRow("session ended") << 401 << Loss::SignIn << State::Off;
        QTest::newRow("service without the channel") << 404 << Loss::Poll << State::Unsupported;
        QTest::newRow("no such method") << 405 << Loss::Poll << State::Unsupported;
    }
    void closedChannel()
    {
        QFETCH(int, status);
        QFETCH(EventChannelPolicy::Loss, loss);
        QFETCH(EventChannelPolicy::State, state);
        EventChannelPolicy policy;
        policy.signedIn();
        policy.opened(kStart);
        QVERIFY(!policy.polling());
        QCOMPARE(policy.closed(status, kStart, 0.0), loss);
        QCOMPARE(policy.state(), state);
        // Whatever the reason, the window polls again (or signs in).
        QVERIFY(policy.polling());
        // Only a lost channel is tried again; a service without one is polled for the session.
        bool attempted = false;
        for (int at = kTickMs; at < 10 * kTickMs && !attempted; at += kTickMs)
            attempted = policy.attemptDue(kStart.addMSecs(at));
        QCOMPARE(attempted, loss == EventChannelPolicy::Loss::Retry);
    }

    void attemptsBackOffAndComeBackAtOnce()
    {
        EventChannelPolicy policy;
        policy.signedIn();
        QDateTime now = kStart;
        // Ten failed attempts in a row space out: far fewer than one per tick.
        int attempts = 0;
        policy.closed(0, now, 0.0);
        for (int tick = 0; tick < 40; ++tick) {
            now = now.addMSecs(kTickMs);
            if (policy.attemptDue(now)) {
                ++attempts;
                policy.attempting();
                policy.closed(0, now, 0.0);
            }
        }
        QVERIFY2(attempts < 15, qPrintable(QString::number(attempts)));
        // A network change tries at once.
        policy.networkChanged();
        QVERIFY(policy.attemptDue(now.addMSecs(1)));
    }

    void sleepGapReopensAHeldChannel()
    {
        EventChannelPolicy policy;
        policy.signedIn();
        QVERIFY(!policy.attemptDue(kStart));
        policy.opened(kStart);
        QVERIFY(!policy.attemptDue(kStart.addMSecs(kTickMs)));
        // The machine slept for an hour: the held connection may be dead.
        QVERIFY(policy.attemptDue(kStart.addSecs(3600)));
        QVERIFY(policy.polling());
    }

    void safetyRefreshWhileUp()
    {
        EventChannelPolicy policy;
        policy.signedIn();
        policy.opened(kStart);
        QVERIFY(!policy.safetyRefreshDue(kStart.addSecs(EventChannelPolicy::kSafetyRefreshSeconds - 1)));
        const QDateTime due = kStart.addSecs(EventChannelPolicy::kSafetyRefreshSeconds);
        QVERIFY(policy.safetyRefreshDue(due));
        policy.refreshed(due);
        QVERIFY(!policy.safetyRefreshDue(due.addSecs(1)));
    }
};

QTEST_GUILESS_MAIN(TestEventChannelPolicy)
#include "test_eventchannelpolicy.moc"
