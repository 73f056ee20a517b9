// Polls while the service does not answer: few requests, back at the first answer.
#include "chat/pollbackoff.h"

#include <QTest>

namespace {
constexpr int kTickMs = 3000; // the window's refresh pace
constexpr int kMinuteMs = 60000;
} // namespace

// Each call takes the time as an argument, so the tests step through a minute without waiting. The
// caller asks due first, then reports failed or answered.
class TestPollBackoff : public QObject
{
    Q_OBJECT

private slots:
    void aMinuteDownAsksLittle_data()
    {
        QTest::addColumn<double>("random01");
        QTest::newRow("no jitter") << 0.0;
        QTest::newRow("most jitter") << 0.999;
    }
    void aMinuteDownAsksLittle()
    {
        QFETCH(double, random01);
        PollBackoff polls;
        const QDateTime start(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC);
        int asked = 0;
        // 60000 / 3000 gives 20 ticks, so polling without any back-off would ask 20 times.
        for (int at = 0; at < kMinuteMs; at += kTickMs) {
            const QDateTime now = start.addMSecs(at);
            if (!polls.due(now))
                continue;
            ++asked;
            // Reported with the time of the request itself, so the wait counts from there.
            polls.failed(now, random01);
        }
        QVERIFY2(asked <= 10, qPrintable(QString::number(asked)));
        QVERIFY(polls.offline());
    }

    void anAnswerBringsThePaceBack()
    {
        PollBackoff polls;
        const QDateTime now(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC);
        QVERIFY(polls.due(now) && !polls.offline());
        for (int i = 0; i < 4; ++i)
            polls.failed(now, 0.0);
        // The fourth wait in a row: 8 s.
        QCOMPARE(polls.secondsLeft(now), 8);
        // Half a second is left and is rounded up to 1, so the countdown does not show 0 while a
        // poll is still not due.
        QCOMPARE(polls.secondsLeft(now.addMSecs(7500)), 1);
        QVERIFY(!polls.due(now.addSecs(7)));
        QVERIFY(polls.due(now.addSecs(8)));
        polls.answered();
        // The same moment was 8 s too early before; one answer clears the whole wait.
        QVERIFY(polls.due(now) && !polls.offline());
        QCOMPARE(polls.secondsLeft(now), 0);
    }
};

QTEST_GUILESS_MAIN(TestPollBackoff)
#include "test_pollbackoff.moc"
