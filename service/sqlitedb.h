#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune::service {

// One open SQLite connection; closes on destruction. Used by one thread at a
// time: the owner locks.
class SqliteDb
{
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // How commits reach the disk: Durable waits for each commit to be on disk
    // (WAL with synchronous=FULL); Normal may lose the last commits in a power
    // cut, never in a crash of the process.
    enum class Sync { Durable, Normal };

    // Opens (creating) the file in WAL mode with a busy timeout.
    bool open(const std::string& path, std::string* error, Sync sync = Sync::Durable);
    // "journal_mode=wal synchronous=full" as the open connection reports it.
    std::string durabilitySetting();
    void close();
    // For fixed statements without input (schema, pragmas, transactions).
    bool exec(const char* sql);
    sqlite3* handle() const { return db_; }
    std::string lastError() const;

private:
    friend class Statement;
    // A statement kept prepared for the next use of the same SQL text.
    struct Prepared
    {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    // The kept statement for sql, prepared on first use; nullptr while it is
    // in use already (the caller then prepares one of its own) or failed.
    Prepared* prepared(const char* sql);

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Prepared>> prepared_;
};

// A prepared statement with bound parameters (1-based). The connection keeps
// it prepared for the next use of the same SQL; one made while that is in use
// is finalised on destruction.
class Statement
{
public:
    Statement(SqliteDb& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr && ok_; }
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const QByteArray& value);
    Statement& bind(int index, std::int64_t value);

    // SQLITE_ROW: true with a row; false when done or failed (see failed()).
    bool step();
    // Runs to completion; true when the statement finished without error.
    bool run();
    bool failed() const { return !ok_; }

    QString text(int column) const;
    QByteArray blob(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    SqliteDb::Prepared* kept_ = nullptr;
    bool ok_ = true;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() succeeded.
class Transaction
{
public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return active_; }
    bool commit();

private:
    SqliteDb& db_;
    bool active_ = false;
};

} // namespace kestrune::service
