#include "sqlitestorage.h"

#include "metrics.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kestrune::service {

namespace {

// Each step brings the tables from the version before it to its own; the
// versions are the same as in a PostgreSQL database of the service. Files
// from before the version table carry their version in PRAGMA user_version.
constexpr const char* kMigrations[] = {
    // 1: accounts, sessions, keys, messages, groups and picture records.
    R"sql(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  bio TEXT NOT NULL DEFAULT '',
  avatar_file TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_digest TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_ms);
CREATE TABLE IF NOT EXISTS device_keys(
  user_id INTEGER NOT NULL REFERENCES users(id),
  device_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sender TEXT NOT NULL,
  recipient TEXT NOT NULL,
  created_at TEXT NOT NULL,
  envelope TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS messages_by_sender ON messages(sender, recipient, id);
CREATE INDEX IF NOT EXISTS messages_by_recipient ON messages(recipient, sender, id);
CREATE TABLE IF NOT EXISTS files(
  name TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));
CREATE TABLE IF NOT EXISTS chat_groups(
  group_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  owner_id INTEGER NOT NULL REFERENCES users(id),
  icon_file TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS group_members(
  group_id TEXT NOT NULL REFERENCES chat_groups(group_id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  PRIMARY KEY(group_id, user_id));
CREATE INDEX IF NOT EXISTS group_members_by_user ON group_members(user_id);
)sql",
    // 2: the tables several processes on one database share. One process keeps
    // failed sign-ins in memory and pictures in its directory, so these stay
    // empty here; they keep the two layouts alike.
    R"sql(
CREATE TABLE IF NOT EXISTS login_failures(
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  window_start_ms INTEGER NOT NULL,
  last_failure_ms INTEGER NOT NULL,
  locked_until_ms INTEGER NOT NULL,
  locks INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS file_bytes(
  name TEXT PRIMARY KEY,
  bytes BLOB NOT NULL);
)sql",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

constexpr const char* kConversationsVersion =
    "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM messages WHERE sender = ?1 OR recipient = ?1";

constexpr const char* kGroupColumns =
    "g.group_id, g.name, g.description, u.username, COALESCE(g.icon_file, ''), g.created_at";

GroupRecord readGroup(const Statement& st)
{
    return GroupRecord{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)};
}

MessageRecord readMessage(const Statement& st, int first)
{
    MessageRecord m;
    m.id = st.integer(first);
    m.from = st.text(first + 1);
    m.to = st.text(first + 2);
    m.createdAt = st.text(first + 3);
    m.envelope = st.blob(first + 4);
    return m;
}

StoreStatus status(bool ok) { return ok ? StoreStatus::Ok : StoreStatus::Failed; }

} // namespace

bool SqliteStorage::open(const std::string& path, std::string* error, SqliteDb::Sync sync)
{
    std::lock_guard lock(mutex_);
    if (!db_.open(path, error, sync))
        return false;
    if (!createSchema()) {
        if (error)
            *error = "could not create the tables: " + db_.lastError();
        db_.close();
        return false;
    }
    std::lock_guard readers(readersMutex_);
    path_ = path;
    sync_ = sync;
    // A database in memory (or a temporary one) exists only for the
    // connection that made it.
    sharedReaders_ = !path.empty() && path != ":memory:";
    return true;
}

std::string SqliteStorage::durabilitySetting()
{
    std::lock_guard lock(mutex_);
    return db_.durabilitySetting();
}

void SqliteStorage::close()
{
    std::lock_guard lock(mutex_);
    std::unique_lock readers(readersMutex_);
    // Readers in use are waited for; none may be taken after this.
    sharedReaders_ = false;
    readerFreed_.wait(readers, [this] { return idleReaders_.size() == readers_.size(); });
    idleReaders_.clear();
    readers_.clear();
    db_.close();
}

SqliteStorage::Reader::Reader(SqliteStorage& storage) : storage_(storage)
{
    std::unique_lock lock(storage.readersMutex_);
    for (;;) {
        if (!storage.sharedReaders_) {
            lock.unlock();
            writerLock_ = std::unique_lock(storage.mutex_);
            db_ = &storage.db_;
            return;
        }
        if (!storage.idleReaders_.empty()) {
            db_ = storage.idleReaders_.back();
            storage.idleReaders_.pop_back();
            return;
        }
        if (storage.readers_.size() < kMaxReaders)
            break;
        storage.readerFreed_.wait(lock);
    }
    // A new connection, opened outside the lock; counted in readers_ at once.
    auto& made = storage.readers_.emplace_back(std::make_unique<SqliteDb>());
    db_ = made.get();
    const std::string path = storage.path_;
    const SqliteDb::Sync sync = storage.sync_;
    lock.unlock();
    std::string error;
    if (db_->open(path, &error, sync) && db_->exec("PRAGMA query_only=ON"))
        return;
    std::fprintf(stderr, "database: cannot open a reading connection: %s\n", error.c_str());
    // This read goes to the writer instead; a later one tries again.
    lock.lock();
    const auto failed = std::find_if(storage.readers_.begin(), storage.readers_.end(),
                                     [this](const auto& reader) { return reader.get() == db_; });
    storage.readers_.erase(failed);
    lock.unlock();
    storage.readerFreed_.notify_all();
    writerLock_ = std::unique_lock(storage.mutex_);
    db_ = &storage.db_;
}

SqliteStorage::Reader::~Reader()
{
    if (writerLock_.owns_lock())
        return;
    {
        std::lock_guard lock(storage_.readersMutex_);
        storage_.idleReaders_.push_back(db_);
    }
    storage_.readerFreed_.notify_all();
}

bool SqliteStorage::createSchema()
{
    Transaction tx(db_);
    if (!tx.active() || !db_.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)"))
        return false;
    Statement current(db_, "SELECT version FROM schema_version");
    const bool recorded = current.step();
    if (current.failed())
        return false;
    std::int64_t version = 0;
    if (recorded) {
        version = current.integer(0);
    } else {
        Statement legacy(db_, "PRAGMA user_version");
        if (!legacy.step())
            return false;
        version = legacy.integer(0);
    }
    if (version > kSchemaVersion) {
        std::fprintf(stderr, "database: the file has tables of a newer service (version %lld)\n",
                     static_cast<long long>(version));
        return false;
    }
    for (; version < kSchemaVersion; ++version) {
        if (!db_.exec(kMigrations[version]))
            return false;
    }
    Statement record(db_, recorded ? "UPDATE schema_version SET version = ?1"
                                   : "INSERT INTO schema_version(version) VALUES(?1)");
    record.bind(1, static_cast<std::int64_t>(kSchemaVersion));
    return record.run() && tx.commit();
}

StoreStatus SqliteStorage::createUser(const QString& username, const QString& passwordHash, const QString& createdAt)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, "INSERT INTO users(username, password_hash, created_at) VALUES(?1, ?2, ?3) "
                      "ON CONFLICT(username) DO NOTHING");
    st.bind(1, username).bind(2, passwordHash).bind(3, createdAt);
    if (!st.run())
        return StoreStatus::Failed;
    return sqlite3_changes(db_.handle()) == 1 ? StoreStatus::Ok : StoreStatus::Conflict;
}

std::optional<UserRecord> SqliteStorage::findUser(const QString& username)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    Statement st(db,
                 "SELECT id, username, password_hash, bio, COALESCE(avatar_file, '') FROM users WHERE username = ?1");
    st.bind(1, username);
    if (!st.step())
        return std::nullopt;
    return UserRecord{st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4)};
}

StoreStatus SqliteStorage::updateBio(std::int64_t userId, const QString& bio)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, "UPDATE users SET bio = ?2 WHERE id = ?1");
    st.bind(1, userId).bind(2, bio);
    return status(st.run());
}

std::optional<QStringList> SqliteStorage::searchUsers(const QString& likePattern, int limit)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    Statement st(db, "SELECT username FROM users WHERE username LIKE ?1 ESCAPE '\\' ORDER BY username LIMIT ?2");
    st.bind(1, likePattern).bind(2, static_cast<std::int64_t>(limit));
    QStringList names;
    while (st.step())
        names << st.text(0);
    if (st.failed())
        return std::nullopt;
    return names;
}

StoreStatus SqliteStorage::createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                                         std::int64_t expiresMs)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, "INSERT INTO sessions(token_digest, user_id, created_ms, expires_ms) VALUES(?1, ?2, ?3, ?4)");
    st.bind(1, tokenDigest).bind(2, userId).bind(3, createdMs).bind(4, expiresMs);
    return status(st.run());
}

std::optional<SessionUser> SqliteStorage::findSession(const QString& tokenDigest, std::int64_t nowMs)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    Statement st(db, "SELECT u.id, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
                     "WHERE s.token_digest = ?1 AND s.expires_ms > ?2");
    st.bind(1, tokenDigest).bind(2, nowMs);
    if (!st.step())
        return std::nullopt;
    return SessionUser{st.integer(0), st.text(1)};
}

StoreStatus SqliteStorage::deleteSession(const QString& tokenDigest)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, "DELETE FROM sessions WHERE token_digest = ?1");
    st.bind(1, tokenDigest);
    return status(st.run());
}

StoreStatus SqliteStorage::deleteExpiredSessions(std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, "DELETE FROM sessions WHERE expires_ms <= ?1");
    st.bind(1, nowMs);
    return status(st.run());
}

StoreStatus SqliteStorage::putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement count(db_, "SELECT COUNT(*), SUM(device_id = ?2) FROM device_keys WHERE user_id = ?1");
    count.bind(1, userId).bind(2, key.deviceId);
    if (!count.step())
        return StoreStatus::Failed;
    const bool known = count.integer(1) > 0;
    if (!known && count.integer(0) >= maxDevices)
        return StoreStatus::LimitReached;
    Statement st(db_, "INSERT INTO device_keys(user_id, device_id, device_name, public_key, created_at) "
                      "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(user_id, device_id) DO UPDATE SET "
                      "device_name = excluded.device_name, public_key = excluded.public_key, "
                      "created_at = excluded.created_at");
    st.bind(1, userId)
        .bind(2, key.deviceId)
        .bind(3, key.deviceName)
        .bind(4, key.publicKeyBase64)
        .bind(5, key.createdAt);
    if (!st.run())
        return StoreStatus::Failed;
    return status(tx.commit());
}

std::optional<std::vector<DeviceKeyRecord>> SqliteStorage::deviceKeys(std::int64_t userId)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    Statement st(db, "SELECT device_id, device_name, public_key, created_at FROM device_keys "
                     "WHERE user_id = ?1 ORDER BY created_at, device_id");
    st.bind(1, userId);
    std::vector<DeviceKeyRecord> keys;
    while (st.step())
        keys.push_back(DeviceKeyRecord{st.text(0), st.text(1), st.text(2), st.text(3)});
    if (st.failed())
        return std::nullopt;
    return keys;
}

std::optional<std::int64_t> SqliteStorage::addMessage(const MessageRecord& message)
{
    PendingMessage mine;
    mine.message = &message;
    std::unique_lock queue(queueMutex_);
    pending_.push_back(&mine);
    committed_.wait(queue, [&] { return mine.done || !committing_; });
    if (mine.done)
        return mine.id;
    // No commit is running and this send is still queued: commit the queue.
    committing_ = true;
    std::vector<PendingMessage*> batch;
    batch.swap(pending_);
    queue.unlock();
    const metrics::CommitTimer timer(batch.size());
    commitBatch(batch);
    timer.done(static_cast<std::size_t>(
        std::count_if(batch.begin(), batch.end(), [](const PendingMessage* p) { return p->id.has_value(); })));
    queue.lock();
    for (PendingMessage* pending : batch)
        pending->done = true;
    committing_ = false;
    committed_.notify_all();
    return mine.id;
}

void SqliteStorage::commitBatch(const std::vector<PendingMessage*>& batch)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return;
    for (PendingMessage* pending : batch) {
        const MessageRecord& message = *pending->message;
        Statement st(db_, "INSERT INTO messages(sender, recipient, created_at, envelope) VALUES(?1, ?2, ?3, ?4)");
        st.bind(1, message.from)
            .bind(2, message.to)
            .bind(3, message.createdAt)
            .bind(4, QString::fromUtf8(message.envelope));
        if (st.run())
            pending->id = sqlite3_last_insert_rowid(db_.handle());
    }
    if (!tx.commit()) {
        // Nothing of the batch is stored: no send of it is acknowledged.
        for (PendingMessage* pending : batch)
            pending->id.reset();
    }
}

std::optional<HistoryPart> SqliteStorage::historyAfter(const QString& user, const QString& peer, std::int64_t afterId)
{
    const Reader reader(*this);
    // One statement reads one snapshot: the total counts the same messages.
    Statement st(reader.db(),
                 "SELECT id, sender, recipient, created_at, envelope, (SELECT COUNT(*) FROM messages "
                 "WHERE (sender = ?1 AND recipient = ?2) OR (sender = ?2 AND recipient = ?1)) "
                 "FROM messages WHERE ((sender = ?1 AND recipient = ?2) OR (sender = ?2 AND recipient = ?1)) "
                 "AND id > ?3 ORDER BY id");
    st.bind(1, user).bind(2, peer).bind(3, afterId);
    HistoryPart part;
    while (st.step()) {
        part.messages.push_back(readMessage(st, 0));
        part.total = st.integer(5);
    }
    if (st.failed())
        return std::nullopt;
    return part;
}

std::optional<MessagesVersion> SqliteStorage::historyVersion(const QString& user, const QString& peer)
{
    const Reader reader(*this);
    Statement st(reader.db(), "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM messages "
                              "WHERE (sender = ?1 AND recipient = ?2) OR (sender = ?2 AND recipient = ?1)");
    st.bind(1, user).bind(2, peer);
    if (!st.step())
        return std::nullopt;
    return MessagesVersion{st.integer(0), st.integer(1)};
}

std::optional<ConversationList> SqliteStorage::conversations(const QString& user)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    // The version and the list from one read transaction: the same snapshot.
    if (!db.exec("BEGIN"))
        return std::nullopt;
    std::optional<ConversationList> list;
    {
        Statement version(db, kConversationsVersion);
        version.bind(1, user);
        Statement st(db, "SELECT c.peer, m.id, m.sender, m.recipient, m.created_at, m.envelope FROM "
                         "(SELECT CASE WHEN sender = ?1 THEN recipient ELSE sender END AS peer, MAX(id) AS last_id "
                         " FROM messages WHERE sender = ?1 OR recipient = ?1 GROUP BY peer) c "
                         "JOIN messages m ON m.id = c.last_id ORDER BY m.id DESC");
        st.bind(1, user);
        if (version.step()) {
            list.emplace();
            list->version = MessagesVersion{version.integer(0), version.integer(1)};
            while (st.step())
                list->items.emplace_back(st.text(0), readMessage(st, 1));
            if (st.failed())
                list.reset();
        }
    }
    db.exec("COMMIT");
    return list;
}

std::optional<MessagesVersion> SqliteStorage::conversationsVersion(const QString& user)
{
    const Reader reader(*this);
    Statement st(reader.db(), kConversationsVersion);
    st.bind(1, user);
    if (!st.step())
        return std::nullopt;
    return MessagesVersion{st.integer(0), st.integer(1)};
}

StoreStatus SqliteStorage::createGroup(const GroupRecord& group, std::int64_t ownerId)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement insert(db_, "INSERT INTO chat_groups(group_id, name, description, owner_id, created_at) "
                          "VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, group.groupId)
        .bind(2, group.name)
        .bind(3, group.description)
        .bind(4, ownerId)
        .bind(5, group.createdAt);
    Statement member(db_, "INSERT INTO group_members(group_id, user_id) VALUES(?1, ?2)");
    member.bind(1, group.groupId).bind(2, ownerId);
    if (!insert.run() || !member.run())
        return StoreStatus::Failed;
    return status(tx.commit());
}

std::optional<std::vector<GroupRecord>> SqliteStorage::groupsOf(std::int64_t userId)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    const std::string sql = std::string("SELECT ") + kGroupColumns
                            + " FROM group_members gm JOIN chat_groups g ON g.group_id = gm.group_id "
                              "JOIN users u ON u.id = g.owner_id WHERE gm.user_id = ?1 ORDER BY g.rowid";
    Statement st(db, sql.c_str());
    st.bind(1, userId);
    std::vector<GroupRecord> groups;
    while (st.step())
        groups.push_back(readGroup(st));
    if (st.failed())
        return std::nullopt;
    return groups;
}

std::optional<GroupRecord> SqliteStorage::groupForMember(const QString& groupId, std::int64_t userId)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    const std::string sql = std::string("SELECT ") + kGroupColumns
                            + " FROM group_members gm JOIN chat_groups g ON g.group_id = gm.group_id "
                              "JOIN users u ON u.id = g.owner_id WHERE gm.group_id = ?1 AND gm.user_id = ?2";
    Statement st(db, sql.c_str());
    st.bind(1, groupId).bind(2, userId);
    if (!st.step())
        return std::nullopt;
    return readGroup(st);
}

std::optional<QStringList> SqliteStorage::groupMembers(const QString& groupId)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    Statement st(db, "SELECT u.username FROM group_members gm JOIN users u ON u.id = gm.user_id "
                     "WHERE gm.group_id = ?1 ORDER BY u.username");
    st.bind(1, groupId);
    QStringList names;
    while (st.step())
        names << st.text(0);
    if (st.failed())
        return std::nullopt;
    return names;
}

namespace {

// Records the file and points the owner's column at it, in one transaction.
StoreStatus replaceFile(SqliteDb& db, const char* selectOld, const char* update, const QString& owner,
                        std::int64_t ownerId, bool byId, const StoredFile& file, QString* replaced)
{
    Transaction tx(db);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement old(db, selectOld);
    if (byId)
        old.bind(1, ownerId);
    else
        old.bind(1, owner);
    if (!old.step())
        return old.failed() ? StoreStatus::Failed : StoreStatus::NotFound;
    const QString previous = old.text(0);
    Statement insert(db, "INSERT INTO files(name, content_type) VALUES(?1, ?2)");
    insert.bind(1, file.name).bind(2, file.contentType);
    Statement set(db, update);
    if (byId)
        set.bind(1, ownerId);
    else
        set.bind(1, owner);
    set.bind(2, file.name);
    if (!insert.run() || !set.run())
        return StoreStatus::Failed;
    if (!previous.isEmpty()) {
        Statement drop(db, "DELETE FROM files WHERE name = ?1");
        drop.bind(1, previous);
        if (!drop.run())
            return StoreStatus::Failed;
    }
    if (!tx.commit())
        return StoreStatus::Failed;
    if (replaced)
        *replaced = previous;
    return StoreStatus::Ok;
}

} // namespace

StoreStatus SqliteStorage::setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced)
{
    std::lock_guard lock(mutex_);
    return replaceFile(db_, "SELECT COALESCE(avatar_file, '') FROM users WHERE id = ?1",
                       "UPDATE users SET avatar_file = ?2 WHERE id = ?1", {}, userId, true, file, replaced);
}

StoreStatus SqliteStorage::setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced)
{
    std::lock_guard lock(mutex_);
    return replaceFile(db_, "SELECT COALESCE(icon_file, '') FROM chat_groups WHERE group_id = ?1",
                       "UPDATE chat_groups SET icon_file = ?2 WHERE group_id = ?1", groupId, 0, false, file, replaced);
}

std::optional<StoredFile> SqliteStorage::storedFile(const QString& name)
{
    const Reader reader(*this);
    SqliteDb& db = reader.db();
    Statement st(db, "SELECT name, content_type FROM files WHERE name = ?1");
    st.bind(1, name);
    if (!st.step())
        return std::nullopt;
    return StoredFile{st.text(0), st.text(1)};
}

} // namespace kestrune::service
