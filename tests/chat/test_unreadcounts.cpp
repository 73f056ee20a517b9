// Unread counts from last-read markers: a table of events, each row a short
// script over two conversations of alice's (with bob and carol).
#include "chat/unreadcounts.h"

#include <QTest>

class TestUnreadCounts : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void unreadableEntriesAreLeftOut();
};

namespace {
const QString kOwn = QStringLiteral("alice");
const QDateTime kStart(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);

UnreadCounts::Message message(int id, const QString& from, int minute = -1)
{
    return {QString::number(id), kStart.addSecs(60 * (minute < 0 ? id : minute)), from};
}
} // namespace

// Events, one per string:
//   "PEER FROM ID"  a message with that id (and minute) arrives in PEER's conversation,
//                   written by FROM, and the list shows it as the newest
//   "PEER FROM ID@MINUTE"  the same with another minute than its id
//   "read PEER"     the conversation is read up to its newest message
//   "restart"       the counts go through their file and back
void TestUnreadCounts::events_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("bob");
    QTest::addColumn<int>("carol");
    QTest::addColumn<QString>("bobMarker");

    QTest::newRow("first sight is read") << QStringList{"bob bob 1"} << 0 << 0 << "1";
    QTest::newRow("one new message") << QStringList{"bob bob 1", "bob bob 2"} << 1 << 0 << "1";
    QTest::newRow("three new messages") << QStringList{"bob bob 1", "bob bob 2", "bob bob 3", "bob bob 4"} << 3 << 0
                                        << "1";
    QTest::newRow("own message, from any device, does not count")
        << QStringList{"bob bob 1", "bob alice 2", "bob Alice 3"} << 0 << 0 << "1";
    QTest::newRow("own reply between the peer's")
        << QStringList{"bob bob 1", "bob bob 2", "bob alice 3", "bob bob 4"} << 2 << 0 << "1";
    QTest::newRow("read clears, the next one counts")
        << QStringList{"bob bob 1", "bob bob 2", "bob bob 3", "read bob", "bob bob 4"} << 1 << 0 << "3";
    QTest::newRow("a restart keeps counts and markers")
        << QStringList{"bob bob 1", "bob bob 2", "carol carol 3", "carol carol 4", "restart"} << 1 << 1 << "1";
    QTest::newRow("a restart, then more")
        << QStringList{"bob bob 1", "bob bob 2", "restart", "bob bob 3"} << 2 << 0 << "1";
    QTest::newRow("conversations count apart")
        << QStringList{"bob bob 1", "carol carol 2", "bob bob 3", "carol carol 4", "carol carol 5"} << 1 << 2 << "1";
    QTest::newRow("same minute, higher id is newer") << QStringList{"bob bob 1@5", "bob bob 2@5"} << 1 << 0 << "1";
    QTest::newRow("an older message listed again is not news")
        << QStringList{"bob bob 1", "bob bob 2", "read bob", "bob bob 1"} << 0 << 0 << "2";
    QTest::newRow("peer names in other case are one conversation")
        << QStringList{"bob bob 1", "Bob bob 2"} << 1 << 0 << "1";
}

void TestUnreadCounts::events()
{
    QFETCH(QStringList, events);
    QFETCH(int, bob);
    QFETCH(int, carol);
    QFETCH(QString, bobMarker);

    UnreadCounts counts;
    QHash<QString, QList<UnreadCounts::Message>> history; // every message so far, per conversation
    for (const QString& event : events) {
        const QStringList parts = event.split(QLatin1Char(' '));
        if (parts.first() == QLatin1String("restart")) {
            const QByteArray file = counts.toJson();
            counts = UnreadCounts::fromJson(file);
            QCOMPARE(counts.toJson(), file);
        } else if (parts.first() == QLatin1String("read")) {
            counts.markRead(parts.at(1), history.value(parts.at(1).toLower()).last());
        } else {
            const QStringList idAndMinute = parts.at(2).split(QLatin1Char('@'));
            const int id = idAndMinute.first().toInt();
            const int minute = idAndMinute.size() > 1 ? idAndMinute.at(1).toInt() : id;
            QList<UnreadCounts::Message>& messages = history[parts.first().toLower()];
            const UnreadCounts::Message arrived = message(id, parts.at(1), minute);
            if (!messages.contains(arrived))
                messages.append(arrived);
            if (counts.seeNewest(parts.first(), arrived))
                counts.countFrom(parts.first(), messages, kOwn);
        }
    }
    QCOMPARE(counts.count(QStringLiteral("bob")), bob);
    QCOMPARE(counts.count(QStringLiteral("carol")), carol);
    QCOMPARE(counts.total(), bob + carol);
    QCOMPARE(counts.markerId(QStringLiteral("BOB")), bobMarker);
}

void TestUnreadCounts::unreadableEntriesAreLeftOut()
{
    UnreadCounts counts;
    counts.seeNewest(QStringLiteral("bob"), message(1, QStringLiteral("bob")));
    counts.seeNewest(QStringLiteral("carol"), message(2, QStringLiteral("carol")));
    counts.seeNewest(QStringLiteral("carol"), message(3, QStringLiteral("carol")));
    counts.countFrom(QStringLiteral("carol"),
                     {message(2, QStringLiteral("carol")), message(3, QStringLiteral("carol"))}, kOwn);
    QByteArray file = counts.toJson();
    QVERIFY(file.contains("\"unread\": 1"));
    file.replace("\"unread\": 1", "\"unread\": -4");
    const UnreadCounts read = UnreadCounts::fromJson(file);
    QCOMPARE(read.count(QStringLiteral("carol")), 0);
    QVERIFY(read.markerId(QStringLiteral("carol")).isEmpty()); // carol's entry is gone as a whole
    QCOMPARE(read.markerId(QStringLiteral("bob")), QStringLiteral("1"));

    QCOMPARE(UnreadCounts::fromJson("not json").total(), 0);
    QCOMPARE(UnreadCounts::fromJson(QByteArray(counts.toJson()).replace("\"version\": 1", "\"version\": 9"))
                 .markerId(QStringLiteral("bob")),
             QString());
}

QTEST_GUILESS_MAIN(TestUnreadCounts)
#include "test_unreadcounts.moc"
