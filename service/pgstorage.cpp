/*
 * Runs the service's storage calls against PostgreSQL: accounts, sessions, device keys, messages,
 * groups, pictures and counters of failed sign-ins. A call opens a PgSession, binds values with
 * PgParams, runs named queries and turns the rows into records. Where several writes belong
 * together they sit between begin() and commit(), and a return before the commit leaves the
 * rollback to the session's destructor. PgStorage::open() must come first because it makes the
 * pool the other calls dereference; close() and reachable() also cope without one.
 */
#include "service/pgstorage.h"

#include "service/metrics.h"
#include "service/pgquery.h"
#include "service/rules.h"
#include "service/storerows.h"
#include "service/tokens.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune::service {

namespace {

// Any one process upgrades the tables at a time: the others wait for this lock.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7420451)";

StoreStatus status(bool ok) { return ok ? StoreStatus::Ok : StoreStatus::Failed; }

// The true in third place marks a message stored by an earlier send; addMessage() puts false there
// for a row it has just inserted.
StoredSend readSentMessage(const PgRow& row)
{
    return StoredSend{row.integer(0), row.text(1), true, row.text(2), row.text(3)};
}

// The single row of a result as a record, or nothing.
template <typename Read> auto one(const PgResult& r, Read read) -> std::optional<decltype(read(PgRow(r, 0)))>
{
    if (r.rows() != 1)
        return std::nullopt;
    return read(PgRow(r, 0));
}

// Every row as a record, or nothing when the statement failed.
template <typename Read>
auto all(const PgResult& r, Read read) -> std::optional<std::vector<decltype(read(PgRow(r, 0)))>>
{
    // Checked first so that a failed statement gives nothing while a successful one without rows
    // gives an empty vector; callers can tell the two apart.
    if (!r.ok())
        return std::nullopt;
    std::vector<decltype(read(PgRow(r, 0)))> records;
    records.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        records.push_back(read(PgRow(r, i)));
    return records;
}

// Collects column 0 of each row, with the same distinction between a failure and an empty list.
std::optional<QStringList> names(const PgResult& r)
{
    if (!r.ok())
        return std::nullopt;
    QStringList list;
    for (int i = 0; i < r.rows(); ++i)
        list << r.text(i, 0);
    return list;
}

} // namespace

// Creates the pool and brings the tables to the current version in one transaction. The lock, the
// version check, the upgrade scripts and the new version number are committed together, so a
// process that waited for the lock reads the version its predecessor recorded.
bool PgStorage::open(const std::string& url, std::string* error, bool durable, std::size_t poolSize)
{
    pool_ = std::make_unique<PgPool>(url, poolSize, durable);
    PgSession db(*pool_, error);
    if (!db)
        return false;
    const auto failed = [&](const std::string& what) {
        if (error)
            *error = what + ": " + db.lastError();
        return false;
    };
    // The lock comes before the table is created or read, and PostgreSQL releases it when the
    // transaction ends, whether by commit or rollback.
    if (!db.begin() || !db.script(kSchemaLock).ok()
        || !db.script("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)").ok())
        return failed("could not create the tables");
    const PgResult current = db.run(Query::ReadSchemaVersion);
    if (!current.ok())
        return failed("could not read the table version");
    // No row means a database whose version was never recorded: the upgrade starts from 0, and the
    // version is inserted below instead of updated.
    const bool fresh = current.rows() == 0;
    const int version = fresh ? 0 : static_cast<int>(current.integer(0, 0));
    std::string upgradeError;
    if (!upgradeSchema(
            Dialect::postgres(), version, [&](const std::string& script) { return db.script(script).ok(); },
            &upgradeError)) {
        // When the stored version is newer than this program's, the upgrade message stands alone;
        // otherwise the database's own error is appended.
        if (error)
            *error = upgradeError + (version > schemaVersion() ? "" : ": " + db.lastError());
        return false;
    }
    const auto target = static_cast<std::int64_t>(schemaVersion());
    if (!db.run(fresh ? Query::InsertSchemaVersion : Query::UpdateSchemaVersion, PgParams().add(target)).ok()
        || !db.commit())
        return failed("could not record the table version");
    return true;
}

// Asks the server for the settings in force on a pooled connection rather than repeating what was
// requested. Anything but a single row gives "unknown".
std::string PgStorage::durabilitySetting()
{
    PgSession db(*pool_);
    const PgResult r = db.script("SELECT current_setting('synchronous_commit'), current_setting('fsync')");
    if (r.rows() != 1)
        return "unknown";
    return "postgresql synchronous_commit=" + r.text(0, 0).toStdString() + " fsync=" + r.text(0, 1).toStdString();
}

void PgStorage::close()
{
    if (pool_)
        pool_->close();
}

// Before open() there is no pool and the answer is true; afterwards it is what the latest calls
// noted in the pool.
bool PgStorage::reachable() const { return !pool_ || pool_->reachable(); }

StoreStatus PgStorage::createUser(const QString& username, const QString& passwordHash, const QString& createdAt)
{
    PgSession db(*pool_);
    const PgResult r = db.run(Query::CreateUser, PgParams().add(username).add(passwordHash).add(createdAt));
    if (!r.ok())
        return StoreStatus::Failed;
    // A statement that succeeds without inserting a row means the name was taken, which is
    // reported apart from a database failure.
    return r.affected() == 1 ? StoreStatus::Ok : StoreStatus::Conflict;
}

std::optional<UserRecord> PgStorage::findUser(const QString& username)
{
    PgSession db(*pool_);
    return one(db.run(Query::FindUser, PgParams().add(username)), readUser<PgRow>);
}

StoreStatus PgStorage::updateBio(std::int64_t userId, const QString& bio)
{
    PgSession db(*pool_);
    return status(db.run(Query::UpdateBio, PgParams().add(userId).add(bio)).ok());
}

std::optional<QStringList> PgStorage::searchUsers(const QString& text, int limit)
{
    PgSession db(*pool_);
    return names(
        db.run(Query::SearchUsers, PgParams().add(likeSubstringPattern(text)).add(static_cast<std::int64_t>(limit))));
}

StoreStatus PgStorage::createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                                     std::int64_t expiresMs)
{
    PgSession db(*pool_);
    return status(
        db.run(Query::CreateSession, PgParams().add(tokenDigest).add(userId).add(createdMs).add(expiresMs)).ok());
}

std::optional<SessionUser> PgStorage::findSession(const QString& tokenDigest, std::int64_t nowMs)
{
    PgSession db(*pool_);
    return one(db.run(Query::FindSession, PgParams().add(tokenDigest).add(nowMs)), readSessionUser<PgRow>);
}

StoreStatus PgStorage::deleteSession(const QString& tokenDigest)
{
    PgSession db(*pool_);
    return status(db.run(Query::DeleteSession, PgParams().add(tokenDigest)).ok());
}

// Returns the number of sessions deleted, so 0 is a successful run with nothing to do and an empty
// optional is a failure. The limit is passed on to the statement.
std::optional<int> PgStorage::deleteExpiredSessions(std::int64_t nowMs, int limit)
{
    PgSession db(*pool_);
    const PgResult r =
        db.run(Query::DeleteExpiredSessions, PgParams().add(nowMs).add(static_cast<std::int64_t>(limit)));
    if (!r.ok())
        return std::nullopt;
    return r.affected();
}

// Adds or replaces one device key within the limit. The lock, the count and the write share a
// transaction, so the count cannot go stale before the key is stored.
StoreStatus PgStorage::putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices)
{
    PgSession db(*pool_);
    // The user's row is the lock that keeps two processes from both adding the last device.
    if (!db.begin() || !db.run(Query::LockUser, PgParams().add(userId)).ok())
        return StoreStatus::Failed;
    const PgResult count = db.run(Query::CountDeviceKeys, PgParams().add(userId).add(key.deviceId));
    if (count.rows() != 1)
        return StoreStatus::Failed;
    // The second column tells whether this device already has a key. With maxDevices at 5 and a
    // count of 5, a known device may still replace its key while a new one gets LimitReached.
    const bool known = count.integer(0, 1) > 0;
    if (!known && count.integer(0, 0) >= maxDevices)
        return StoreStatus::LimitReached;
    // add() returns a reference, so this copies the temporary. The copied pointers stay valid
    // because copies of a QByteArray share their bytes.
    const PgParams params =
        PgParams().add(userId).add(key.deviceId).add(key.deviceName).add(key.publicKeyBase64).add(key.createdAt);
    if (!db.run(Query::PutDeviceKey, params).ok())
        return StoreStatus::Failed;
    // A key that comes without a session digest leaves the device's session rows as they are.
    // Otherwise the old rows are dropped before the new one is added, in the same transaction as
    // the key.
    if (!key.sessionDigest.isEmpty()
        && (!db.run(Query::ForgetDeviceSessions, PgParams().add(userId).add(key.deviceId)).ok()
            || !db.run(Query::AddDeviceSession, PgParams().add(userId).add(key.deviceId).add(key.sessionDigest)).ok()))
        return StoreStatus::Failed;
    return status(db.commit());
}

std::optional<std::vector<DeviceKeyRecord>> PgStorage::deviceKeys(std::int64_t userId)
{
    PgSession db(*pool_);
    return all(db.run(Query::DeviceKeys, PgParams().add(userId)), readDeviceKey<PgRow>);
}

StoreStatus PgStorage::removeDeviceKey(std::int64_t userId, const QString& deviceId, const QString& callerDigest)
{
    PgSession db(*pool_);
    if (!db.begin())
        return StoreStatus::Failed;
    const PgResult r = db.run(Query::DeleteDeviceKey, PgParams().add(userId).add(deviceId));
    if (!r.ok())
        return StoreStatus::Failed;
    // No key was deleted, so the device is not this user's or is already gone; the session
    // statements below are then never reached.
    if (r.affected() == 0)
        return StoreStatus::NotFound;
    if (!db.run(Query::EndDeviceSessions, PgParams().add(userId).add(deviceId).add(callerDigest)).ok()
        || !db.run(Query::DeleteDeviceSessions, PgParams().add(userId).add(deviceId)).ok())
        return StoreStatus::Failed;
    return status(db.commit());
}

// Stores a message and returns its id. When the sender supplied a client message id, a repeated
// send returns the message stored the first time instead of adding another.
std::optional<StoredSend> PgStorage::addMessage(const MessageRecord& message)
{
    // One statement is its own transaction. PostgreSQL flushes the commits of
    // every connection that wait together, across processes too; a group of
    // this process's own would serialise the processes' flushes instead.
    PgSession db(*pool_);
    // Each path below ends by telling the timer how many messages were committed, 1 or 0, before
    // it returns.
    const metrics::CommitTimer timer(1);
    const PgParams params =
        PgParams().add(message.from).add(message.to).add(message.createdAt).add(QString::fromUtf8(message.envelope));
    // Without a client id there is nothing to compare a repeat with, so a single insert outside
    // any explicit transaction is enough.
    if (message.clientMessageId.isEmpty()) {
        const PgResult r = db.run(Query::AddMessage, params);
        timer.done(r.rows() == 1 ? 1 : 0);
        if (r.rows() != 1)
            return std::nullopt;
        return StoredSend{r.integer(0, 0), message.createdAt, false, {}, {}};
    }
    // With a client message id, the message and its id in one transaction: of
    // two sends of the same id at once, the one whose id row waited for the
    // other's commit rolls its message back and answers with the other's.
    const PgParams idOf = PgParams().add(message.from).add(message.clientMessageId);
    // The common repeat is answered here without a transaction. This lookup alone does not settle
    // the race, since another send may commit between it and the insert below.
    if (const std::optional<StoredSend> earlier = one(db.run(Query::SentMessage, idOf), readSentMessage)) {
        timer.done(0);
        return earlier;
    }
    if (!db.begin()) {
        timer.done(0);
        return std::nullopt;
    }
    // Inserted before the client id because the id row has to carry the number the database gave
    // the message.
    const PgResult added = db.run(Query::AddMessage, params);
    if (added.rows() != 1) {
        timer.done(0);
        return std::nullopt;
    }
    const StoredSend stored{added.integer(0, 0), message.createdAt, false, {}, {}};
    const PgResult id =
        db.run(Query::AddClientMessageId, PgParams().add(message.from).add(message.clientMessageId).add(stored.id));
    // One affected row means this send claimed the id, and the commit publishes message and id
    // together. The stored record is returned only if that commit succeeded.
    if (id.ok() && id.affected() == 1) {
        const bool committed = db.commit();
        timer.done(committed ? 1 : 0);
        return committed ? std::optional<StoredSend>(stored) : std::nullopt;
    }
    timer.done(0);
    // A failed statement ends here; a successful one that affected no row means another send holds
    // the id, and the code goes on to fetch that one.
    if (!id.ok())
        return std::nullopt;
    // Removes the message inserted above. The lookup that follows then runs outside the abandoned
    // transaction, on the same connection.
    if (!db.rollback())
        return std::nullopt;
    return one(db.run(Query::SentMessage, idOf), readSentMessage);
}

std::optional<StoredSend> PgStorage::sentMessage(const QString& sender, const QString& clientMessageId)
{
    PgSession db(*pool_);
    return one(db.run(Query::SentMessage, PgParams().add(sender).add(clientMessageId)), readSentMessage);
}

std::optional<HistoryPart> PgStorage::historyAfter(const QString& user, const QString& peer, std::int64_t afterId)
{
    PgSession db(*pool_);
    const PgResult r = db.run(Query::HistoryAfter, PgParams().add(user).add(peer).add(afterId));
    if (!r.ok())
        return std::nullopt;
    HistoryPart part;
    part.messages.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        part.messages.push_back(readMessage(PgRow(r, i), 0));
    // The total is repeated in column 5 of the rows, after the message's own columns, so the first
    // row is enough. Without rows it keeps its default.
    if (r.rows() > 0)
        part.total = r.integer(0, 5);
    return part;
}

std::optional<HistorySlice> PgStorage::historySlice(const QString& user, const QString& peer, std::int64_t afterId,
                                                    std::int64_t beforeId, std::int64_t limit)
{
    PgSession db(*pool_);
    // A page is planned for its limit and range (a plan for any values reads
    // the whole conversation and sorts it); a poll after an id keeps the
    // prepared plan, which reads along the index either way.
    PgParams params;
    params.add(user).add(peer).add(afterId).add(beforeId).add(limit);
    const PgResult r = limit == HistoryRange::kNoBound ? db.run(Query::HistorySlice, params)
                                                       : db.runPlanned(Query::HistorySlice, params);
    // Here a result without rows counts as a failure, unlike in historyAfter(), where it is a
    // valid empty part. The query therefore has to return at least one row even for an empty
    // conversation.
    if (r.rows() < 1)
        return std::nullopt;
    HistorySlice slice;
    slice.messages.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        addSliceRow(slice, PgRow(r, i));
    return slice;
}

std::optional<MessagesVersion> PgStorage::historyVersion(const QString& user, const QString& peer)
{
    PgSession db(*pool_);
    return one(db.run(Query::HistoryVersion, PgParams().add(user).add(peer)),
               [](const PgRow& row) { return readVersion(row); });
}

std::optional<ConversationList> PgStorage::conversations(const QString& user)
{
    PgSession db(*pool_);
    const PgResult r = db.run(Query::Conversations, PgParams().add(user));
    // As in historySlice(), no rows means failure, not an empty list.
    if (r.rows() < 1)
        return std::nullopt;
    ConversationList list;
    for (int i = 0; i < r.rows(); ++i)
        addConversationRow(list, PgRow(r, i));
    return list;
}

std::optional<MessagesVersion> PgStorage::conversationsVersion(const QString& user)
{
    PgSession db(*pool_);
    return one(db.run(Query::ConversationsVersion, PgParams().add(user)),
               [](const PgRow& row) { return readVersion(row); });
}

// The group and its owner's membership are committed together, so a group never becomes visible
// without its first member.
StoreStatus PgStorage::createGroup(const GroupRecord& group, std::int64_t ownerId)
{
    PgSession db(*pool_);
    const PgParams params =
        PgParams().add(group.groupId).add(group.name).add(group.description).add(ownerId).add(group.createdAt);
    if (!db.begin() || !db.run(Query::CreateGroup, params).ok()
        || !db.run(Query::AddGroupMember, PgParams().add(group.groupId).add(ownerId)).ok())
        return StoreStatus::Failed;
    return status(db.commit());
}

std::optional<std::vector<GroupRecord>> PgStorage::groupsOf(std::int64_t userId)
{
    PgSession db(*pool_);
    return all(db.run(Query::GroupsOf, PgParams().add(userId)), readGroup<PgRow>);
}

std::optional<GroupRecord> PgStorage::groupForMember(const QString& groupId, std::int64_t userId)
{
    PgSession db(*pool_);
    return one(db.run(Query::GroupForMember, PgParams().add(groupId).add(userId)), readGroup<PgRow>);
}

std::optional<QStringList> PgStorage::groupMembers(const QString& groupId)
{
    PgSession db(*pool_);
    return names(db.run(Query::GroupMembers, PgParams().add(groupId)));
}

// Shared by avatars and group icons, which differ in the two queries and in the kind of owner. It
// reads the old file name, records the new file, points the owner to it and deletes the old
// record, all in one transaction.
StoreStatus PgStorage::replaceFile(Query selectOld, Query update, const QString& owner, const StoredFile& file,
                                   QString* replaced)
{
    PgSession db(*pool_);
    if (!db.begin())
        return StoreStatus::Failed;
    const PgResult old = db.run(selectOld, PgParams().add(owner));
    if (!old.ok())
        return StoreStatus::Failed;
    // An owner without any file still has a row, with an empty name; no row at all means there is
    // no such owner.
    if (old.rows() != 1)
        return StoreStatus::NotFound;
    const QString previous = old.text(0, 0);
    if (!db.run(Query::InsertFile, PgParams().add(file.name).add(file.contentType)).ok()
        || !db.run(update, PgParams().add(owner).add(file.name)).ok())
        return StoreStatus::Failed;
    // An empty previous name means the owner had no file yet. The old record goes after the owner
    // has been pointed to the new one, so no step leaves the owner naming a deleted file.
    if (!previous.isEmpty() && !db.run(Query::DeleteFile, PgParams().add(previous)).ok())
        return StoreStatus::Failed;
    if (!db.commit())
        return StoreStatus::Failed;
    // Set after the commit, so a caller never receives the name of a file that a rolled-back
    // change still uses. It may be empty when nothing was replaced.
    if (replaced)
        *replaced = previous;
    return StoreStatus::Ok;
}

StoreStatus PgStorage::setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced)
{
    // The id travels as decimal text, for example 42 as "42", the same form PgParams gives an
    // integer, so both kinds of owner fit one QString parameter.
    return replaceFile(Query::AvatarOfUser, Query::SetAvatar, QString::number(static_cast<qlonglong>(userId)), file,
                       replaced);
}

StoreStatus PgStorage::setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced)
{
    return replaceFile(Query::IconOfGroup, Query::SetGroupIcon, groupId, file, replaced);
}

std::optional<StoredFile> PgStorage::storedFile(const QString& name)
{
    PgSession db(*pool_);
    return one(db.run(Query::StoredFile, PgParams().add(name)), readStoredFile<PgRow>);
}

// ---- pictures

QString PgPictureStore::write(const QByteArray& bytes, const QString& extension)
{
    // The name is random rather than derived from the contents, so storing the same picture twice
    // gives two independent entries.
    const QString name = QString::fromStdString(randomHexId()) + QLatin1Char('.') + extension;
    PgSession db(pool_);
    // The contents are bound as binary, the name as text. An empty name tells the caller that
    // nothing was stored.
    if (!db.run(Query::InsertFileBytes, PgParams().add(name).addBytes(bytes)).ok())
        return {};
    return name;
}

std::optional<QByteArray> PgPictureStore::read(const QString& name) const
{
    PgSession db(pool_);
    // Binary format makes PostgreSQL send the stored bytes as they are instead of in an escaped
    // text form.
    const PgResult r = db.run(Query::ReadFileBytes, PgParams().add(name), PgSession::Format::Binary);
    if (r.rows() != 1)
        return std::nullopt;
    return r.bytes(0, 0);
}

void PgPictureStore::remove(const QString& name)
{
    // The result is not passed on, so the caller cannot tell a failed deletion from a name that
    // was not there.
    PgSession db(pool_);
    db.run(Query::DeleteFileBytes, PgParams().add(name));
}

// ---- failed sign-ins

namespace {

using Entry = LoginThrottle::Entry;

// Uses the caller's session because a row lock lasts as long as the transaction that took it. A
// second session would also need another connection and could wait forever on a pool in full use.
std::optional<Entry> readEntry(PgSession& db, const std::string& key, bool forUpdate)
{
    const PgResult r = db.run(forUpdate ? Query::LockLoginFailures : Query::ReadLoginFailures, PgParams().add(key));
    if (!r.ok())
        return std::nullopt;
    // A key without a row yields a default entry, meaning no failures so far; an empty optional is
    // kept for a failed statement.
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

// The three kinds of counter share one table, and the word before the line break keeps them apart:
// the account "ann" is stored under "account", a line break and "ann", and cannot meet an address
// of the same text.
std::string pairRow(const std::string& address, const std::string& name)
{
    return "pair\n" + LoginThrottle::pairKey(address, name);
}
std::string addressRow(const std::string& address) { return "address\n" + address; }
std::string accountRow(const std::string& name) { return "account\n" + name; }

} // namespace

// Looks at the locks on the address, the pair and the account and returns the longest remaining
// wait in whole seconds, or 0 when none is in force. It reads without locking the rows.
std::int64_t PgLoginThrottle::retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs)
{
    PgSession db(pool_);
    if (!db)
        return 0;
    std::int64_t waitMs = 0;
    std::vector<std::string> keys{addressRow(address), pairRow(address, name)};
    if (!name.empty())
        keys.push_back(accountRow(name));
    for (const std::string& key : keys) {
        // A lock that has run out gives a negative difference, which cannot lower waitMs. With 2
        // and 90 seconds left on two keys, 90 counts.
        if (const auto entry = readEntry(db, key, false))
            waitMs = std::max(waitMs, entry->lockedUntilMs - nowMs);
    }
    // Rounded up so the caller is not told to return too early: 1 ms becomes 1 second and 1500 ms
    // becomes 2.
    return waitMs <= 0 ? 0 : (waitMs + 999) / 1000;
}

// Counts one failed sign-in against each key that applies. All rows change in one transaction, so
// an error on a later key also undoes the earlier ones.
void PgLoginThrottle::recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs)
{
    PgSession db(pool_);
    if (!db.begin())
        return;
    // The kinds come in the same order in every call: pair, address, account. The row locks are
    // held until the commit, and two calls taking shared rows in opposite orders could deadlock.
    std::vector<std::pair<std::string, LoginThrottle::Lock>> keys{
        {pairRow(address, name), LoginThrottle::pairLock(rules_)},
        {addressRow(address), LoginThrottle::addressLock(rules_)}};
    // Names that cannot exist are nobody's account.
    if (!name.empty() && name.size() <= LoginThrottle::kMaxNameBytes)
        keys.emplace_back(accountRow(name), LoginThrottle::accountLock(rules_));
    for (const auto& [key, limit] : keys) {
        // Run before the locking read because a row that does not exist cannot be locked; two
        // first failures for the same key would otherwise both start from an empty entry.
        if (!db.run(Query::AddLoginFailures, PgParams().add(key)).ok())
            return;
        // The lock makes this a read, change and write that no other process can interleave with
        // on the same key, so no failure is lost from the count.
        auto entry = readEntry(db, key, true);
        if (!entry)
            return;
        // The rules live in LoginThrottle; this class supplies the stored entry and writes back
        // what the rules made of it.
        LoginThrottle::applyFailure(*entry, limit, nowMs, rules_);
        const PgParams params = PgParams()
                                    .add(key)
                                    .add(static_cast<std::int64_t>(entry->failures))
                                    .add(entry->windowStartMs)
                                    .add(entry->lastFailureMs)
                                    .add(entry->lockedUntilMs)
                                    .add(static_cast<std::int64_t>(entry->locks));
        if (!db.run(Query::UpdateLoginFailures, params).ok())
            return;
    }
    db.commit();
}

void PgLoginThrottle::recordSuccess(const std::string& address, const std::string& name)
{
    PgSession db(pool_);
    // The address row is left alone, so one successful sign-in does not clear the failures that
    // address ran up with other names.
    db.run(Query::ForgetLoginFailures, PgParams().add(pairRow(address, name)));
    // The owner is in: what strangers spent of the account's budget is forgotten.
    db.run(Query::ForgetLoginFailures, PgParams().add(accountRow(name)));
}

// Deletes entries that the shared rules consider quiet at nowMs, with the limit passed to the
// statement. The count returned lets the caller see how much a run removed, and an empty optional
// means it failed.
std::optional<std::size_t> PgLoginThrottle::forgetQuiet(std::int64_t nowMs, std::size_t limit)
{
    PgSession db(pool_);
    const PgResult r = db.run(
        Query::ForgetQuietLoginFailures,
        PgParams().add(LoginThrottle::quietBefore(nowMs, rules_)).add(nowMs).add(static_cast<std::int64_t>(limit)));
    if (!r.ok())
        return std::nullopt;
    return static_cast<std::size_t>(r.affected());
}

} // namespace kestrune::service
