/*
 * Copies a data directory into a backup folder and back again, for the two command words that
 * runDataCommand dispatches. Both directions check their input first, build under a name ending in
 * ".partial" and rename when that piece is complete, so a final name stands for finished content.
 * backup writes the manifest just before its last rename, and restore demands that manifest before
 * it touches anything. Failures go through fail and give exit status 1, wrong usage gives 2,
 * success 0.
 */
#include "service/backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

namespace kestrune::service {

namespace {

constexpr const char* kManifestName = "kestrune-backup.txt";
// restore compares just the start of the manifest's first line with this text, so changing it
// makes existing backups unreadable to restore.
constexpr const char* kManifestFirstLine = "kestrune-service backup";
// How long SQLite itself waits for a lock inside one call. The retries below come on top: 50
// pauses of 100 ms add up to 5 seconds of sleeping between attempts.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kBusyRetries = 50;
constexpr std::chrono::milliseconds kBusyPause{100};
constexpr const char* kUsage = "usage: kestrune-service backup --data DIR --to BACKUP\n"
                               "       kestrune-service restore --from BACKUP --data DIR\n";

// Returns 1 so that a caller can report and leave in one statement, "return fail(...)".
int fail(const QString& message)
{
    std::fprintf(stderr, "kestrune-service: %s\n", qPrintable(message));
    return 1;
}

struct SqliteCloser
{
    // sqlite3_close_v2 also accepts a connection with unfinalized statements and frees it once
    // they are gone.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

Connection openDatabase(const QString& path, int flags, QString* error)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it must be closed too, so
    // ownership is taken before rc is looked at. raw is null only when no handle could be
    // allocated.
    Connection db(raw);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : "?"));
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    return db;
}

// "ok" from PRAGMA integrity_check, or what it found.
QString integrity(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    // A sound database gives the single row "ok"; otherwise the first row describes the first
    // problem. A failed step yields the error text, so callers need to compare with "ok" and
    // nothing else.
    QString result = sqlite3_step(st) == SQLITE_ROW
                         ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                         : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return result;
}

// The picture names the database records, and how many messages it holds.
bool contents(sqlite3* db, std::set<QString>* pictures, long long* messages)
{
    // A failed prepare leaves st null, which is why the early returns have nothing to finalize.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM files", -1, &st, nullptr) != SQLITE_OK)
        return false;
    while (sqlite3_step(st) == SQLITE_ROW)
        pictures->insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM messages", -1, &st, nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_step(st) == SQLITE_ROW;
    *messages = ok ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return ok;
}

// Copies the regular files of one folder (no links, no subfolders) that pass
// wanted; how many were copied, -1 on a failure.
template <typename Wanted> int copyFiles(const QString& from, const QString& to, Wanted wanted)
{
    if (!QDir().mkpath(to))
        return -1;
    int copied = 0;
    // A missing source folder lists no entries, so the result is 0 and not a failure, and the
    // target folder still gets created.
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        // Files already in the target are skipped and not counted, which lets backup call this
        // twice on the same folders. With a and b in the source and a already copied, the second
        // call returns 1.
        if (!wanted(entry.fileName()) || QFileInfo::exists(target))
            continue;
        if (!QFile::copy(entry.filePath(), target)) {
            // A picture replaced meanwhile is gone; any other failure counts.
            if (entry.exists())
                return -1;
            continue;
        }
        ++copied;
    }
    return copied;
}

// Moves i onto the value when the name matches, so the loop in parse steps past both. On a
// different name i stays put, and the same word can be tried against the other option. The word
// after a name is taken as its value whatever it looks like.
bool takeOption(const std::vector<std::string>& args, std::size_t& i, const char* name, QString& out)
{
    if (args[i] != name || i + 1 >= args.size())
        return false;
    out = QString::fromStdString(args[++i]);
    return !out.isEmpty();
}

// Accepts the two options in either order and needs both with non-empty values. For "--data d --to
// b", i goes from 0 to 1 inside takeOption, the loop makes it 2, and the second pair is read. A
// repeated option keeps its last value.
bool parse(const std::vector<std::string>& args, const char* first, QString& a, const char* second, QString& b)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!takeOption(args, i, first, a) && !takeOption(args, i, second, b))
            return false;
    }
    return !a.isEmpty() && !b.isEmpty();
}

int backup(const QString& dataDir, const QString& target)
{
    const QString source = QDir(dataDir).filePath(QLatin1String(kDatabaseFileName));
    if (!QFileInfo(source).isFile())
        return fail(QStringLiteral("no database in %1 (for PostgreSQL use pg_dump, see the manual)").arg(dataDir));
    if (QFileInfo::exists(target))
        return fail(QStringLiteral("%1 exists already: a backup goes into a new folder").arg(target));
    // A leftover from a run that stopped early is deleted here. Later failures leave the partial
    // folder in place, and the next run for the same target clears it.
    const QString partial = target + QStringLiteral(".partial");
    if (QFileInfo::exists(partial) && !QDir(partial).removeRecursively())
        return fail(QStringLiteral("cannot remove the unfinished %1").arg(partial));
    if (!QDir().mkpath(partial))
        return fail(QStringLiteral("cannot create %1").arg(partial));
    const QString pictures = QDir(dataDir).filePath(QLatin1String(kPicturesFolderName));
    const QString copiedPictures = QDir(partial).filePath(QLatin1String(kPicturesFolderName));
    // Pictures are written before the rows that name them and removed after:
    // every picture now, then the database, then any picture it names that
    // came since.
    if (copyFiles(pictures, copiedPictures, [](const QString&) { return true; }) < 0)
        return fail(QStringLiteral("cannot copy the pictures into %1").arg(copiedPictures));

    QString error;
    // Without SQLITE_OPEN_CREATE a source that has vanished is an error and not a new empty
    // database. Write access matters for a database in WAL mode, where even a reader may have to
    // update the shared-memory file.
    const Connection from = openDatabase(source, SQLITE_OPEN_READWRITE, &error);
    const QString copy = QDir(partial).filePath(QLatin1String(kDatabaseFileName));
    // When the source failed to open, this stays null and error keeps the source's message, so one
    // test covers both connections.
    const Connection to = from ? openDatabase(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error) : nullptr;
    if (!to)
        return fail(error);
    sqlite3_backup* step = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!step)
        return fail(QStringLiteral("cannot start the backup: %1").arg(QString::fromUtf8(sqlite3_errmsg(to.get()))));
    // All pages in one step: one read snapshot of the source, however much the service writes meanwhile.
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        // -1 asks for all remaining pages, so success is SQLITE_DONE, not SQLITE_OK. If every
        // attempt meets a lock, rc keeps the busy code and is reported below.
        rc = sqlite3_backup_step(step, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(kBusyPause);
    }
    // Must run on success and failure alike: it frees the backup handle and releases the
    // destination connection, which may not be used for anything else until then.
    sqlite3_backup_finish(step);
    if (rc != SQLITE_DONE)
        return fail(QStringLiteral("the backup failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    // One self-contained file, checked.
    sqlite3_exec(to.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    const QString check = integrity(to.get());
    if (check != QLatin1String("ok"))
        return fail(QStringLiteral("the copied database fails its check: %1").arg(check));
    // The names come from the copy, not from the source, because the source may have gained or
    // lost rows since the snapshot.
    std::set<QString> named;
    long long messages = 0;
    if (!contents(to.get(), &named, &messages))
        return fail(QStringLiteral("cannot read the copied database"));
    if (copyFiles(pictures, copiedPictures, [&](const QString& name) { return named.count(name) > 0; }) < 0)
        return fail(QStringLiteral("cannot copy the pictures into %1").arg(copiedPictures));
    // Names whose file is in neither pass. With 12 names and 1 file gone, the summary says 11
    // pictures while the manifest still records 12.
    int missing = 0;
    for (const QString& name : named)
        missing += QFileInfo::exists(QDir(copiedPictures).filePath(name)) ? 0 : 1;

    QSaveFile manifest(QDir(partial).filePath(QLatin1String(kManifestName)));
    const QByteArray text = QByteArray(kManifestFirstLine) + "\nmessages " + QByteArray::number(messages)
                            + "\npictures " + QByteArray::number(static_cast<qulonglong>(named.size())) + "\n";
    // A short write counts as a failure, and QSaveFile puts the file under its real name only in
    // commit.
    if (!manifest.open(QIODevice::WriteOnly) || manifest.write(text) != text.size() || !manifest.commit())
        return fail(QStringLiteral("cannot write %1").arg(manifest.fileName()));
    if (!QDir().rename(partial, target))
        return fail(QStringLiteral("cannot rename %1 to %2").arg(partial, target));
    std::printf("backed up %lld messages and %zu pictures into %s\n", messages, named.size() - missing,
                qPrintable(target));
    // Missing pictures are only a warning; the exit status stays 0.
    if (missing > 0)
        std::fprintf(stderr, "kestrune-service: %d pictures were removed during the backup\n", missing);
    return 0;
}

// Runs every check before the first write, so a rejected backup leaves the data directory as it
// was. Once the database is in place, a later failure leaves the directory non-empty, and another
// try is refused until it is emptied.
int restore(const QString& backupDir, const QString& dataDir)
{
    QFile manifest(QDir(backupDir).filePath(QLatin1String(kManifestName)));
    if (!manifest.open(QIODevice::ReadOnly) || !manifest.readLine().startsWith(kManifestFirstLine))
        return fail(QStringLiteral("%1 is not a finished backup of kestrune-service").arg(backupDir));
    const QDir data(dataDir);
    if (data.exists() && !data.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return fail(QStringLiteral("%1 is not empty: restore only into an empty or new data directory").arg(dataDir));
    const QString copy = QDir(backupDir).filePath(QLatin1String(kDatabaseFileName));
    QString error;
    {
        // Read-only, so checking does not alter the backup. The block closes the connection before
        // the file is copied.
        const Connection db = openDatabase(copy, SQLITE_OPEN_READONLY, &error);
        if (!db)
            return fail(error);
        const QString check = integrity(db.get());
        if (check != QLatin1String("ok"))
            return fail(QStringLiteral("the backup's database fails its check: %1").arg(check));
    }
    if (!QDir().mkpath(dataDir))
        return fail(QStringLiteral("cannot create %1").arg(dataDir));
    // The database appears under its name only once complete.
    const QString database = data.filePath(QLatin1String(kDatabaseFileName));
    const QString partial = database + QStringLiteral(".partial");
    if (!QFile::copy(copy, partial) || !QFile::rename(partial, database))
        return fail(QStringLiteral("cannot copy the database into %1").arg(dataDir));
    const int pictures =
        copyFiles(QDir(backupDir).filePath(QLatin1String(kPicturesFolderName)),
                  data.filePath(QLatin1String(kPicturesFolderName)), [](const QString&) { return true; });
    if (pictures < 0)
        return fail(QStringLiteral("cannot copy the pictures into %1").arg(dataDir));
    std::printf("restored %s into %s (%d pictures)\n", qPrintable(backupDir), qPrintable(dataDir), pictures);
    return 0;
}

} // namespace

bool isDataCommand(const std::string& word) { return word == "backup" || word == "restore"; }

// Both commands take their source first and their destination second, whatever order the options
// were typed in. An unknown word or a failed parse falls through to the usage text.
int runDataCommand(const std::string& word, const std::vector<std::string>& args)
{
    QString first;
    QString second;
    if (word == "backup" && parse(args, "--data", first, "--to", second))
        return backup(first, second);
    if (word == "restore" && parse(args, "--from", first, "--data", second))
        return restore(first, second);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace kestrune::service
