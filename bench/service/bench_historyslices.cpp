// Prints what the storage takes to answer a history of 1,000, 10,000 and
// 100,000 messages: the whole of it, its newest page, a poll for what came
// after the newest (the paths a client that pages uses) and the version a
// reply's tag is made of, each the median of a few runs, in process, without
// HTTP; beside them the conversation list and its version (every client's
// poll), and on SQLite that version as it was counted over every message. On SQLite, and with --database URL (a PostgreSQL server it may create
// a database on) on PostgreSQL beside it. Asserts nothing.
#include "devsupport/serviceprocess.h"
#include "service/pgquery.h"
#include "service/pgstorage.h"
#include "service/rules.h"
#include "service/sqlitedb.h"
#include "service/sqlitestorage.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune::service;

namespace {

constexpr int kRuns = 15;
constexpr int kPageSize = 50;
constexpr int kOtherConversations = 3; // messages of others between each of this conversation's

double medianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString envelopeText()
{
    return QStringLiteral(R"({"to":"bob","text":"%1","iv":"aXY=","encrypted":true})")
        .arg(QString(344, QLatin1Char('x')));
}

// A storage holding `count` messages of alice and bob among three times as many of others.
struct Filled
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Storage> storage;
};

bool fillSqlite(int count, Filled& filled, std::string* error)
{
    filled.dir = std::make_unique<QTemporaryDir>();
    const std::string path = filled.dir->filePath(QStringLiteral("kestrune.db")).toStdString();
    {
        SqliteStorage made;
        if (!made.open(path, error))
            return false;
        made.close();
    }
    SqliteDb raw;
    if (!raw.open(path, error, SqliteDb::Sync::Normal))
        return false;
    raw.exec("BEGIN");
    const char* insertSql = "INSERT INTO messages(sender, recipient, created_at, envelope) "
                            "VALUES(?1, ?2, '2026-01-01T00:00:00.000Z', ?3)";
    const QString envelope = envelopeText();
    for (int i = 0; i < count * (1 + kOtherConversations); ++i) {
        const bool ours = i % (1 + kOtherConversations) == 0;
        Statement insert(raw, insertSql);
        insert.bind(1, ours ? QStringLiteral("alice") : QStringLiteral("carol%1").arg(i % 7))
            .bind(2, ours ? QStringLiteral("bob") : QStringLiteral("dave"))
            .bind(3, envelope);
        insert.run();
    }
    raw.exec("COMMIT");
    auto storage = std::make_unique<SqliteStorage>();
    if (!storage->open(path, error))
        return false;
    filled.storage = std::move(storage);
    return true;
}

bool fillPostgres(int count, Filled& filled, std::string* error)
{
    QString why;
    const QString url = ServiceProcess::createTestDatabase(&why);
    if (url.isEmpty()) {
        *error = why.toStdString();
        return false;
    }
    auto storage = std::make_unique<PgStorage>();
    if (!storage->open(url.toStdString(), error))
        return false;
    {
        PgSession db(storage->pool(), error);
        const int every = 1 + kOtherConversations;
        // In one statement, the trigger that counts each message would update
        // the same few conversation records hundreds of thousands of times in
        // one transaction, each update walking the versions before it; the
        // messages go in without it and the records are counted after, as the
        // schema step that made them counts the messages stored before.
        const std::string fill = "ALTER TABLE messages DISABLE TRIGGER messages_counted; "
                                 "INSERT INTO messages(sender, recipient, created_at, envelope) SELECT "
                                 "CASE WHEN g % "
                                 + std::to_string(every)
                                 + " = 0 THEN 'alice' ELSE 'carol' || (g % 7) END, "
                                   "CASE WHEN g % "
                                 + std::to_string(every)
                                 + " = 0 THEN 'bob' ELSE 'dave' END, "
                                   "'2026-01-01T00:00:00.000Z', '"
                                 + envelopeText().toStdString() + "' FROM generate_series(0, "
                                 + std::to_string(count * every - 1)
                                 + ") g ORDER BY g; "
                                   "ALTER TABLE messages ENABLE TRIGGER messages_counted; DELETE FROM conversations; "
                                   "INSERT INTO conversations(first_name, second_name, message_count, last_id) "
                                   "SELECT LEAST(sender COLLATE \"C\", recipient COLLATE \"C\"), "
                                   "GREATEST(sender COLLATE \"C\", recipient COLLATE \"C\"), COUNT(*), MAX(id) "
                                   "FROM messages GROUP BY 1, 2; ANALYZE";
        if (!db || !db.script(fill).ok()) {
            *error = "could not fill the database";
            return false;
        }
    }
    filled.storage = std::move(storage);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it is measured, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string database;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--database")
            database = argv[i + 1];
    }
    struct Backend
    {
        const char* name;
        std::function<bool(int, Filled&, std::string*)> fill;
    };
    std::vector<Backend> backends{{"sqlite", fillSqlite}};
    if (!database.empty()) {
        qputenv("KESTRUNE_TEST_POSTGRES_URL", QByteArray::fromStdString(database));
        backends.push_back({"postgresql", fillPostgres});
    }
    std::printf("%-12s %-11s %16s %16s %16s %16s %16s %16s %18s\n", "messages", "backend", "whole history",
                "newest page", "after the newest", "version (ETag)", "list", "list version", "list version old");
    for (const int count : {1000, 10000, 100000}) {
        for (const Backend& backend : backends) {
            Filled filled;
            std::string error;
            if (!backend.fill(count, filled, &error))
                return std::fprintf(stderr, "%s: %s\n", backend.name, error.c_str()), 1;
            Storage& storage = *filled.storage;
            const auto version = storage.historyVersion(QStringLiteral("alice"), QStringLiteral("bob"));
            if (!version)
                return std::fprintf(stderr, "%s: no version\n", backend.name), 1;
            constexpr std::int64_t kAll = HistoryRange::kNoBound;
            const double whole = medianMs([&] { storage.historySlice("alice", "bob", 0, kAll, kAll); });
            const double page = medianMs([&] { storage.historySlice("alice", "bob", 0, kAll, kPageSize); });
            const double after = medianMs([&] { storage.historySlice("alice", "bob", version->lastId, kAll, kAll); });
            const double tag = medianMs([&] { storage.historyVersion("alice", "bob"); });
            const double list = medianMs([&] { storage.conversations("alice"); });
            const double listTag = medianMs([&] { storage.conversationsVersion("alice"); });
            // The list's version as it was read before the conversation records: a count of every message.
            double listTagOld = -1;
            if (filled.dir) {
                SqliteDb raw;
                if (raw.open(filled.dir->filePath(QStringLiteral("kestrune.db")).toStdString(), &error)) {
                    listTagOld = medianMs([&] {
                        Statement old(raw, "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM messages "
                                           "WHERE sender = ?1 OR recipient = ?1");
                        old.bind(1, QStringLiteral("alice"));
                        old.step();
                    });
                }
            }
            std::printf("%-12d %-11s %13.2f ms %13.2f ms %13.2f ms %13.2f ms %13.2f ms %13.2f ms ", count, backend.name,
                        whole, page, after, tag, list, listTag);
            if (listTagOld < 0)
                std::printf("%18s\n", "-");
            else
                std::printf("%15.2f ms\n", listTagOld);
        }
    }
    return 0;
}
