/*
 * Copies a service's SQLite database and pictures into a new folder and puts such a folder back as
 * a data directory. runDataCommand() sets the umask, parses two path options and hands them to
 * backup() or restore(), whose result is the exit code. Both refuse symbolic links at the paths
 * they read, build under a ".partial" name, check the copied database and only then rename it, so
 * a final name never shows an unchecked database. The backup's manifest is its last file before
 * the rename, and restore() demands it first. Restoring also compares the database's schema with
 * one built in memory by the service's own upgrade scripts.
 */
#include "service/backup.h"
#include "service/ownerfiles.h"
#include "service/storesql.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace kestrune::service {

namespace {

// Clears all group and other bits: a folder requested with mode 0777 comes out as 0700, a file
// requested with 0666 as 0600.
constexpr mode_t kOwnerOnlyUmask = 077;
constexpr const char* kManifestName = "kestrune-backup.txt";
constexpr const char* kManifestFirstLine = "kestrune-service backup";
// How long SQLite itself waits for another connection's lock before a call returns SQLITE_BUSY,
// here 10 seconds.
constexpr int kBusyTimeoutMs = 10000;
// Further tries of the page copy once SQLite has given up waiting. With kBusyPause the pauses
// alone add up to at most 50 x 100 ms = 5 seconds, on top of the waits inside SQLite.
constexpr int kBusyRetries = 50;
constexpr std::chrono::milliseconds kBusyPause{100};
constexpr const char* kUsage = "usage: kestrune-service backup --data DIR --to BACKUP\n"
                               "       kestrune-service restore --from BACKUP --data DIR\n";

// Returns 1 so that callers can write "return fail(...)" and end with the exit code of a failed
// command; wrong usage gives 2 instead.
int fail(const QString& message)
{
    std::fprintf(stderr, "kestrune-service: %s\n", qPrintable(message));
    return 1;
}

struct SqliteCloser
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

// Returns a null connection and sets error on failure. Without SQLITE_OPEN_CREATE in flags a
// missing file is a failure, not a new empty database.
Connection openDatabase(const QString& path, int flags, QString* error)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // Takes ownership before rc is looked at: SQLite usually hands out a handle even when opening
    // fails, and that handle holds the error message and must still be closed.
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
    // Errors come back as the result text too, so callers need a single test: whatever is not
    // exactly "ok" is a failure. Of several problems found, the first row is the one reported.
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    QString result = sqlite3_step(st) == SQLITE_ROW
                         ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                         : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return result;
}

// The picture names the database records, and how many messages it holds.
bool contents(sqlite3* db, std::set<QString>* pictures, long long* messages)
{
    // The set folds repeated names into one. Both queries need the service's tables, so a database
    // without files or messages makes this return false.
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
// wanted into the existing folder to, each new and owner-only; how many were
// copied, -1 on a failure (error says which).
template <typename Wanted> int copyFiles(const QString& from, const QString& to, Wanted wanted, QString* error)
{
    int copied = 0;
    // A folder that does not exist lists as empty, so a data directory without pictures gives 0
    // copies and no error.
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        // Skipping names already present lets backup() run this twice on the same folder: the
        // second pass adds just what the first did not bring.
        if (!wanted(entry.fileName()) || pathTaken(target))
            continue;
        if (!copyOwnerFile(entry.filePath(), target, error)) {
            // A picture replaced meanwhile is gone; any other failure counts.
            if (entry.exists() || pathTaken(target))
                return -1;
            continue;
        }
        ++copied;
    }
    return copied;
}

// One schema entry as SQLite records it.
using SchemaEntry = std::tuple<QString, QString, QString, QString>;

std::optional<std::set<SchemaEntry>> schemaOf(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    // Indexes SQLite makes by itself for UNIQUE or PRIMARY KEY have NULL as their sql; COALESCE
    // turns that into an empty string, so these entries compare like the others.
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master", -1, &st, nullptr)
        != SQLITE_OK)
        return std::nullopt;
    std::set<SchemaEntry> entries;
    const auto text = [st](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
    };
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        entries.emplace(text(0), text(1), text(2), text(3));
    sqlite3_finalize(st);
    // A loop that ended on an error has read only part of the schema. Returning that part could
    // hide a foreign entry, so the caller gets nothing instead.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return entries;
}

// The tables, indexes, triggers and views this service makes, from an empty database.
std::optional<std::set<SchemaEntry>> ownSchema()
{
    QString error;
    const Connection db = openDatabase(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error);
    // The version table is made first, then the upgrade runs from version 0, so the result holds
    // the entries of every step up to the current schema.
    if (!db || sqlite3_exec(db.get(), kSchemaVersionTable, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    const bool made = upgradeSchema(
        Dialect::sqlite(), 0,
        [&db](const std::string& script) {
            return sqlite3_exec(db.get(), script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        },
        nullptr);
    return made ? schemaOf(db.get()) : std::nullopt;
}

// Empty when every entry of db's schema is one this service makes itself
// (an older service's database lacks the later ones, which the service adds
// when it starts); otherwise what is foreign, for the message.
QString foreignSchema(sqlite3* db)
{
    // Entries are compared whole, SQL text included: a table with a familiar name but other
    // columns counts as foreign, and an extra trigger t1 is reported as "trigger t1". Entries
    // missing from found are not reported.
    const auto own = ownSchema();
    const auto found = schemaOf(db);
    if (!own || !found)
        return QStringLiteral("its schema cannot be read");
    QStringList foreign;
    for (const SchemaEntry& entry : *found) {
        // SQLite's own statistics tables (ANALYZE) hold no code.
        if (std::get<0>(entry) == QLatin1String("table") && std::get<1>(entry).startsWith(QLatin1String("sqlite_stat")))
            continue;
        if (own->count(entry) == 0)
            foreign << QStringLiteral("%1 %2").arg(std::get<0>(entry), std::get<1>(entry));
    }
    return foreign.join(QStringLiteral(", "));
}

// Renames from to to, refused when anything (a link included) is at to.
bool renameExclusive(const QString& from, const QString& to)
{
    // The kernel tests and renames in one step, so a path that appears after an earlier
    // pathTaken() check is still not overwritten. A plain rename() would replace an existing file.
    return renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                     RENAME_NOREPLACE)
           == 0;
}

// Reads the value after name and leaves i on it, so the loop in parse() steps past both. An option
// that stands last, without a value, or has an empty value gives false.
bool takeOption(const std::vector<std::string>& args, std::size_t& i, const char* name, QString& out)
{
    if (args[i] != name || i + 1 >= args.size())
        return false;
    out = QString::fromStdString(args[++i]);
    return !out.isEmpty();
}

// Takes the two options in either order; a repeated one keeps its last value. For --data d --to b,
// i goes from 0 to 1, then from 2 to 3, and the loop ends. An unknown word or a missing option
// fails.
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
    const QString pictures = QDir(dataDir).filePath(QLatin1String(kPicturesFolderName));
    // Tested before isFile(), which follows links and would accept one that points to a file
    // elsewhere.
    if (isSymbolicLink(source) || isSymbolicLink(pictures))
        return fail(QStringLiteral("%1 holds a symbolic link where its own files belong: refused").arg(dataDir));
    if (!QFileInfo(source).isFile())
        return fail(QStringLiteral("no database in %1 (for PostgreSQL use pg_dump, see the manual)").arg(dataDir));
    if (pathTaken(target))
        return fail(QStringLiteral("%1 exists already: a backup goes into a new folder").arg(target));
    // A sibling of the target, so the final rename stays within one parent folder: /b/day1 is
    // built as /b/day1.partial. A failed run leaves it behind, and the next run stops here until
    // it is removed.
    const QString partial = target + QStringLiteral(".partial");
    if (pathTaken(partial))
        return fail(QStringLiteral("%1 exists already (an unfinished backup, or not ours): remove it, or choose "
                                   "another folder")
                        .arg(partial));
    QString error;
    const QString parent = QFileInfo(partial).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("cannot create %1").arg(parent));
    const QString copiedPictures = QDir(partial).filePath(QLatin1String(kPicturesFolderName));
    if (!makeOwnerFolder(partial, &error) || !makeOwnerFolder(copiedPictures, &error))
        return fail(error);
    // Pictures are written before the rows that name them and removed after:
    // every picture now, then the database, then any picture it names that
    // came since.
    if (copyFiles(
            pictures, copiedPictures, [](const QString&) { return true; }, &error)
        < 0)
        return fail(QStringLiteral("cannot copy the pictures into %1: %2").arg(copiedPictures, error));

    // When this open fails, the next two steps are skipped and to stays null, so the one test
    // below reports the error of whichever open failed.
    const Connection from = openDatabase(source, SQLITE_OPEN_READWRITE, &error);
    const QString copy = QDir(partial).filePath(QLatin1String(kDatabaseFileName));
    // The copy exists, owner-only, before SQLite opens it; its journal takes its mode.
    if (from && !touchOwnerFile(copy, &error))
        return fail(error);
    const Connection to = from ? openDatabase(copy, SQLITE_OPEN_READWRITE, &error) : nullptr;
    if (!to)
        return fail(error);
    // SQLite records a failure to start on the destination connection, which is why the message is
    // read from to.
    sqlite3_backup* step = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!step)
        return fail(QStringLiteral("cannot start the backup: %1").arg(QString::fromUtf8(sqlite3_errmsg(to.get()))));
    // All pages in one step: one read snapshot of the source, however much the service writes meanwhile.
    int rc = SQLITE_OK;
    // Only a lock is worth another try; success (SQLITE_DONE) and other errors leave the loop at
    // once. If the tries run out, rc still holds the lock error and the test below reports it.
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        rc = sqlite3_backup_step(step, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(kBusyPause);
    }
    // Must come before to is used again: the destination belongs to the copy until it is finished.
    // The outcome is judged by rc from the last step.
    sqlite3_backup_finish(step);
    if (rc != SQLITE_DONE)
        return fail(QStringLiteral("the backup failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    // One self-contained file, checked.
    sqlite3_exec(to.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    const QString check = integrity(to.get());
    if (check != QLatin1String("ok"))
        return fail(QStringLiteral("the copied database fails its check: %1").arg(check));
    std::set<QString> named;
    long long messages = 0;
    if (!contents(to.get(), &named, &messages))
        return fail(QStringLiteral("cannot read the copied database"));
    // Names come from the copied database, not the live one, so a picture that arrived after the
    // snapshot and has no row in it is left out here.
    if (copyFiles(
            pictures, copiedPictures, [&](const QString& name) { return named.count(name) > 0; }, &error)
        < 0)
        return fail(QStringLiteral("cannot copy the pictures into %1: %2").arg(copiedPictures, error));
    // Counts pictures the snapshot names but neither pass could copy. With 5 named and 1 missing,
    // the manifest says 5, the printed line says 4 and a note goes to standard error; the backup
    // still succeeds.
    int missing = 0;
    for (const QString& name : named)
        missing += pathTaken(QDir(copiedPictures).filePath(name)) ? 0 : 1;

    const QByteArray text = QByteArray(kManifestFirstLine) + "\nmessages " + QByteArray::number(messages)
                            + "\npictures " + QByteArray::number(static_cast<qulonglong>(named.size())) + "\n";
    if (!writeOwnerFile(QDir(partial).filePath(QLatin1String(kManifestName)), text, &error))
        return fail(error);
    if (!renameExclusive(partial, target))
        return fail(QStringLiteral("cannot rename %1 to %2: %3")
                        .arg(partial, target, QString::fromLocal8Bit(std::strerror(errno))));
    std::printf("backed up %lld messages and %zu pictures into %s\n", messages, named.size() - missing,
                qPrintable(target));
    if (missing > 0)
        std::fprintf(stderr, "kestrune-service: %d pictures were removed during the backup\n", missing);
    return 0;
}

int restore(const QString& backupDir, const QString& dataDir)
{
    // The manifest is written after all other steps, so a folder without it is one that backup()
    // did not complete. Only its first line is read; the counts are not compared.
    QFile manifest(QDir(backupDir).filePath(QLatin1String(kManifestName)));
    if (!manifest.open(QIODevice::ReadOnly) || !manifest.readLine().startsWith(kManifestFirstLine))
        return fail(QStringLiteral("%1 is not a finished backup of kestrune-service").arg(backupDir));
    const QString backupPictures = QDir(backupDir).filePath(QLatin1String(kPicturesFolderName));
    const QString copy = QDir(backupDir).filePath(QLatin1String(kDatabaseFileName));
    if (isSymbolicLink(copy) || isSymbolicLink(backupPictures))
        return fail(QStringLiteral("%1 holds a symbolic link where its own files belong: refused").arg(backupDir));
    if (isSymbolicLink(dataDir))
        return fail(QStringLiteral("%1 is a symbolic link: restore into the folder itself").arg(dataDir));
    const QDir data(dataDir);
    QString error;
    if (pathTaken(dataDir)) {
        // Hidden and System make dot files, sockets and dangling links count as content too, so
        // nothing already there gets mixed with the restored data.
        if (!QFileInfo(dataDir).isDir()
            || !data.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            return fail(
                QStringLiteral("%1 is not empty: restore only into an empty or new data directory").arg(dataDir));
        // The umask acts on new folders alone; this one exists already and keeps whatever mode it
        // had.
        mendOwnerOnly(dataDir);
    } else {
        const QString parent = QFileInfo(dataDir).absolutePath();
        // An empty error means that mkpath() failed, as it sets no text; otherwise
        // makeOwnerFolder() has given the reason.
        if (!QDir().mkpath(parent) || !makeOwnerFolder(dataDir, &error))
            return fail(error.isEmpty() ? QStringLiteral("cannot create %1").arg(parent) : error);
    }
    // The database is checked as copied and appears under its name only then.
    const QString database = data.filePath(QLatin1String(kDatabaseFileName));
    const QString partial = database + QStringLiteral(".partial");
    if (!copyOwnerFile(copy, partial, &error))
        return fail(error);
    {
        // Opened read-only, so the check cannot alter the copy, and inside its own block, so the
        // connection is closed before the file is renamed.
        const Connection db = openDatabase(partial, SQLITE_OPEN_READONLY, &error);
        if (!db) {
            QFile::remove(partial);
            return fail(error);
        }
        const QString check = integrity(db.get());
        // The schema is compared only in a database that passed its integrity check; otherwise
        // foreign stays empty and the message below reports the failed check.
        const QString foreign = check == QLatin1String("ok") ? foreignSchema(db.get()) : QString();
        if (check != QLatin1String("ok") || !foreign.isEmpty()) {
            // Without this the leftover copy would make the data directory non-empty, and the next
            // restore into it would be refused.
            QFile::remove(partial);
            return fail(check != QLatin1String("ok")
                            ? QStringLiteral("the backup's database fails its check: %1").arg(check)
                            : QStringLiteral("the backup's database holds what this service never makes (%1): "
                                             "refused")
                                  .arg(foreign));
        }
    }
    if (!renameExclusive(partial, database))
        return fail(QStringLiteral("cannot copy the database into %1").arg(dataDir));
    const QString pictures = data.filePath(QLatin1String(kPicturesFolderName));
    if (!makeOwnerFolder(pictures, &error))
        return fail(error);
    const int copied = copyFiles(
        backupPictures, pictures, [](const QString&) { return true; }, &error);
    if (copied < 0)
        return fail(QStringLiteral("cannot copy the pictures into %1: %2").arg(dataDir, error));
    std::printf("restored %s into %s (%d pictures)\n", qPrintable(backupDir), qPrintable(dataDir), copied);
    return 0;
}

} // namespace

// The words accepted here must match those runDataCommand() handles; a word it does not know ends
// in the usage text and exit code 2.
bool isDataCommand(const std::string& word) { return word == "backup" || word == "restore"; }

int runDataCommand(const std::string& word, const std::vector<std::string>& args)
{
    // Anything made on the way (a parent folder included) is the owner's alone.
    umask(kOwnerOnlyUmask);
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
