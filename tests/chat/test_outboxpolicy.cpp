// What the outbox does after a failed send: a table of failures → retried or
// not sent, the wait chosen, the reason shown.
#include "chat/outboxpolicy.h"

#include <QTest>

using namespace OutboxPolicy;

// The current time and the random number are handed in as arguments, so each row can name an exact
// wait in milliseconds and nothing here sleeps.
class TestOutboxPolicy : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void backoffDoublesUpToItsCap_data();
    void backoffDoublesUpToItsCap();
};

namespace {
// The moment against which a Retry-After date is measured. It is in UTC because HTTP dates are
// given in GMT.
const QDateTime kNow(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
}

void TestOutboxPolicy::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("retryAfterHeader");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("next");
    QTest::addColumn<qint64>("waitMs");
    QTest::addColumn<QString>("reason");

    const int retry = int(Next::Retry);
    const int notSent = int(Next::NotSent);
    const QString none;
    QTest::newRow("refused connection") << 0 << none << QByteArray() << 0 << retry << qint64(1000) << none;
    QTest::newRow("timeout, third attempt") << 0 << none << QByteArray() << 2 << retry << qint64(4000) << none;
    QTest::newRow("408") << 408 << none << QByteArray() << 0 << retry << qint64(1000) << none;
    QTest::newRow("500") << 500 << QStringLiteral("database error") << QByteArray() << 1 << retry << qint64(2000)
                         << none;
    QTest::newRow("503 with Retry-After seconds")
        << 503 << none << QByteArray("7") << 0 << retry << qint64(7000) << none;
    QTest::newRow("429 without Retry-After") << 429 << none << QByteArray() << 3 << retry << qint64(8000) << none;
    QTest::newRow("429 + Retry-After 120") << 429 << none << QByteArray("120") << 0 << retry << qint64(120000) << none;
    QTest::newRow("429 + Retry-After as a date")
        << 429 << none << QByteArray("Fri, 18 Dec 2026 09:00:30 GMT") << 0 << retry << qint64(30000) << none;
    QTest::newRow("429 + Retry-After in the past")
        << 429 << none << QByteArray("Fri, 18 Dec 2026 08:00:00 GMT") << 0 << retry << qint64(0) << none;
    QTest::newRow("429 + Retry-After unreadable: the back-off")
        << 429 << none << QByteArray("soon") << 1 << retry << qint64(2000) << none;
    QTest::newRow("429 + Retry-After a day: an hour")
        << 429 << none << QByteArray("86400") << 0 << retry << qint64(3600 * 1000) << none;
    QTest::newRow("400 with a message") << 400 << QStringLiteral("Message too long") << QByteArray() << 0 << notSent
                                        << qint64(0) << QStringLiteral("The service said: “Message too long”");
    QTest::newRow("400, a message known")
        << 400 << QStringLiteral("text is larger than 64 KiB.") << QByteArray() << 0 << notSent << qint64(0)
        << QStringLiteral("The message is larger than the service accepts.");
    QTest::newRow("404 unknown user") << 404 << QStringLiteral("No such user.") << QByteArray() << 0 << notSent
                                      << qint64(0) << QStringLiteral("There is no such user.");
    QTest::newRow("413 without a message") << 413 << QStringLiteral("  ") << QByteArray() << 0 << notSent << qint64(0)
                                           << QStringLiteral("The service did not accept the message (HTTP 413).");
    QTest::newRow("401: signed out") << 401 << QStringLiteral("Not signed in") << QByteArray() << 0
                                     << int(Next::SignedOut) << qint64(0) << none;
}

void TestOutboxPolicy::failures()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QByteArray, retryAfterHeader);
    QFETCH(int, attempt);
    QFETCH(int, next);
    QFETCH(qint64, waitMs);
    QFETCH(QString, reason);

    const Decision decision =
        afterFailure(Failure{status, message, retryAfterHeader}, attempt, 0.0, kNow, Language::English);
    QCOMPARE(int(decision.next), next);
    QCOMPARE(qint64(decision.wait.count()), waitMs);
    QCOMPARE(decision.reason, reason);
    // A refusal of this very message is not mended by sending it again.
    QCOMPARE(decision.mendable, next != int(Next::NotSent));
}

// The wait is 1000 ms doubled per attempt and capped at 60000; jitter then takes off up to a
// quarter. For attempt 5 and random 0.5 that is 32000 less an eighth, 28000.
void TestOutboxPolicy::backoffDoublesUpToItsCap_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("waitMs");
    QTest::newRow("first") << 0 << 0.0 << qint64(1000);
    // The full quarter would leave 750; 0.999 stops just short of it, at 751.
    QTest::newRow("first, most jitter") << 0 << 0.999 << qint64(751);
    QTest::newRow("second") << 1 << 0.0 << qint64(2000);
    QTest::newRow("sixth") << 5 << 0.5 << qint64(28000);
    // Doubling would give 64000 here, the first value above the cap.
    QTest::newRow("seventh: the cap") << 6 << 0.0 << qint64(60000);
    // 1000 doubled 400 times fits no 64-bit integer, so the cap has to hold without the product
    // overflowing.
    QTest::newRow("far on: the cap") << 400 << 0.0 << qint64(60000);
    // Jitter comes off the capped value: 60000 less an eighth is 52500. Clients that have reached
    // the cap therefore still spread out.
    QTest::newRow("far on, jitter") << 400 << 0.5 << qint64(52500);
    QTest::newRow("negative attempt as the first") << -3 << 0.0 << qint64(1000);
}

void TestOutboxPolicy::backoffDoublesUpToItsCap()
{
    QFETCH(int, attempt);
    QFETCH(double, random);
    QFETCH(qint64, waitMs);
    QCOMPARE(qint64(backoff(attempt, random).count()), waitMs);
}

QTEST_GUILESS_MAIN(TestOutboxPolicy)
#include "test_outboxpolicy.moc"
