// The storage itself on each backend, in process: what the shared statements
// must get right in both dialects, and sends committed in groups from many
// threads at once.
#include "pgstorage.h"
#include "serviceprocess.h"
#include "sqlitestorage.h"

#include <QtTest>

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

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SqliteStorage> sqlite_;
    std::unique_ptr<PgStorage> postgres_;
    Storage* storage_ = nullptr;
};

void TestServiceStorage::init()
{
    std::string error;
    if (ServiceProcess::usesPostgres()) {
        QString failure;
        const QString url = ServiceProcess::createTestDatabase(&failure);
        QVERIFY2(!url.isEmpty(), qPrintable(failure));
        postgres_ = std::make_unique<PgStorage>();
        QVERIFY2(postgres_->open(url.toStdString(), &error), error.c_str());
        storage_ = postgres_.get();
    } else {
        dir_ = std::make_unique<QTemporaryDir>();
        sqlite_ = std::make_unique<SqliteStorage>();
        QVERIFY2(sqlite_->open(dir_->filePath(QStringLiteral("kestrune.db")).toStdString(), &error), error.c_str());
        storage_ = sqlite_.get();
    }
}

void TestServiceStorage::cleanup()
{
    if (postgres_)
        postgres_->close();
    if (sqlite_)
        sqlite_->close();
    postgres_.reset();
    sqlite_.reset();
    dir_.reset();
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
                const MessageRecord message{0, QStringLiteral("s%1").arg(s), QStringLiteral("peer"),
                                            QStringLiteral("2026-01-01T00:00:00.000Z"), envelope};
                if (const auto id = storage_->addMessage(message))
                    sent[static_cast<std::size_t>(s)][*id] = envelope;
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

QTEST_GUILESS_MAIN(TestServiceStorage)
#include "test_service_storage.moc"
