/*
 * Runs each storage operation as SQL on SQLite: the text comes from the dialect by Query, values
 * are bound by position, and rows become records through the small readers below. Writes hold
 * mutex_ and use db_, while reads build a Reader, which lends a pooled connection or falls back to
 * db_ under mutex_. Writes of several statements share a Transaction, and an early return leaves
 * it uncommitted. New messages instead pass through sends_, which calls back into commitGroup with
 * a whole batch. open has to succeed first, as it makes the tables and sets what Reader relies on.
 * Where both locks are held, mutex_ is taken before readersMutex_.
 */
#include "service/sqlitestorage.h"

#include "service/rules.h"
#include "service/storerows.h"
#include "service/storesql.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace kestrune::service {

namespace {

const char* sql(Query query) { return Dialect::sqlite().sql(query); }

StoreStatus status(bool ok) { return ok ? StoreStatus::Ok : StoreStatus::Failed; }

// The next row as a record, or nothing.
template <typename Read> auto one(Statement& st, Read read) -> std::optional<decltype(read(st))>
{
    // No row and a failed step both give nothing here, so callers of one() cannot tell "not found"
    // from an error.
    if (!st.step())
        return std::nullopt;
    return read(st);
}

// Every row as a record, or nothing when the statement failed.
template <typename Read> auto all(Statement& st, Read read) -> std::optional<std::vector<decltype(read(st))>>
{
    std::vector<decltype(read(st))> records;
    while (st.step())
        records.push_back(read(st));
    // step() returns false at the end and on an error alike. Without this check a read that broke
    // off halfway would pass for a complete, shorter list.
    if (st.failed())
        return std::nullopt;
    return records;
}

// Reads column 0 only, so a query used with it must select the name first. No matches give an
// empty list; nothing at all means the statement failed.
std::optional<QStringList> names(Statement& st)
{
    QStringList list;
    while (st.step())
        list << st.text(0);
    if (st.failed())
        return std::nullopt;
    return list;
}

} // namespace

bool SqliteStorage::open(const std::string& path, std::string* error, SqliteDb::Sync sync)
{
    std::lock_guard lock(mutex_);
    if (!db_.open(path, error, sync))
        return false;
    std::string schemaError;
    if (!createSchema(&schemaError)) {
        // lastError() is read before close() below, while the connection that failed is still
        // open.
        if (error)
            *error = (schemaError.empty() ? "could not create the tables" : schemaError) + ": " + db_.lastError();
        db_.close();
        return false;
    }
    // Reader reads these three fields under readersMutex_, so they are set under it too. This
    // comes after the schema is committed, so a pooled connection never opens a file without
    // tables.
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

// Holds mutex_ throughout, so writes wait until the close is done. A Reader that arrives meanwhile
// finds sharedReaders_ false and queues for mutex_ as well.
void SqliteStorage::close()
{
    std::lock_guard lock(mutex_);
    std::unique_lock readers(readersMutex_);
    // Readers in use are waited for; none may be taken after this.
    sharedReaders_ = false;
    // With 3 connections in readers_ and 2 idle, one is still lent out, and this waits until the
    // idle count is 3 too. The wait releases readersMutex_, which ~Reader needs to hand its
    // connection back. When no pool was ever made both sizes are 0 and it passes at once.
    readerFreed_.wait(readers, [this] { return idleReaders_.size() == readers_.size(); });
    // idleReaders_ holds plain pointers to objects that readers_ owns, so they go first.
    idleReaders_.clear();
    readers_.clear();
    db_.close();
}

// Tries in order: the writer's connection when there is no pool, an idle connection, a new one
// while fewer than kMaxReaders exist, and otherwise a wait. Each wake-up starts again from the
// top, because close() may have ended sharing or another reader may have taken the freed
// connection.
SqliteStorage::Reader::Reader(SqliteStorage& storage) : storage_(storage)
{
    std::unique_lock lock(storage.readersMutex_);
    for (;;) {
        if (!storage.sharedReaders_) {
            // readersMutex_ must be released before waiting for mutex_. close() takes them in the
            // opposite order, so holding both here could deadlock.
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
        // With all 32 connections lent out, the 33rd reader waits below until one comes back or a
        // failed opening frees its place.
        if (storage.readers_.size() < kMaxReaders)
            break;
        storage.readerFreed_.wait(lock);
    }
    // A new connection, opened outside the lock; counted in readers_ at once.
    auto& made = storage.readers_.emplace_back(std::make_unique<SqliteDb>());
    // db_ points to the heap object, not to the vector's element, so it stays valid when other
    // readers make readers_ grow after the unlock. The reference made does not, and is not used
    // past this point.
    db_ = made.get();
    // Copied while the lock is held, as open() writes both fields under it.
    const std::string path = storage.path_;
    const SqliteDb::Sync sync = storage.sync_;
    lock.unlock();
    std::string error;
    // query_only makes SQLite refuse changes on this connection, so a writing statement sent
    // through a Reader fails instead of bypassing mutex_.
    if (db_->open(path, &error, sync) && db_->exec("PRAGMA query_only=ON"))
        return;
    std::fprintf(stderr, "database: cannot open a reading connection: %s\n", error.c_str());
    // This read goes to the writer instead; a later one tries again.
    lock.lock();
    // Searched for by pointer because other readers may have added or erased elements while the
    // lock was released, so an index kept from before could be wrong.
    const auto failed = std::find_if(storage.readers_.begin(), storage.readers_.end(),
                                     [this](const auto& reader) { return reader.get() == db_; });
    storage.readers_.erase(failed);
    lock.unlock();
    // The erased entry frees a place for a waiting reader, and it also changes readers_.size(),
    // which close() may be waiting on.
    storage.readerFreed_.notify_all();
    writerLock_ = std::unique_lock(storage.mutex_);
    db_ = &storage.db_;
}

SqliteStorage::Reader::~Reader()
{
    // Owning the lock means db_ is the writer's connection, which must never enter the pool. The
    // lock itself is released when writerLock_ is destroyed.
    if (writerLock_.owns_lock())
        return;
    {
        std::lock_guard lock(storage_.readersMutex_);
        storage_.idleReaders_.push_back(db_);
    }
    // Waiting readers and close() share this condition variable, so waking just one could pick a
    // waiter that cannot go on while the other sleeps.
    storage_.readerFreed_.notify_all();
}

// Reads the recorded version, upgrades from it and records the new one in a single transaction, so
// the tables and the version number change together. A fresh file has no version row and a
// user_version of 0, so it upgrades from 0 and inserts the row; the next start finds that row and
// updates it.
bool SqliteStorage::createSchema(std::string* error)
{
    Transaction tx(db_);
    if (!tx.active() || !db_.exec(kSchemaVersionTable))
        return false;
    Statement current(db_, sql(Query::ReadSchemaVersion));
    const bool recorded = current.step();
    // A missing row is normal here, but a failed read must not be taken for one, or the upgrade
    // would start from the wrong version.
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
    if (!upgradeSchema(
            Dialect::sqlite(), static_cast<int>(version),
            [this](const std::string& script) { return db_.exec(script.c_str()); }, error))
        return false;
    Statement record(db_, sql(recorded ? Query::UpdateSchemaVersion : Query::InsertSchemaVersion));
    record.bind(1, static_cast<std::int64_t>(schemaVersion()));
    return record.run() && tx.commit();
}

StoreStatus SqliteStorage::createUser(const QString& username, const QString& passwordHash, const QString& createdAt)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, sql(Query::CreateUser));
    st.bind(1, username).bind(2, passwordHash).bind(3, createdAt);
    if (!st.run())
        return StoreStatus::Failed;
    // A statement that ran but changed no row is reported as a taken name. This relies on the SQL
    // skipping a duplicate rather than failing on it. The count belongs to the connection's latest
    // change, so it has to be read before mutex_ is released.
    return sqlite3_changes(db_.handle()) == 1 ? StoreStatus::Ok : StoreStatus::Conflict;
}

std::optional<UserRecord> SqliteStorage::findUser(const QString& username)
{
    // Declared before the statement, here and in the other reads, so that it is destroyed after
    // it: the connection returns to the pool only once the statement is gone.
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::FindUser));
    st.bind(1, username);
    return one(st, readUser<Statement>);
}

// Reports only whether the statement ran. Changed rows are not counted, so an id that matches no
// user is not told apart.
StoreStatus SqliteStorage::updateBio(std::int64_t userId, const QString& bio)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, sql(Query::UpdateBio));
    st.bind(1, userId).bind(2, bio);
    return status(st.run());
}

std::optional<QStringList> SqliteStorage::searchUsers(const QString& text, int limit)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::SearchUsers));
    st.bind(1, likeSubstringPattern(text)).bind(2, static_cast<std::int64_t>(limit));
    return names(st);
}

StoreStatus SqliteStorage::createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                                         std::int64_t expiresMs)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, sql(Query::CreateSession));
    st.bind(1, tokenDigest).bind(2, userId).bind(3, createdMs).bind(4, expiresMs);
    return status(st.run());
}

std::optional<SessionUser> SqliteStorage::findSession(const QString& tokenDigest, std::int64_t nowMs)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::FindSession));
    st.bind(1, tokenDigest).bind(2, nowMs);
    return one(st, readSessionUser<Statement>);
}

StoreStatus SqliteStorage::deleteSession(const QString& tokenDigest)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, sql(Query::DeleteSession));
    st.bind(1, tokenDigest);
    return status(st.run());
}

// Gives 0 when nothing had expired and no value when the statement failed. A result equal to limit
// may mean that more are left for another call.
std::optional<int> SqliteStorage::deleteExpiredSessions(std::int64_t nowMs, int limit)
{
    std::lock_guard lock(mutex_);
    Statement st(db_, sql(Query::DeleteExpiredSessions));
    st.bind(1, nowMs).bind(2, static_cast<std::int64_t>(limit));
    if (!st.run())
        return std::nullopt;
    return sqlite3_changes(db_.handle());
}

// The count, the key and its session link are handled in one transaction under mutex_, so no other
// write through this object can add a device between the check and the insert.
StoreStatus SqliteStorage::putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement count(db_, sql(Query::CountDeviceKeys));
    count.bind(1, userId).bind(2, key.deviceId);
    if (!count.step())
        return StoreStatus::Failed;
    // Column 1 tells whether this device is already stored, column 0 how many the user has. With
    // maxDevices 5 and 5 stored, a known device may still replace its key, while a sixth gets
    // LimitReached.
    const bool known = count.integer(1) > 0;
    if (!known && count.integer(0) >= maxDevices)
        return StoreStatus::LimitReached;
    Statement st(db_, sql(Query::PutDeviceKey));
    st.bind(1, userId)
        .bind(2, key.deviceId)
        .bind(3, key.deviceName)
        .bind(4, key.publicKeyBase64)
        .bind(5, key.createdAt);
    if (!st.run())
        return StoreStatus::Failed;
    // Without a digest the key is stored and the device's session links are left as they were.
    // Otherwise forget runs first, and add is skipped if it fails.
    if (!key.sessionDigest.isEmpty()) {
        Statement forget(db_, sql(Query::ForgetDeviceSessions));
        forget.bind(1, userId).bind(2, key.deviceId);
        Statement add(db_, sql(Query::AddDeviceSession));
        add.bind(1, userId).bind(2, key.deviceId).bind(3, key.sessionDigest);
        if (!forget.run() || !add.run())
            return StoreStatus::Failed;
    }
    return status(tx.commit());
}

std::optional<std::vector<DeviceKeyRecord>> SqliteStorage::deviceKeys(std::int64_t userId)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::DeviceKeys));
    st.bind(1, userId);
    return all(st, readDeviceKey<Statement>);
}

StoreStatus SqliteStorage::removeDeviceKey(std::int64_t userId, const QString& deviceId, const QString& callerDigest)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement st(db_, sql(Query::DeleteDeviceKey));
    st.bind(1, userId).bind(2, deviceId);
    if (!st.run())
        return StoreStatus::Failed;
    // Read straight after the delete, since the statements below would overwrite the count.
    // Returning here commits nothing.
    if (sqlite3_changes(db_.handle()) == 0)
        return StoreStatus::NotFound;
    // Sessions are ended before their links to the device are deleted, as those links are what
    // ties a session to the device. callerDigest is passed so that the caller's own session is
    // spared.
    Statement end(db_, sql(Query::EndDeviceSessions));
    end.bind(1, userId).bind(2, deviceId).bind(3, callerDigest);
    Statement forget(db_, sql(Query::DeleteDeviceSessions));
    forget.bind(1, userId).bind(2, deviceId);
    if (!end.run() || !forget.run())
        return StoreStatus::Failed;
    return status(tx.commit());
}

// Does not take mutex_, because commitGroup takes it when the batch is written. Holding it here
// while waiting for the result would block that commit for good.
std::optional<StoredSend> SqliteStorage::addMessage(const MessageRecord& message) { return sends_.add(message); }

std::optional<StoredSend> SqliteStorage::sentMessage(const QString& sender, const QString& clientMessageId)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::SentMessage));
    st.bind(1, sender).bind(2, clientMessageId);
    // Columns are id, time, recipient and envelope, in the order storeOnce reads them from the
    // same query. The result is marked repeated because a match is by definition an earlier send.
    return one(st, [](const Statement& row) {
        return StoredSend{row.integer(0), row.text(1), true, row.text(2), row.text(3)};
    });
}

namespace {

// One send of a group, inside its transaction: a client message id the sender
// gave before (earlier in the same group too) gives the message first stored.
std::optional<StoredSend> storeOnce(SqliteDb& db, const MessageRecord& message)
{
    // The lookup runs on the connection that holds the open transaction, so it also sees rows not
    // yet committed. If two sends in one group carry the same id and the first is stored as
    // message 41, the second finds 41 and comes back as a repeat.
    if (!message.clientMessageId.isEmpty()) {
        Statement earlier(db, sql(Query::SentMessage));
        earlier.bind(1, message.from).bind(2, message.clientMessageId);
        if (earlier.step())
            return StoredSend{earlier.integer(0), earlier.text(1), true, earlier.text(2), earlier.text(3)};
        if (earlier.failed())
            return std::nullopt;
    }
    Statement st(db, sql(Query::AddMessage));
    st.bind(1, message.from)
        .bind(2, message.to)
        .bind(3, message.createdAt)
        .bind(4, QString::fromUtf8(message.envelope));
    if (!st.step())
        return std::nullopt;
    // The insert returns the new id as a row, which has to be read while that row is current,
    // before run() carries the statement on.
    const StoredSend stored{st.integer(0), message.createdAt, false, {}, {}};
    if (!st.run())
        return std::nullopt;
    // Links the sender's id to the stored message, which is what the lookup above and sentMessage
    // find later. Sends without an id are never matched, so each is stored anew.
    if (!message.clientMessageId.isEmpty()) {
        Statement id(db, sql(Query::AddClientMessageId));
        id.bind(1, message.from).bind(2, message.clientMessageId).bind(3, stored.id);
        if (!id.run())
            return std::nullopt;
    }
    return stored;
}

} // namespace

void SqliteStorage::commitGroup(const std::vector<CommitGroup::Pending*>& group)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return;
    // These results are provisional until the commit below succeeds.
    for (CommitGroup::Pending* pending : group)
        pending->stored = storeOnce(db_, *pending->message);
    if (!tx.commit()) {
        // Nothing of the group is stored: no send of it is acknowledged.
        for (CommitGroup::Pending* pending : group)
            pending->stored.reset();
    }
}

// Every row carries the conversation's total in column 5, after the message's own columns, so the
// count and the messages come from one statement. With ids 1 to 10 and afterId 7 it gives 3
// messages and a total of 10; with afterId 10 no row comes back and the total stays 0.
std::optional<HistoryPart> SqliteStorage::historyAfter(const QString& user, const QString& peer, std::int64_t afterId)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::HistoryAfter));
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

std::optional<HistorySlice> SqliteStorage::historySlice(const QString& user, const QString& peer, std::int64_t afterId,
                                                        std::int64_t beforeId, std::int64_t limit)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::HistorySlice));
    st.bind(1, user).bind(2, peer).bind(3, afterId).bind(4, beforeId).bind(5, limit);
    HistorySlice slice;
    bool any = false;
    while (st.step()) {
        addSliceRow(slice, st);
        any = true;
    }
    // The version travels in the rows, so the query has to yield at least one even when the slice
    // holds no message. No row at all is treated as a failure, not as an empty conversation.
    if (st.failed() || !any)
        return std::nullopt;
    return slice;
}

std::optional<MessagesVersion> SqliteStorage::historyVersion(const QString& user, const QString& peer)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::HistoryVersion));
    st.bind(1, user).bind(2, peer);
    return one(st, [](const Statement& row) { return readVersion(row); });
}

// Like historySlice, folds the rows into one result and takes a read without any row as failed,
// since the list's version would then be unknown.
std::optional<ConversationList> SqliteStorage::conversations(const QString& user)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::Conversations));
    st.bind(1, user);
    ConversationList list;
    bool any = false;
    while (st.step()) {
        addConversationRow(list, st);
        any = true;
    }
    if (st.failed() || !any)
        return std::nullopt;
    return list;
}

std::optional<MessagesVersion> SqliteStorage::conversationsVersion(const QString& user)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::ConversationsVersion));
    st.bind(1, user);
    return one(st, [](const Statement& row) { return readVersion(row); });
}

// The group and its owner's membership are committed together, so no group exists without its
// owner as a member. Ownership comes from ownerId; the owner and iconFile fields of the record are
// not read. Any failure, whatever its cause, is Failed.
StoreStatus SqliteStorage::createGroup(const GroupRecord& group, std::int64_t ownerId)
{
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement insert(db_, sql(Query::CreateGroup));
    insert.bind(1, group.groupId)
        .bind(2, group.name)
        .bind(3, group.description)
        .bind(4, ownerId)
        .bind(5, group.createdAt);
    Statement member(db_, sql(Query::AddGroupMember));
    member.bind(1, group.groupId).bind(2, ownerId);
    if (!insert.run() || !member.run())
        return StoreStatus::Failed;
    return status(tx.commit());
}

std::optional<std::vector<GroupRecord>> SqliteStorage::groupsOf(std::int64_t userId)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::GroupsOf));
    st.bind(1, userId);
    return all(st, readGroup<Statement>);
}

// Gives nothing alike for an unknown group, a user who is not a member and a failed read.
std::optional<GroupRecord> SqliteStorage::groupForMember(const QString& groupId, std::int64_t userId)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::GroupForMember));
    st.bind(1, groupId).bind(2, userId);
    return one(st, readGroup<Statement>);
}

std::optional<QStringList> SqliteStorage::groupMembers(const QString& groupId)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::GroupMembers));
    st.bind(1, groupId);
    return names(st);
}

namespace {

// Records the file and points the owner's column at it, in one transaction.
template <typename Owner>
StoreStatus replaceFile(SqliteDb& db, Query selectOld, Query update, const Owner& owner, const StoredFile& file,
                        QString* replaced)
{
    // Works on the writer's connection without locking, so callers must already hold mutex_. Owner
    // is a user id or a group id, and its type selects the matching bind.
    Transaction tx(db);
    if (!tx.active())
        return StoreStatus::Failed;
    Statement old(db, sql(selectOld));
    old.bind(1, owner);
    if (!old.step())
        return old.failed() ? StoreStatus::Failed : StoreStatus::NotFound;
    // Kept before the update overwrites the column. It is empty when the owner had no file, and
    // then there is no record to delete.
    const QString previous = old.text(0);
    Statement insert(db, sql(Query::InsertFile));
    insert.bind(1, file.name).bind(2, file.contentType);
    Statement set(db, sql(update));
    set.bind(1, owner).bind(2, file.name);
    if (!insert.run() || !set.run())
        return StoreStatus::Failed;
    // The old record goes last, once the owner's column no longer names it.
    if (!previous.isEmpty()) {
        Statement drop(db, sql(Query::DeleteFile));
        drop.bind(1, previous);
        if (!drop.run())
            return StoreStatus::Failed;
    }
    if (!tx.commit())
        return StoreStatus::Failed;
    // Handed out only after the commit, because the caller deletes the file of that name. Given
    // earlier, a failed commit would leave the owner pointing at a deleted picture. On any failure
    // *replaced is left untouched.
    if (replaced)
        *replaced = previous;
    return StoreStatus::Ok;
}

} // namespace

StoreStatus SqliteStorage::setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced)
{
    std::lock_guard lock(mutex_);
    return replaceFile(db_, Query::AvatarOfUser, Query::SetAvatar, userId, file, replaced);
}

StoreStatus SqliteStorage::setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced)
{
    std::lock_guard lock(mutex_);
    return replaceFile(db_, Query::IconOfGroup, Query::SetGroupIcon, groupId, file, replaced);
}

std::optional<StoredFile> SqliteStorage::storedFile(const QString& name)
{
    const Reader reader(*this);
    Statement st(reader.db(), sql(Query::StoredFile));
    st.bind(1, name);
    return one(st, readStoredFile<Statement>);
}

} // namespace kestrune::service
