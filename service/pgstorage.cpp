#include "pgstorage.h"
#include "metrics.h"

#include "tokens.h"

#include <libpq-fe.h>

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kestrune::service {

namespace {

constexpr const char* kConnectTimeoutSeconds = "5";
constexpr const char* kUniqueViolation = "23505";

// Each step brings the tables from the version before it to its own; the
// versions are the same as the SQLite file's.
constexpr const char* kMigrations[] = {
    // 1: accounts, sessions, keys, messages, groups and picture records.
    R"sql(
CREATE TABLE IF NOT EXISTS users(
  id BIGSERIAL PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  bio TEXT NOT NULL DEFAULT '',
  avatar_file TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_digest TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id),
  created_ms BIGINT NOT NULL,
  expires_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_ms);
CREATE TABLE IF NOT EXISTS device_keys(
  user_id BIGINT NOT NULL REFERENCES users(id),
  device_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS messages(
  id BIGSERIAL PRIMARY KEY,
  sender TEXT NOT NULL,
  recipient TEXT NOT NULL,
  created_at TEXT NOT NULL,
  envelope TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS messages_by_sender ON messages(sender, recipient, id);
CREATE INDEX IF NOT EXISTS messages_by_recipient ON messages(recipient, sender, id);
CREATE TABLE IF NOT EXISTS files(
  name TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
CREATE TABLE IF NOT EXISTS chat_groups(
  seq BIGSERIAL,
  group_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  owner_id BIGINT NOT NULL REFERENCES users(id),
  icon_file TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS group_members(
  group_id TEXT NOT NULL REFERENCES chat_groups(group_id),
  user_id BIGINT NOT NULL REFERENCES users(id),
  PRIMARY KEY(group_id, user_id));
CREATE INDEX IF NOT EXISTS group_members_by_user ON group_members(user_id);
)sql",
    // 2: what several processes must share: failed sign-ins and picture bytes.
    R"sql(
CREATE TABLE IF NOT EXISTS login_failures(
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  window_start_ms BIGINT NOT NULL,
  last_failure_ms BIGINT NOT NULL,
  locked_until_ms BIGINT NOT NULL,
  locks INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_failures_by_time ON login_failures(last_failure_ms);
CREATE TABLE IF NOT EXISTS file_bytes(
  name TEXT PRIMARY KEY,
  bytes BYTEA NOT NULL);
)sql",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Bound parameters of one statement, all sent as text except bytes.
class Params
{
public:
    Params& add(const QString& value) { return push(value.toUtf8(), 0); }
    Params& add(std::int64_t value) { return push(QByteArray::number(static_cast<qlonglong>(value)), 0); }
    Params& add(const std::string& value) { return push(QByteArray::fromStdString(value), 0); }
    Params& addBytes(const QByteArray& value) { return push(value, 1); }

    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values()
    {
        pointers_.clear();
        for (const QByteArray& v : values_)
            pointers_.push_back(v.constData());
        return pointers_.data();
    }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    Params& push(QByteArray value, int format)
    {
        lengths_.push_back(static_cast<int>(value.size()));
        formats_.push_back(format);
        values_.push_back(std::move(value));
        return *this;
    }
    std::vector<QByteArray> values_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

// One result; cleared on destruction.
class Result
{
public:
    explicit Result(PGresult* r) : r_(r) { }
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) { }

    bool ok() const
    {
        const ExecStatusType s = r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    bool isUniqueViolation() const
    {
        const char* state = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
        return state && std::string(state) == kUniqueViolation;
    }
    int rows() const { return ok() ? PQntuples(r_) : 0; }
    int affected() const { return ok() ? std::atoi(PQcmdTuples(r_)) : 0; }
    QString text(int row, int column) const
    {
        return QString::fromUtf8(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
    }
    QByteArray bytes(int row, int column) const
    {
        return QByteArray(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
    }
    std::int64_t integer(int row, int column) const { return std::strtoll(PQgetvalue(r_, row, column), nullptr, 10); }
    bool isNull(int row, int column) const { return PQgetisnull(r_, row, column) == 1; }

private:
    PGresult* r_;
};

// Runs one statement on the connection; reports errors on standard error and
// notes whether the database answered at all.
Result run(PgPool& pool, PGconn* conn, const char* sql, Params params = {}, int resultFormat = 0)
{
    Result result(PQexecParams(conn, sql, params.count(), nullptr, params.values(), params.lengths(), params.formats(),
                               resultFormat));
    const bool broken = PQstatus(conn) != CONNECTION_OK;
    pool.noteReachable(!broken);
    if (!result.ok() && !result.isUniqueViolation()) {
        metrics::storageError();
        std::fprintf(stderr, "database: %s", PQerrorMessage(conn));
    }
    return result;
}

// Several fixed statements without input (the table scripts), in one call.
Result runScript(PgPool& pool, PGconn* conn, const char* sql)
{
    Result result(PQexec(conn, sql));
    pool.noteReachable(PQstatus(conn) == CONNECTION_OK);
    if (!result.ok()) {
        metrics::storageError();
        std::fprintf(stderr, "database: %s", PQerrorMessage(conn));
    }
    return result;
}

// BEGIN ... COMMIT on one leased connection, rolled back unless committed.
class PgTransaction
{
public:
    PgTransaction(PgPool& pool, PGconn* conn) : pool_(pool), conn_(conn)
    {
        active_ = conn_ && run(pool_, conn_, "BEGIN").ok();
    }
    ~PgTransaction()
    {
        if (active_)
            run(pool_, conn_, "ROLLBACK");
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    bool active() const { return active_; }
    bool commit()
    {
        if (!active_)
            return false;
        active_ = false;
        return run(pool_, conn_, "COMMIT").ok();
    }

private:
    PgPool& pool_;
    PGconn* conn_;
    bool active_ = false;
};

StoreStatus status(bool ok) { return ok ? StoreStatus::Ok : StoreStatus::Failed; }

constexpr const char* kGroupColumns =
    "g.group_id, g.name, g.description, u.username, COALESCE(g.icon_file, ''), g.created_at";

GroupRecord readGroup(const Result& r, int row)
{
    return GroupRecord{r.text(row, 0), r.text(row, 1), r.text(row, 2), r.text(row, 3), r.text(row, 4), r.text(row, 5)};
}

MessageRecord readMessage(const Result& r, int row, int first)
{
    MessageRecord m;
    m.id = r.integer(row, first);
    m.from = r.text(row, first + 1);
    m.to = r.text(row, first + 2);
    m.createdAt = r.text(row, first + 3);
    m.envelope = r.bytes(row, first + 4);
    return m;
}

} // namespace

// ---- pool

PgPool::PgPool(std::string url, std::size_t size, bool durable) : url_(std::move(url)), size_(size), durable_(durable)
{ }

PgPool::~PgPool() { close(); }

void PgPool::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (PGconn* conn : idle_)
        PQfinish(conn);
    open_ -= idle_.size();
    idle_.clear();
    freed_.notify_all();
}

PGconn* PgPool::connect(std::string* error)
{
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {url_.c_str(), kConnectTimeoutSeconds, "kestrune-service", nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = conn ? PQerrorMessage(conn) : "out of memory";
        while (error && !error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
        PQfinish(conn);
        return nullptr;
    }
    // A commit is acknowledged only once it is on disk, unless a benchmark asked otherwise.
    Result set(PQexec(conn, durable_ ? "SET synchronous_commit = on" : "SET synchronous_commit = off"));
    if (!set.ok()) {
        if (error)
            *error = PQerrorMessage(conn);
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

PgPool::Lease PgPool::acquire(std::string* error)
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return closed_ || !idle_.empty() || open_ < size_; });
    if (closed_)
        return Lease(*this, nullptr);
    if (!idle_.empty()) {
        PGconn* conn = idle_.back();
        idle_.pop_back();
        return Lease(*this, conn);
    }
    ++open_;
    lock.unlock();
    std::string reason;
    PGconn* conn = connect(&reason);
    if (!conn) {
        noteReachable(false);
        metrics::storageError();
        std::fprintf(stderr, "database: cannot connect: %s\n", reason.c_str());
        if (error)
            *error = reason;
        lock.lock();
        --open_;
        freed_.notify_one();
        return Lease(*this, nullptr);
    }
    return Lease(*this, conn);
}

void PgPool::release(PGconn* conn)
{
    std::lock_guard lock(mutex_);
    // A broken connection (the database restarted or went away) is dropped.
    if (closed_ || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
        PQfinish(conn);
        --open_;
    } else {
        idle_.push_back(conn);
    }
    freed_.notify_one();
}

PgPool::Lease::~Lease()
{
    if (conn_)
        pool_.release(conn_);
}

// ---- storage

bool PgStorage::open(const std::string& url, std::string* error, bool durable)
{
    pool_ = std::make_unique<PgPool>(url, kPoolSize, durable);
    const PgPool::Lease conn = pool_->acquire(error);
    if (!conn)
        return false;
    // One process upgrades at a time; the others wait for the lock and then find the tables made.
    PgTransaction tx(*pool_, conn.get());
    if (!tx.active() || !run(*pool_, conn.get(), "SELECT pg_advisory_xact_lock(7420451)").ok()
        || !run(*pool_, conn.get(), "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)").ok()) {
        if (error)
            *error = "could not create the tables: " + std::string(PQerrorMessage(conn.get()));
        return false;
    }
    const Result current = run(*pool_, conn.get(), "SELECT version FROM schema_version");
    int version = current.rows() > 0 ? static_cast<int>(current.integer(0, 0)) : 0;
    if (version > kSchemaVersion) {
        if (error)
            *error = "the database has tables of a newer service (version " + std::to_string(version) + ")";
        return false;
    }
    const bool fresh = current.rows() == 0;
    for (; version < kSchemaVersion; ++version) {
        if (!runScript(*pool_, conn.get(), kMigrations[version]).ok()) {
            if (error)
                *error = "could not upgrade the tables: " + std::string(PQerrorMessage(conn.get()));
            return false;
        }
    }
    const char* record =
        fresh ? "INSERT INTO schema_version(version) VALUES($1)" : "UPDATE schema_version SET version = $1";
    if (!run(*pool_, conn.get(), record, Params().add(static_cast<std::int64_t>(kSchemaVersion))).ok()
        || !tx.commit()) {
        if (error)
            *error = "could not record the table version: " + std::string(PQerrorMessage(conn.get()));
        return false;
    }
    return true;
}

std::string PgStorage::durabilitySetting()
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return "unknown";
    const Result r = run(*pool_, conn.get(), "SELECT current_setting('synchronous_commit'), current_setting('fsync')");
    if (r.rows() != 1)
        return "unknown";
    return "postgresql synchronous_commit=" + r.text(0, 0).toStdString() + " fsync=" + r.text(0, 1).toStdString();
}

void PgStorage::close()
{
    if (pool_)
        pool_->close();
}

bool PgStorage::reachable() const { return !pool_ || pool_->reachable(); }

StoreStatus PgStorage::createUser(const QString& username, const QString& passwordHash, const QString& createdAt)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return StoreStatus::Failed;
    const Result r = run(*pool_, conn.get(),
                         "INSERT INTO users(username, password_hash, created_at) VALUES($1, $2, $3) "
                         "ON CONFLICT(username) DO NOTHING",
                         Params().add(username).add(passwordHash).add(createdAt));
    if (!r.ok())
        return StoreStatus::Failed;
    return r.affected() == 1 ? StoreStatus::Ok : StoreStatus::Conflict;
}

std::optional<UserRecord> PgStorage::findUser(const QString& username)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT id, username, password_hash, bio, COALESCE(avatar_file, '') FROM users "
                         "WHERE username = $1",
                         Params().add(username));
    if (r.rows() != 1)
        return std::nullopt;
    return UserRecord{r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.text(0, 4)};
}

StoreStatus PgStorage::updateBio(std::int64_t userId, const QString& bio)
{
    const PgPool::Lease conn = pool_->acquire();
    return status(
        conn && run(*pool_, conn.get(), "UPDATE users SET bio = $2 WHERE id = $1", Params().add(userId).add(bio)).ok());
}

std::optional<QStringList> PgStorage::searchUsers(const QString& likePattern, int limit)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT username FROM users WHERE username LIKE $1 ESCAPE '\\' "
                         "ORDER BY username COLLATE \"C\" LIMIT $2",
                         Params().add(likePattern).add(static_cast<std::int64_t>(limit)));
    if (!r.ok())
        return std::nullopt;
    QStringList names;
    for (int i = 0; i < r.rows(); ++i)
        names << r.text(i, 0);
    return names;
}

StoreStatus PgStorage::createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                                     std::int64_t expiresMs)
{
    const PgPool::Lease conn = pool_->acquire();
    return status(conn
                  && run(*pool_, conn.get(),
                         "INSERT INTO sessions(token_digest, user_id, created_ms, expires_ms) VALUES($1, $2, $3, $4)",
                         Params().add(tokenDigest).add(userId).add(createdMs).add(expiresMs))
                         .ok());
}

std::optional<SessionUser> PgStorage::findSession(const QString& tokenDigest, std::int64_t nowMs)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT u.id, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
                         "WHERE s.token_digest = $1 AND s.expires_ms > $2",
                         Params().add(tokenDigest).add(nowMs));
    if (r.rows() != 1)
        return std::nullopt;
    return SessionUser{r.integer(0, 0), r.text(0, 1)};
}

StoreStatus PgStorage::deleteSession(const QString& tokenDigest)
{
    const PgPool::Lease conn = pool_->acquire();
    return status(
        conn
        && run(*pool_, conn.get(), "DELETE FROM sessions WHERE token_digest = $1", Params().add(tokenDigest)).ok());
}

StoreStatus PgStorage::deleteExpiredSessions(std::int64_t nowMs)
{
    const PgPool::Lease conn = pool_->acquire();
    return status(conn
                  && run(*pool_, conn.get(), "DELETE FROM sessions WHERE expires_ms <= $1", Params().add(nowMs)).ok());
}

StoreStatus PgStorage::putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return StoreStatus::Failed;
    PgTransaction tx(*pool_, conn.get());
    // The user's row is the lock that keeps two processes from both adding the last device.
    if (!tx.active()
        || !run(*pool_, conn.get(), "SELECT id FROM users WHERE id = $1 FOR UPDATE", Params().add(userId)).ok())
        return StoreStatus::Failed;
    const Result count = run(*pool_, conn.get(),
                             "SELECT COUNT(*), COUNT(*) FILTER (WHERE device_id = $2) FROM device_keys "
                             "WHERE user_id = $1",
                             Params().add(userId).add(key.deviceId));
    if (count.rows() != 1)
        return StoreStatus::Failed;
    const bool known = count.integer(0, 1) > 0;
    if (!known && count.integer(0, 0) >= maxDevices)
        return StoreStatus::LimitReached;
    if (!run(*pool_, conn.get(),
             "INSERT INTO device_keys(user_id, device_id, device_name, public_key, created_at) "
             "VALUES($1, $2, $3, $4, $5) ON CONFLICT(user_id, device_id) DO UPDATE SET "
             "device_name = excluded.device_name, public_key = excluded.public_key, "
             "created_at = excluded.created_at",
             Params().add(userId).add(key.deviceId).add(key.deviceName).add(key.publicKeyBase64).add(key.createdAt))
             .ok())
        return StoreStatus::Failed;
    return status(tx.commit());
}

std::optional<std::vector<DeviceKeyRecord>> PgStorage::deviceKeys(std::int64_t userId)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT device_id, device_name, public_key, created_at FROM device_keys "
                         "WHERE user_id = $1 ORDER BY created_at COLLATE \"C\", device_id COLLATE \"C\"",
                         Params().add(userId));
    if (!r.ok())
        return std::nullopt;
    std::vector<DeviceKeyRecord> keys;
    keys.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        keys.push_back(DeviceKeyRecord{r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3)});
    return keys;
}

std::optional<std::int64_t> PgStorage::addMessage(const MessageRecord& message)
{
    // One statement is its own transaction; PostgreSQL flushes concurrent commits together.
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const metrics::CommitTimer timer(1);
    const Result r =
        run(*pool_, conn.get(),
            "INSERT INTO messages(sender, recipient, created_at, envelope) VALUES($1, $2, $3, $4) "
            "RETURNING id",
            Params().add(message.from).add(message.to).add(message.createdAt).add(QString::fromUtf8(message.envelope)));
    timer.done(r.rows() == 1 ? 1 : 0);
    if (r.rows() != 1)
        return std::nullopt;
    return r.integer(0, 0);
}

std::optional<HistoryPart> PgStorage::historyAfter(const QString& user, const QString& peer, std::int64_t afterId)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    // One statement reads one snapshot: the total counts the same messages.
    const Result r = run(*pool_, conn.get(),
                         "SELECT id, sender, recipient, created_at, envelope, (SELECT COUNT(*) FROM messages "
                         "WHERE (sender = $1 AND recipient = $2) OR (sender = $2 AND recipient = $1)) "
                         "FROM messages WHERE ((sender = $1 AND recipient = $2) OR (sender = $2 AND recipient = $1)) "
                         "AND id > $3 ORDER BY id",
                         Params().add(user).add(peer).add(afterId));
    if (!r.ok())
        return std::nullopt;
    HistoryPart part;
    part.messages.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        part.messages.push_back(readMessage(r, i, 0));
    if (r.rows() > 0)
        part.total = r.integer(0, 5);
    return part;
}

std::optional<MessagesVersion> PgStorage::historyVersion(const QString& user, const QString& peer)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM messages "
                         "WHERE (sender = $1 AND recipient = $2) OR (sender = $2 AND recipient = $1)",
                         Params().add(user).add(peer));
    if (r.rows() != 1)
        return std::nullopt;
    return MessagesVersion{r.integer(0, 0), r.integer(0, 1)};
}

std::optional<ConversationList> PgStorage::conversations(const QString& user)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    // The version and the list from one statement, so one snapshot; a user
    // without messages gets one row of the version alone.
    const Result r = run(*pool_, conn.get(),
                         "WITH mine AS (SELECT id, CASE WHEN sender = $1 THEN recipient ELSE sender END AS peer "
                         " FROM messages WHERE sender = $1 OR recipient = $1), "
                         "v AS (SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS last_id FROM mine), "
                         "c AS (SELECT peer, MAX(id) AS last_id FROM mine GROUP BY peer) "
                         "SELECT v.n, v.last_id, c.peer, m.id, m.sender, m.recipient, m.created_at, m.envelope "
                         "FROM v LEFT JOIN c ON true LEFT JOIN messages m ON m.id = c.last_id "
                         "ORDER BY m.id DESC NULLS LAST",
                         Params().add(user));
    if (r.rows() < 1)
        return std::nullopt;
    ConversationList list;
    list.version = MessagesVersion{r.integer(0, 0), r.integer(0, 1)};
    for (int i = 0; i < r.rows(); ++i) {
        if (!r.isNull(i, 3))
            list.items.emplace_back(r.text(i, 2), readMessage(r, i, 3));
    }
    return list;
}

std::optional<MessagesVersion> PgStorage::conversationsVersion(const QString& user)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM messages WHERE sender = $1 OR recipient = $1",
                         Params().add(user));
    if (r.rows() != 1)
        return std::nullopt;
    return MessagesVersion{r.integer(0, 0), r.integer(0, 1)};
}

StoreStatus PgStorage::createGroup(const GroupRecord& group, std::int64_t ownerId)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return StoreStatus::Failed;
    PgTransaction tx(*pool_, conn.get());
    if (!tx.active()
        || !run(*pool_, conn.get(),
                "INSERT INTO chat_groups(group_id, name, description, owner_id, created_at) "
                "VALUES($1, $2, $3, $4, $5)",
                Params().add(group.groupId).add(group.name).add(group.description).add(ownerId).add(group.createdAt))
                .ok()
        || !run(*pool_, conn.get(), "INSERT INTO group_members(group_id, user_id) VALUES($1, $2)",
                Params().add(group.groupId).add(ownerId))
                .ok())
        return StoreStatus::Failed;
    return status(tx.commit());
}

std::optional<std::vector<GroupRecord>> PgStorage::groupsOf(std::int64_t userId)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const std::string sql = std::string("SELECT ") + kGroupColumns
                            + " FROM group_members gm JOIN chat_groups g ON g.group_id = gm.group_id "
                              "JOIN users u ON u.id = g.owner_id WHERE gm.user_id = $1 ORDER BY g.seq";
    const Result r = run(*pool_, conn.get(), sql.c_str(), Params().add(userId));
    if (!r.ok())
        return std::nullopt;
    std::vector<GroupRecord> groups;
    groups.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        groups.push_back(readGroup(r, i));
    return groups;
}

std::optional<GroupRecord> PgStorage::groupForMember(const QString& groupId, std::int64_t userId)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const std::string sql = std::string("SELECT ") + kGroupColumns
                            + " FROM group_members gm JOIN chat_groups g ON g.group_id = gm.group_id "
                              "JOIN users u ON u.id = g.owner_id WHERE gm.group_id = $1 AND gm.user_id = $2";
    const Result r = run(*pool_, conn.get(), sql.c_str(), Params().add(groupId).add(userId));
    if (r.rows() != 1)
        return std::nullopt;
    return readGroup(r, 0);
}

std::optional<QStringList> PgStorage::groupMembers(const QString& groupId)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r = run(*pool_, conn.get(),
                         "SELECT u.username FROM group_members gm JOIN users u ON u.id = gm.user_id "
                         "WHERE gm.group_id = $1 ORDER BY u.username COLLATE \"C\"",
                         Params().add(groupId));
    if (!r.ok())
        return std::nullopt;
    QStringList names;
    for (int i = 0; i < r.rows(); ++i)
        names << r.text(i, 0);
    return names;
}

StoreStatus PgStorage::replaceFile(const char* selectOld, const char* update, const QString& owner,
                                   const StoredFile& file, QString* replaced)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return StoreStatus::Failed;
    PgTransaction tx(*pool_, conn.get());
    if (!tx.active())
        return StoreStatus::Failed;
    const Result old = run(*pool_, conn.get(), selectOld, Params().add(owner));
    if (!old.ok())
        return StoreStatus::Failed;
    if (old.rows() != 1)
        return StoreStatus::NotFound;
    const QString previous = old.text(0, 0);
    if (!run(*pool_, conn.get(), "INSERT INTO files(name, content_type) VALUES($1, $2)",
             Params().add(file.name).add(file.contentType))
             .ok()
        || !run(*pool_, conn.get(), update, Params().add(owner).add(file.name)).ok())
        return StoreStatus::Failed;
    if (!previous.isEmpty()
        && !run(*pool_, conn.get(), "DELETE FROM files WHERE name = $1", Params().add(previous)).ok())
        return StoreStatus::Failed;
    if (!tx.commit())
        return StoreStatus::Failed;
    if (replaced)
        *replaced = previous;
    return StoreStatus::Ok;
}

StoreStatus PgStorage::setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced)
{
    // FOR UPDATE: two uploads at once each replace a distinct previous file.
    return replaceFile("SELECT COALESCE(avatar_file, '') FROM users WHERE id = $1::bigint FOR UPDATE",
                       "UPDATE users SET avatar_file = $2 WHERE id = $1::bigint",
                       QString::number(static_cast<qlonglong>(userId)), file, replaced);
}

StoreStatus PgStorage::setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced)
{
    return replaceFile("SELECT COALESCE(icon_file, '') FROM chat_groups WHERE group_id = $1 FOR UPDATE",
                       "UPDATE chat_groups SET icon_file = $2 WHERE group_id = $1", groupId, file, replaced);
}

std::optional<StoredFile> PgStorage::storedFile(const QString& name)
{
    const PgPool::Lease conn = pool_->acquire();
    if (!conn)
        return std::nullopt;
    const Result r =
        run(*pool_, conn.get(), "SELECT name, content_type FROM files WHERE name = $1", Params().add(name));
    if (r.rows() != 1)
        return std::nullopt;
    return StoredFile{r.text(0, 0), r.text(0, 1)};
}

// ---- pictures

QString PgPictureStore::write(const QByteArray& bytes, const QString& extension)
{
    const QString name = QString::fromStdString(randomHexId()) + QLatin1Char('.') + extension;
    const PgPool::Lease conn = pool_.acquire();
    if (!conn
        || !run(pool_, conn.get(), "INSERT INTO file_bytes(name, bytes) VALUES($1, $2)",
                Params().add(name).addBytes(bytes))
                .ok())
        return {};
    return name;
}

std::optional<QByteArray> PgPictureStore::read(const QString& name) const
{
    const PgPool::Lease conn = pool_.acquire();
    if (!conn)
        return std::nullopt;
    const Result r =
        run(pool_, conn.get(), "SELECT bytes FROM file_bytes WHERE name = $1", Params().add(name), /*binary*/ 1);
    if (r.rows() != 1)
        return std::nullopt;
    return r.bytes(0, 0);
}

void PgPictureStore::remove(const QString& name)
{
    const PgPool::Lease conn = pool_.acquire();
    if (conn)
        run(pool_, conn.get(), "DELETE FROM file_bytes WHERE name = $1", Params().add(name));
}

// ---- failed sign-ins

namespace {

using Entry = LoginThrottle::Entry;

std::optional<Entry> readEntry(PgPool& pool, PGconn* conn, const std::string& key, bool forUpdate)
{
    const char* sql = forUpdate ? "SELECT failures, window_start_ms, last_failure_ms, locked_until_ms, locks "
                                  "FROM login_failures WHERE key = $1 FOR UPDATE"
                                : "SELECT failures, window_start_ms, last_failure_ms, locked_until_ms, locks "
                                  "FROM login_failures WHERE key = $1";
    const Result r = run(pool, conn, sql, Params().add(key));
    if (!r.ok())
        return std::nullopt;
    Entry entry;
    if (r.rows() == 1) {
        entry.failures = static_cast<int>(r.integer(0, 0));
        entry.windowStartMs = r.integer(0, 1);
        entry.lastFailureMs = r.integer(0, 2);
        entry.lockedUntilMs = r.integer(0, 3);
        entry.locks = static_cast<int>(r.integer(0, 4));
    }
    return entry;
}

std::string pairRow(const std::string& address, const std::string& name)
{
    return "pair\n" + LoginThrottle::pairKey(address, name);
}
std::string addressRow(const std::string& address) { return "address\n" + address; }

} // namespace

std::int64_t PgLoginThrottle::retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs)
{
    const PgPool::Lease conn = pool_.acquire();
    if (!conn)
        return 0;
    std::int64_t waitMs = 0;
    for (const std::string& key : {addressRow(address), pairRow(address, name)}) {
        if (const auto entry = readEntry(pool_, conn.get(), key, false))
            waitMs = std::max(waitMs, entry->lockedUntilMs - nowMs);
    }
    return waitMs <= 0 ? 0 : (waitMs + 999) / 1000;
}

void PgLoginThrottle::recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs)
{
    const PgPool::Lease conn = pool_.acquire();
    if (!conn)
        return;
    PgTransaction tx(pool_, conn.get());
    if (!tx.active())
        return;
    // Rows quiet for longer than any lock and window can matter are forgotten.
    run(pool_, conn.get(), "DELETE FROM login_failures WHERE last_failure_ms < $1 AND locked_until_ms < $2",
        Params().add(nowMs - rules_.maxLockMs - rules_.windowMs).add(nowMs));
    const std::pair<std::string, int> keys[] = {{pairRow(address, name), rules_.pairLimit},
                                                {addressRow(address), rules_.addressLimit}};
    for (const auto& [key, limit] : keys) {
        if (!run(pool_, conn.get(),
                 "INSERT INTO login_failures(key, failures, window_start_ms, last_failure_ms, locked_until_ms, locks) "
                 "VALUES($1, 0, 0, 0, 0, 0) ON CONFLICT(key) DO NOTHING",
                 Params().add(key))
                 .ok())
            return;
        auto entry = readEntry(pool_, conn.get(), key, true);
        if (!entry)
            return;
        LoginThrottle::applyFailure(*entry, limit, nowMs, rules_);
        if (!run(pool_, conn.get(),
                 "UPDATE login_failures SET failures = $2, window_start_ms = $3, last_failure_ms = $4, "
                 "locked_until_ms = $5, locks = $6 WHERE key = $1",
                 Params()
                     .add(key)
                     .add(static_cast<std::int64_t>(entry->failures))
                     .add(entry->windowStartMs)
                     .add(entry->lastFailureMs)
                     .add(entry->lockedUntilMs)
                     .add(static_cast<std::int64_t>(entry->locks)))
                 .ok())
            return;
    }
    tx.commit();
}

void PgLoginThrottle::recordSuccess(const std::string& address, const std::string& name)
{
    const PgPool::Lease conn = pool_.acquire();
    if (conn)
        run(pool_, conn.get(), "DELETE FROM login_failures WHERE key = $1", Params().add(pairRow(address, name)));
}

} // namespace kestrune::service
