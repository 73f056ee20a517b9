#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::service {

// Records exchanged with the storage. User names are always normalised.
struct UserRecord
{
    std::int64_t id = 0;
    QString username;
    QString passwordHash;
    QString bio;
    QString avatarFile; // stored file name, empty when none
};

struct SessionUser
{
    std::int64_t userId = 0;
    QString username;
};

struct DeviceKeyRecord
{
    QString deviceId;
    QString deviceName;
    QString publicKeyBase64;
    QString createdAt;
    // The digest of the session that registers it (stored beside it, never listed).
    QString sessionDigest;
};

struct MessageRecord
{
    std::int64_t id = 0;
    QString from;
    QString to;
    QString createdAt;
    QByteArray envelope; // compact JSON object of the members the sender posted
    // The sender's own id of the message (32 lowercase hex digits), empty when
    // the send gave none: a send repeated with it is stored once.
    QString clientMessageId;
};

// What a send stored: the message's id and time, or, for a client message id
// the sender gave before, those of the message first stored with it.
struct StoredSend
{
    std::int64_t id = 0;
    QString createdAt;
    bool repeated = false;
    // Of a repeat: the recipient and envelope first stored under its id.
    QString to;
    QString envelope;
    bool operator==(const StoredSend&) const = default;
};

// How far a set of messages (one conversation's, or all of one user's) has
// grown. Messages are only ever added, never changed or removed, so sets of
// the same messages with the same count are the same set.
struct MessagesVersion
{
    std::int64_t count = 0;
    std::int64_t lastId = 0; // the highest id, 0 when there are none
    bool operator==(const MessagesVersion&) const = default;
};

// Messages of a conversation above some id, with the number the conversation
// holds in all in the same snapshot (0 when no message came back).
struct HistoryPart
{
    std::vector<MessageRecord> messages;
    std::int64_t total = 0;
};

// One slice of a conversation: the newest messages of an id range, oldest
// first, with the version of the whole conversation, both from the same
// snapshot. The version comes from the conversation's record: reading a
// slice never counts the conversation's messages.
struct HistorySlice
{
    std::vector<MessageRecord> messages;
    MessagesVersion version;
};

// The last message per peer, newest conversation first, with the version of
// all the user's messages it was made from (the same snapshot).
struct ConversationList
{
    std::vector<std::pair<QString, MessageRecord>> items;
    MessagesVersion version;
};

struct GroupRecord
{
    QString groupId;
    QString name;
    QString description;
    QString owner;
    QString iconFile;
    QString createdAt;
};

struct StoredFile
{
    QString name;
    QString contentType;
};

enum class StoreStatus { Ok, Conflict, LimitReached, NotFound, Failed };

// The three things the handlers keep their state in, side by side: the
// records (Storage), the uploaded pictures (PictureStore) and the failed
// sign-ins (SignInThrottle). SQLite with a picture folder and counts in
// memory serves one process; PostgreSQL holds all three for several
// processes on one database. Every method is safe to call from several
// threads at once.

// Everything the handlers keep as records.
class Storage
{
public:
    virtual ~Storage() = default;

    // False while the database cannot be reached (a server that went away);
    // failures then mean "try again later" rather than a fault.
    virtual bool reachable() const { return true; }

    // Accounts
    virtual StoreStatus createUser(const QString& username, const QString& passwordHash, const QString& createdAt) = 0;
    virtual std::optional<UserRecord> findUser(const QString& username) = 0;
    virtual StoreStatus updateBio(std::int64_t userId, const QString& bio) = 0;
    // Names containing the search text as it is (no character is special), ordered, at most limit.
    virtual std::optional<QStringList> searchUsers(const QString& text, int limit) = 0;

    // Sessions; only the digest of the token is ever given here.
    virtual StoreStatus createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                                      std::int64_t expiresMs) = 0;
    virtual std::optional<SessionUser> findSession(const QString& tokenDigest, std::int64_t nowMs) = 0;
    virtual StoreStatus deleteSession(const QString& tokenDigest) = 0;
    // Removes at most limit sessions that expired by nowMs; how many it removed.
    virtual std::optional<int> deleteExpiredSessions(std::int64_t nowMs, int limit) = 0;

    // Device keys: stored or replaced per (user, deviceId); LimitReached when a
    // new device would exceed maxDevices. The registering session
    // (key.sessionDigest, when given) is recorded as one of the device's.
    virtual StoreStatus putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices) = 0;
    virtual std::optional<std::vector<DeviceKeyRecord>> deviceKeys(std::int64_t userId) = 0;
    // Removes one of the user's device keys and ends every session that
    // registered it, but `callerDigest`'s: NotFound when the user has no
    // device of that id (another user's device included).
    virtual StoreStatus removeDeviceKey(std::int64_t userId, const QString& deviceId, const QString& callerDigest) = 0;

    // Messages. A message with a client message id its sender gave before is
    // not stored again: the first one comes back, marked repeated.
    virtual std::optional<StoredSend> addMessage(const MessageRecord& message) = 0;
    // The message first stored with this sender's client message id.
    virtual std::optional<StoredSend> sentMessage(const QString& sender, const QString& clientMessageId) = 0;
    // Between the two users with ids above afterId, oldest first.
    virtual std::optional<HistoryPart> historyAfter(const QString& user, const QString& peer, std::int64_t afterId) = 0;
    // Between the two users with afterId < id < beforeId: the newest `limit`
    // of them, oldest first.
    virtual std::optional<HistorySlice> historySlice(const QString& user, const QString& peer, std::int64_t afterId,
                                                     std::int64_t beforeId, std::int64_t limit) = 0;
    // The version of the messages between the two users, without reading them.
    virtual std::optional<MessagesVersion> historyVersion(const QString& user, const QString& peer) = 0;
    virtual std::optional<ConversationList> conversations(const QString& user) = 0;
    // The version of every message the user sent or got, without reading them.
    virtual std::optional<MessagesVersion> conversationsVersion(const QString& user) = 0;

    // Groups
    virtual StoreStatus createGroup(const GroupRecord& group, std::int64_t ownerId) = 0;
    virtual std::optional<std::vector<GroupRecord>> groupsOf(std::int64_t userId) = 0;
    // The group when userId belongs to it.
    virtual std::optional<GroupRecord> groupForMember(const QString& groupId, std::int64_t userId) = 0;
    virtual std::optional<QStringList> groupMembers(const QString& groupId) = 0;

    // Files: the record is kept with the picture it describes; the previous
    // file's name comes back through replaced so the caller can delete it.
    virtual StoreStatus setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced) = 0;
    virtual StoreStatus setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced) = 0;
    virtual std::optional<StoredFile> storedFile(const QString& name) = 0;
};

// Where uploaded pictures are kept, under names the service makes; callers
// never pass a name that came from a request.
class PictureStore
{
public:
    virtual ~PictureStore() = default;
    // Writes the bytes atomically under a fresh name "<random hex>.<extension>"
    // and returns that name, or empty on failure.
    virtual QString write(const QByteArray& bytes, const QString& extension) = 0;
    virtual std::optional<QByteArray> read(const QString& name) const = 0;
    virtual void remove(const QString& name) = 0;
};

// Failed sign-ins, counted per (client address, name) and per client address
// across names. Reaching a limit locks that key for a while; each further lock
// within the forgetting time lasts twice as long, up to a maximum. A lock on
// one address never refuses another address, so strangers cannot lock a person
// out; an address that tries many names is refused for every name. Times are
// passed in so tests control the clock.
class SignInThrottle
{
public:
    virtual ~SignInThrottle() = default;
    // 0 when a sign-in from address for name may be tried now, otherwise the
    // whole seconds until it may.
    virtual std::int64_t retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs) = 0;
    virtual void recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs) = 0;
    // A right password forgets that pair's failures; the address's count stays,
    // so signing in to one's own account does not reset a spray.
    virtual void recordSuccess(const std::string& address, const std::string& name) = 0;
    // Forgets at most limit keys that no lock or window can make matter any
    // more at nowMs; how many it forgot (nothing on failure).
    virtual std::optional<std::size_t> forgetQuiet(std::int64_t nowMs, std::size_t limit) = 0;
};

} // namespace kestrune::service
