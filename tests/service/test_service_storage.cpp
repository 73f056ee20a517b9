// The storage itself on each backend, in process: what the shared statements
// must get right in both dialects, and sends committed in groups from many
// threads at once.
#include "devsupport/serviceprocess.h"
#include "service/pgquery.h"
#include "service/pgstorage.h"
#include "service/rules.h"
#include "service/sqlitedb.h"
#include "service/sqlitestorage.h"
#include "tests/service/teststorage.h"

#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace kestrune::service;

namespace {

constexpr int kSenders = 8;
constexpr int kSendsEach = 25;

} // namespace

class TestServiceStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void searchTakesTheTextAsItIs_data();
    void searchTakesTheTextAsItIs();
    void groupedSendsKeepTheirIdsAndBytes();
    void slicesShowALateCommitInTheCount();

private:
    TestStorage backend_;
    Storage* storage_ = nullptr;
};

void TestServiceStorage::init()
{
    QString why;
    QVERIFY2(backend_.open(&why), qPrintable(why));
    storage_ = backend_.storage();
}

void TestServiceStorage::cleanup()
{
    storage_ = nullptr;
    backend_.close();
}

void TestServiceStorage::searchTakesTheTextAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("plain") << "ax" << QStringList{"axb"};
    QTest::newRow("underscore") << "_" << QStringList{"a_b"};
    QTest::newRow("percent") << "%" << QStringList{"a%b"};
    QTest::newRow("backslash") << "\\" << QStringList{"a\\b"};
    QTest::newRow("quote") << "'" << QStringList{"a'b"};
    QTest::newRow("every name has a") << "a" << QStringList{"a%b", "a'b", "a\\b", "a_b", "axb"};
}

void TestServiceStorage::searchTakesTheTextAsItIs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    for (const char* name : {"a_b", "axb", "a%b", "a\\b", "a'b"})
        QCOMPARE(storage_->createUser(QString::fromLatin1(name), QStringLiteral("h"), QStringLiteral("t")),
                 StoreStatus::Ok);
    QCOMPARE(storage_->searchUsers(text, 10), std::optional<QStringList>(found));
}

void TestServiceStorage::groupedSendsKeepTheirIdsAndBytes()
{
    // Envelopes with what array and JSON literals escape: quotes, backslashes,
    // braces, commas, text beyond ASCII.
    std::vector<std::map<std::int64_t, QByteArray>> sent(kSenders);
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([&, s] {
            for (int k = 0; k < kSendsEach; ++k) {
                const QByteArray envelope =
                    QStringLiteral("{\"text\":\"%1-%2 \\\\\\\" {,} ' \u00e5\u00e4\u00f6 \U0001F600\"}")
                        .arg(s)
                        .arg(k)
                        .toUtf8();
                const MessageRecord message{0,
                                            QStringLiteral("s%1").arg(s),
                                            QStringLiteral("peer"),
                                            QStringLiteral("2026-01-01T00:00:00.000Z"),
                                            envelope,
                                            {}};
                if (const auto stored = storage_->addMessage(message))
                    sent[static_cast<std::size_t>(s)][stored->id] = envelope;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int s = 0; s < kSenders; ++s) {
        const auto& mine = sent[static_cast<std::size_t>(s)];
        QCOMPARE(static_cast<int>(mine.size()), kSendsEach);
        const auto history = storage_->historyAfter(QStringLiteral("s%1").arg(s), QStringLiteral("peer"), 0);
        QVERIFY(history);
        QCOMPARE(history->total, kSendsEach);
        std::map<std::int64_t, QByteArray> stored;
        for (const MessageRecord& message : history->messages)
            stored[message.id] = message.envelope;
        // Each acknowledgement's id names its own message, in the order sent.
        QCOMPARE(stored, mine);
    }
}

// A reader holds the history up to its newest id when a message with a lower
// id commits (ids are taken before commits finish): asking for what came
// after its newest brings nothing, but the count says one is missing, and
// reading the range again brings it, in its place.
void TestServiceStorage::slicesShowALateCommitInTheCount()
{
    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    const auto texts = [](const HistorySlice& slice) {
        QStringList out;
        for (const MessageRecord& message : slice.messages)
            out << QString::fromUtf8(message.envelope);
        return out;
    };
    QVERIFY(storage_->addMessage(MessageRecord{0, alice, bob, QStringLiteral("t"), "one", {}}));
    std::function<bool()> commitLate;
    std::unique_ptr<PgSession> late;
    std::unique_ptr<SqliteDb> raw;
    if (PgStorage* postgres = backend_.postgres()) {
        // A send that took its id and commits after a later one. Sends of one
        // conversation wait for each other's record of it, so the id is taken
        // first and the row written at the end, as a send held up between the
        // two does.
        late = std::make_unique<PgSession>(postgres->pool());
        QVERIFY(late->begin());
        const PgResult taken = late->script("SELECT nextval(pg_get_serial_sequence('messages', 'id'))");
        QCOMPARE(taken.rows(), 1);
        const std::int64_t lateId = taken.integer(0, 0);
        QVERIFY(storage_->addMessage(MessageRecord{0, alice, bob, QStringLiteral("t"), "two", {}}));
        commitLate = [&late, lateId] {
            return late->script("INSERT INTO messages(id, sender, recipient, created_at, envelope) VALUES("
                                + std::to_string(lateId) + ", 'bob', 'alice', 't', 'late')")
                       .ok()
                   && late->commit();
        };
    } else {
        // One writer at a time: the late row is written with its lower id afterwards.
        raw = std::make_unique<SqliteDb>();
        std::string error;
        QVERIFY2(raw->open(backend_.sqlitePath().toStdString(), &error), error.c_str());
        QVERIFY(raw->exec("INSERT INTO messages(id, sender, recipient, created_at, envelope) "
                          "VALUES(100, 'alice', 'bob', 't', 'two')"));
        commitLate = [&raw] {
            return raw->exec("INSERT INTO messages(id, sender, recipient, created_at, envelope) "
                             "VALUES(50, 'bob', 'alice', 't', 'late')");
        };
    }
    constexpr std::int64_t kAll = HistoryRange::kNoBound;
    const auto read = storage_->historySlice(alice, bob, 0, kAll, kAll);
    QVERIFY(read);
    QCOMPARE(texts(*read), (QStringList{"one", "two"}));
    QCOMPARE(read->version.count, 2);
    const std::int64_t newest = read->messages.back().id;

    QVERIFY(commitLate());
    const auto poll = storage_->historySlice(alice, bob, newest, kAll, kAll);
    QVERIFY(poll);
    QVERIFY(poll->messages.empty());
    QCOMPARE(poll->version.count, 3); // the reader holds 2 and nothing older: one is missing
    QCOMPARE(poll->version.lastId, newest);
    const auto again = storage_->historySlice(alice, bob, 0, kAll, kAll);
    QVERIFY(again);
    QCOMPARE(texts(*again), (QStringList{"one", "late", "two"}));
    QCOMPARE(again->version.count, 3);
    // The newest two, with the count that says one older message is left out.
    const auto page = storage_->historySlice(bob, alice, 0, kAll, 2);
    QVERIFY(page);
    QCOMPARE(texts(*page), (QStringList{"late", "two"}));
    QCOMPARE(page->version.count, 3);
}

QTEST_GUILESS_MAIN(TestServiceStorage)
#include "test_service_storage.moc"
