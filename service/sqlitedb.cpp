/*
 * Wraps one SQLite connection with reusable prepared statements and scoped transactions. SqliteDb
 * owns the handle and a cache keyed by SQL text; a Statement borrows its entry, or prepares its
 * own while that entry is taken, and gives it back on destruction. A failed Statement stays
 * failed, so one check after binding and stepping is enough. Statement and Transaction objects
 * must be gone before their SqliteDb closes.
 */
#include "service/sqlitedb.h"
#include "service/metrics.h"

#include <QByteArray>

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::service {

namespace {
constexpr int kBusyTimeoutMs = 5000;
constexpr mode_t kOwnerFileMode = 0600;
} // namespace

SqliteDb::~SqliteDb() { close(); }

bool SqliteDb::open(const std::string& path, std::string* error, Sync sync)
{
    close();
    // A new database file is the owner's alone, whatever the umask; its WAL
    // and shared-memory files take its mode.
    if (!path.empty() && path != ":memory:") {
        // O_EXCL makes this succeed only for a new file, so an existing one keeps its mode. A
        // failure here is ignored, as sqlite3_open_v2 makes its own attempt and reports.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerFileMode);
        if (fd >= 0) {
            ::fchmod(fd, kOwnerFileMode);
            ::close(fd);
        }
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // Even a failed open usually leaves a handle, which holds the error text and must be released,
    // so the message is read before close().
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    const char* synchronous = sync == Sync::Durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    // Where WAL is impossible, as with ":memory:", SQLite keeps another mode without an error;
    // durabilitySetting() shows the one in force. Foreign keys are a setting of the connection, so
    // each open turns them on.
    if (!exec("PRAGMA journal_mode=WAL") || !exec(synchronous) || !exec("PRAGMA foreign_keys=ON")) {
        if (error)
            *error = lastError();
        close();
        return false;
    }
    return true;
}

void SqliteDb::close()
{
    for (auto& [sql, kept] : prepared_)
        sqlite3_finalize(kept->stmt);
    prepared_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteDb::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        metrics::storageError();
        std::fprintf(stderr, "database: %s\n", message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::string SqliteDb::durabilitySetting()
{
    static const char* const kSynchronousNames[] = {"off", "normal", "full", "extra"};
    Statement mode(*this, "PRAGMA journal_mode");
    const std::string journal = mode.step() ? mode.text(0).toLower().toStdString() : "unknown";
    Statement level(*this, "PRAGMA synchronous");
    std::string synchronous = "unknown";
    if (level.step()) {
        const std::int64_t value = level.integer(0);
        if (value >= 0 && value < static_cast<std::int64_t>(std::size(kSynchronousNames)))
            synchronous = kSynchronousNames[value];
    }
    return "journal_mode=" + journal + " synchronous=" + synchronous;
}

std::string SqliteDb::lastError() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

SqliteDb::Prepared* SqliteDb::prepared(const char* sql)
{
    auto [it, added] = prepared_.try_emplace(sql);
    if (added) {
        it->second = std::make_unique<Prepared>();
        // A failed entry is erased, so the next call tries again instead of finding a null
        // statement.
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &it->second->stmt, nullptr) != SQLITE_OK) {
            prepared_.erase(it);
            return nullptr;
        }
    }
    Prepared* kept = it->second.get();
    if (kept->inUse)
        return nullptr;
    kept->inUse = true;
    return kept;
}

Statement::Statement(SqliteDb& db, const char* sql) : db_(db.handle())
{
    if (db_)
        kept_ = db.prepared(sql);
    // Null from prepared() means a taken entry or a failed prepare. Preparing again serves the
    // first case and brings out the error message in the second.
    if (kept_)
        stmt_ = kept_->stmt;
    else if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        metrics::storageError();
        std::fprintf(stderr, "database: %s\n", db_ ? sqlite3_errmsg(db_) : "not open");
        ok_ = false;
    }
}

Statement::~Statement()
{
    if (!kept_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Ready for the next use: no row held, no value bound.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    kept_->inUse = false;
}

Statement& Statement::bind(int index, const QString& value)
{
    // SQLITE_TRANSIENT below makes SQLite copy the bytes, which is needed because utf8 ends with
    // this call.
    const QByteArray utf8 = value.toUtf8();
    if (ok()
        && sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT)
               != SQLITE_OK)
        ok_ = false;
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& value)
{
    if (ok()
        && sqlite3_bind_blob(stmt_, index, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT)
               != SQLITE_OK)
        ok_ = false;
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    if (ok() && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        ok_ = false;
    return *this;
}

bool Statement::step()
{
    if (!ok())
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        ok_ = false;
        metrics::storageError();
        std::fprintf(stderr, "database: %s\n", sqlite3_errmsg(db_));
    }
    return false;
}

bool Statement::run()
{
    while (step()) { }
    return ok();
}

QString Statement::text(int column) const
{
    // The text is fetched before its length, since the fetch may convert the value and change the
    // byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column)) : QString();
}

QByteArray Statement::blob(int column) const
{
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return p ? QByteArray(p, sqlite3_column_bytes(stmt_, column)) : QByteArray();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// Ask this before reading the column, as SQLite leaves the type undefined after a converting read.
// integer() gives 0 for NULL.
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// IMMEDIATE takes the write lock at once, so the wait for another writer happens here and not
// midway. If it fails, active() is false and later statements would commit one by one.
Transaction::Transaction(SqliteDb& db) : db_(db) { active_ = db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction()
{
    if (active_)
        db_.exec("ROLLBACK");
}

bool Transaction::commit()
{
    if (!active_)
        return false;
    // Cleared first so the destructor does not roll back again. A COMMIT that fails on a busy
    // database leaves the transaction open, hence the ROLLBACK below.
    active_ = false;
    if (db_.exec("COMMIT"))
        return true;
    db_.exec("ROLLBACK");
    return false;
}

} // namespace kestrune::service
