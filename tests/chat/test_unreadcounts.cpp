// Unread counts from last-read markers: a table of events, each row a short
// script over two conversations of alice's (with bob and carol). The
// service's items as messages, and the account's file.
#include "chat/unreadcounts.h"
#include "chat/unreadfile.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Checks unread counting by replaying small scripts of messages, reads and restarts against one
// UnreadCounts and comparing its totals and markers. Each arriving message goes first into a
// per-conversation history, then to seeNewest, and only when that returns true does countFrom
// recount from the whole history. The other tests feed in edited JSON, single service items and
// files on disk. Nothing is shared between tests except the account name, the start time and the
// message helper, so each builds its own counts.
class TestUnreadCounts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name: the table is built first, then the test
    // runs once per row.
    void events_data();
    void events();
    void unreadableEntriesAreLeftOut();
    void messagesOfServiceItems_data();
    void messagesOfServiceItems();
    void theFileIsTheOwnersAlone();
};

namespace {
const QString kOwn = QStringLiteral("alice");
// Fixed and in UTC, so no row depends on the clock or time zone of the machine.
const QDateTime kStart(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);

// A message whose time follows from its id unless a minute is given: id 3 is written at 09:03,
// while id 2 with minute 5 is written at 09:05. Any negative minute means "use the id".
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
//   "new PEER"      PEER's conversation began while signed in (before its first message)
void TestUnreadCounts::events_data()
{
    // The bob and carol columns are unread counts at the end of the script; bobMarker is the id of
    // the last message read in bob's conversation, empty when there is none.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("bob");
    QTest::addColumn<int>("carol");
    QTest::addColumn<QString>("bobMarker");

    // The first message seen in an unknown conversation becomes its marker, so old history does
    // not show up as unread.
    QTest::newRow("first sight is read") << QStringList{"bob bob 1"} << 0 << 0 << "1";
    QTest::newRow("one new message") << QStringList{"bob bob 1", "bob bob 2"} << 1 << 0 << "1";
    QTest::newRow("three new messages") << QStringList{"bob bob 1", "bob bob 2", "bob bob 3", "bob bob 4"} << 3 << 0
                                        << "1";
    QTest::newRow("own message, from any device, does not count")
        << QStringList{"bob bob 1", "bob alice 2", "bob Alice 3"} << 0 << 0 << "1";
    // The marker stays at 1, since alice's reply does not mark anything as read. Of messages 2, 3
    // and 4 only the two from bob count.
    QTest::newRow("own reply between the peer's")
        << QStringList{"bob bob 1", "bob bob 2", "bob alice 3", "bob bob 4"} << 2 << 0 << "1";
    // Reading moves the marker to 3 and the count to 0; message 4 is then the only one after the
    // marker.
    QTest::newRow("read clears, the next one counts")
        << QStringList{"bob bob 1", "bob bob 2", "bob bob 3", "read bob", "bob bob 4"} << 1 << 0 << "3";
    QTest::newRow("a restart keeps counts and markers")
        << QStringList{"bob bob 1", "bob bob 2", "carol carol 3", "carol carol 4", "restart"} << 1 << 1 << "1";
    QTest::newRow("a restart, then more")
        << QStringList{"bob bob 1", "bob bob 2", "restart", "bob bob 3"} << 2 << 0 << "1";
    QTest::newRow("conversations count apart")
        << QStringList{"bob bob 1", "carol carol 2", "bob bob 3", "carol carol 4", "carol carol 5"} << 1 << 2 << "1";
    // Both messages are at 09:05, so time alone cannot order them and the id decides.
    QTest::newRow("same minute, higher id is newer") << QStringList{"bob bob 1@5", "bob bob 2@5"} << 1 << 0 << "1";
    // Message 1 is older than marker 2. It must neither raise the count nor move the marker back.
    QTest::newRow("an older message listed again is not news")
        << QStringList{"bob bob 1", "bob bob 2", "read bob", "bob bob 1"} << 0 << 0 << "2";
    // Without the "new" event message 1 would become the marker and the count would be 1. With it
    // there is no marker, so both messages count.
    QTest::newRow("a conversation begun while signed in counts from its start")
        << QStringList{"new carol", "carol carol 1", "carol carol 2"} << 0 << 2 << "";
    // A marker already set survives seeStart: it stays at 1 and message 2 counts.
    QTest::newRow("beginning a known conversation again changes nothing")
        << QStringList{"bob bob 1", "new bob", "bob bob 2"} << 1 << 0 << "1";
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
    // Keyed by the peer's name in lower case, so "Bob" and "bob" share one list here as they must
    // in the counts.
    QHash<QString, QList<UnreadCounts::Message>> history; // every message so far, per conversation
    for (const QString& event : events) {
        const QStringList parts = event.split(QLatin1Char(' '));
        if (parts.first() == QLatin1String("restart")) {
            // The reloaded counts replace the old ones, so later events run on what came out of
            // the JSON. Writing them again must give the same bytes, which also needs a stable
            // order of entries.
            const QByteArray file = counts.toJson();
            counts = UnreadCounts::fromJson(file);
            QCOMPARE(counts.toJson(), file);
        } else if (parts.first() == QLatin1String("new")) {
            counts.seeStart(parts.at(1));
        } else if (parts.first() == QLatin1String("read")) {
            // Takes the message that arrived last, so a script needs at least one message for the
            // peer before its "read"; last() on an empty list is not allowed.
            counts.markRead(parts.at(1), history.value(parts.at(1).toLower()).last());
        } else {
            // "1@5" splits into id 1 and minute 5; a plain "4" gives id 4 and minute 4.
            const QStringList idAndMinute = parts.at(2).split(QLatin1Char('@'));
            const int id = idAndMinute.first().toInt();
            const int minute = idAndMinute.size() > 1 ? idAndMinute.at(1).toInt() : id;
            QList<UnreadCounts::Message>& messages = history[parts.first().toLower()];
            const UnreadCounts::Message arrived = message(id, parts.at(1), minute);
            // A message listed again stays in the history once, or a recount would count it twice.
            if (!messages.contains(arrived))
                messages.append(arrived);
            // The history already holds the arrived message at this point, so the recount includes
            // it. When seeNewest returns false the count is left alone.
            if (counts.seeNewest(parts.first(), arrived))
                counts.countFrom(parts.first(), messages, kOwn);
        }
    }
    QCOMPARE(counts.count(QStringLiteral("bob")), bob);
    QCOMPARE(counts.count(QStringLiteral("carol")), carol);
    // Each script uses only these two peers, so their counts must add up to the total.
    QCOMPARE(counts.total(), bob + carol);
    QCOMPARE(counts.markerId(QStringLiteral("BOB")), bobMarker);
}

void TestUnreadCounts::unreadableEntriesAreLeftOut()
{
    UnreadCounts counts;
    counts.seeNewest(QStringLiteral("bob"), message(1, QStringLiteral("bob")));
    counts.seeNewest(QStringLiteral("carol"), message(2, QStringLiteral("carol")));
    // Message 2 became carol's marker as the first one seen, so message 3 leaves her with one
    // unread.
    counts.seeNewest(QStringLiteral("carol"), message(3, QStringLiteral("carol")));
    counts.countFrom(QStringLiteral("carol"),
                     {message(2, QStringLiteral("carol")), message(3, QStringLiteral("carol"))}, kOwn);
    QByteArray file = counts.toJson();
    // Makes sure the exact text replaced below is there, spacing included. Bob has nothing unread,
    // so the edit hits carol's entry only.
    QVERIFY(file.contains("\"unread\": 1"));
    file.replace("\"unread\": 1", "\"unread\": -4");
    const UnreadCounts read = UnreadCounts::fromJson(file);
    QCOMPARE(read.count(QStringLiteral("carol")), 0);
    QVERIFY(read.markerId(QStringLiteral("carol")).isEmpty()); // carol's entry is gone as a whole
    // One bad entry does not cost the others: bob's marker is still read.
    QCOMPARE(read.markerId(QStringLiteral("bob")), QStringLiteral("1"));

    QCOMPARE(UnreadCounts::fromJson("not json").total(), 0);
    // Only the version differs and bob's entry is intact, so an empty marker shows that the
    // version alone decides.
    QCOMPARE(UnreadCounts::fromJson(QByteArray(counts.toJson()).replace("\"version\": 1", "\"version\": 9"))
                 .markerId(QStringLiteral("bob")),
             QString());
}

void TestUnreadCounts::messagesOfServiceItems_data()
{
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<QString>("id"); // empty: no message
    QTest::addColumn<QString>("from");

    const QString at = QStringLiteral("2026-12-18T09:01:00.250Z");
    // The spaces around the sender's name are expected to be trimmed.
    QTest::newRow("id as text") << QJsonObject{{"id", "17"}, {"createdAt", at}, {"from", " bob "}} << "17"
                                << "bob";
    QTest::newRow("id as number") << QJsonObject{{"id", 17}, {"createdAt", at}, {"from", "bob"}} << "17"
                                  << "bob";
    QTest::newRow("no id") << QJsonObject{{"createdAt", at}, {"from", "bob"}} << ""
                           << "";
    QTest::newRow("no time") << QJsonObject{{"id", "17"}, {"from", "bob"}} << ""
                             << "";
    QTest::newRow("a time that does not read") << QJsonObject{{"id", "17"}, {"createdAt", "soon"}} << ""
                                               << "";
}

void TestUnreadCounts::messagesOfServiceItems()
{
    QFETCH(QJsonObject, item);
    QFETCH(QString, id);
    QFETCH(QString, from);
    const std::optional<UnreadCounts::Message> message = UnreadCounts::messageOf(item);
    // An empty id in the row stands for "no message", so one column gives both expectations.
    QCOMPARE(message.has_value(), !id.isEmpty());
    // Rows without a message end here; the optional may not be dereferenced when empty.
    if (!message)
        return;
    QCOMPARE(message->id, id);
    QCOMPARE(message->from, from);
    // The 250 milliseconds of the service's time must survive the parsing.
    QCOMPARE(message->createdAt, QDateTime(QDate(2026, 12, 18), QTime(9, 1, 0, 250), Qt::UTC));
}

void TestUnreadCounts::theFileIsTheOwnersAlone()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    UnreadCounts counts;
    // Message 1 sets the marker and message 2 comes after it, so the file round trip has more to
    // keep than an empty store.
    counts.seeNewest(QStringLiteral("bob"), message(1, QStringLiteral("bob")));
    counts.seeNewest(QStringLiteral("bob"), message(2, QStringLiteral("bob")));
    counts.countFrom(QStringLiteral("bob"), {message(2, QStringLiteral("bob"))}, kOwn);

    const QString path = UnreadFile::path(folder.path(), QStringLiteral("Alice"));
    QCOMPARE(path, UnreadFile::path(folder.path(), QStringLiteral("alice "))); // one file per account
    QCOMPARE(UnreadFile::load(path).state, AccountFile::State::Missing);
    QVERIFY(UnreadFile::save(path, counts));
    const UnreadFile::Loaded loaded = UnreadFile::load(path);
    QCOMPARE(loaded.state, AccountFile::State::Read);
    QCOMPARE(loaded.counts, counts);
#ifdef Q_OS_UNIX
    // The mask leaves just the read bits of group and others, and both must be clear. It is
    // limited to Unix, where these bits are the file's mode.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
#endif

    // Something else than counts is damaged, and left as it is.
    const QString damaged = UnreadFile::path(folder.path(), QStringLiteral("damaged"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[1, 2");
    // Closing flushes the buffered text to disk before the file is loaded.
    file.close();
    QCOMPARE(UnreadFile::load(damaged).state, AccountFile::State::Damaged);

    // A link is neither read nor written through.
    const QString linked = UnreadFile::path(folder.path(), QStringLiteral("linked"));
    // The link points at the good file loaded above, so a refusal can only come from its being a
    // link, not from its content.
    QVERIFY(QFile::link(path, linked));
    QCOMPARE(UnreadFile::load(linked).state, AccountFile::State::Refused);
    QVERIFY(!UnreadFile::save(linked, UnreadCounts()));
    // The refused save held empty counts; had it gone through the link, the target would no longer
    // match.
    QCOMPARE(UnreadFile::load(path).counts, counts);
}

QTEST_GUILESS_MAIN(TestUnreadCounts)
#include "test_unreadcounts.moc"
