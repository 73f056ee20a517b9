// Prints what the storage takes to answer a history of 1,000, 10,000 and
// 100,000 messages on SQLite: the whole of it, its newest page, and a poll
// for what came after the newest (the paths a client that pages uses), each
// the median of a few runs, in process, without HTTP. Asserts nothing.
#include "service/rules.h"
#include "service/sqlitedb.h"
#include "service/sqlitestorage.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

} // namespace

int main()
{
    std::printf("%-12s %16s %16s %16s %16s\n", "messages", "whole history", "newest page", "after the newest",
                "version (ETag)");
    for (const int count : {1000, 10000, 100000}) {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("kestrune.db")).toStdString();
        std::string error;
        {
            SqliteStorage made;
            if (!made.open(path, &error))
                return std::fprintf(stderr, "%s\n", error.c_str()), 1;
            made.close();
        }
        SqliteDb raw;
        if (!raw.open(path, &error, SqliteDb::Sync::Normal))
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        raw.exec("BEGIN");
        const char* insertSql = "INSERT INTO messages(sender, recipient, created_at, envelope) "
                                "VALUES(?1, ?2, '2026-01-01T00:00:00.000Z', ?3)";
        const QString envelope = QStringLiteral(R"({"to":"bob","text":"%1","iv":"aXY=","encrypted":true})")
                                     .arg(QString(344, QLatin1Char('x')));
        for (int i = 0; i < count * (1 + kOtherConversations); ++i) {
            const bool ours = i % (1 + kOtherConversations) == 0;
            Statement insert(raw, insertSql);
            insert.bind(1, ours ? QStringLiteral("alice") : QStringLiteral("carol%1").arg(i % 7))
                .bind(2, ours ? QStringLiteral("bob") : QStringLiteral("dave"))
                .bind(3, envelope);
            insert.run();
        }
        raw.exec("COMMIT");
        SqliteStorage storage;
        if (!storage.open(path, &error))
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        const auto version = storage.historyVersion(QStringLiteral("alice"), QStringLiteral("bob"));
        constexpr std::int64_t kAll = HistoryRange::kNoBound;
        const double whole = medianMs([&] { storage.historySlice("alice", "bob", 0, kAll, kAll); });
        const double page = medianMs([&] { storage.historySlice("alice", "bob", 0, kAll, kPageSize); });
        const double after = medianMs([&] { storage.historySlice("alice", "bob", version->lastId, kAll, kAll); });
        const double tag = medianMs([&] { storage.historyVersion("alice", "bob"); });
        std::printf("%-12d %13.2f ms %13.2f ms %13.2f ms %13.2f ms\n", count, whole, page, after, tag);
        storage.close();
    }
    return 0;
}
