#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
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
};

struct MessageRecord
{
    std::int64_t id = 0;
    QString from;
    QString to;
    QString createdAt;
    QByteArray envelope; // compact JSON object of the members the sender posted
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

// Everything the handlers keep. One implementation is SQLite; another
// database can take its place without touching the handlers. Every method
// is safe to call from several threads at once.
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
    // Names containing the LIKE pattern (escape character "\"), ordered, at most limit.
    virtual std::optional<QStringList> searchUsers(const QString& likePattern, int limit) = 0;

    // Sessions; only the digest of the token is ever given here.
    virtual StoreStatus createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                                      std::int64_t expiresMs) = 0;
    virtual std::optional<SessionUser> findSession(const QString& tokenDigest, std::int64_t nowMs) = 0;
    virtual StoreStatus deleteSession(const QString& tokenDigest) = 0;
    virtual StoreStatus deleteExpiredSessions(std::int64_t nowMs) = 0;

    // Device keys: stored or replaced per (user, deviceId); LimitReached when a
    // new device would exceed maxDevices.
    virtual StoreStatus putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices) = 0;
    virtual std::optional<std::vector<DeviceKeyRecord>> deviceKeys(std::int64_t userId) = 0;

    // Messages
    virtual std::optional<std::int64_t> addMessage(const MessageRecord& message) = 0;
    // Between the two users with ids above afterId, oldest first.
    virtual std::optional<HistoryPart> historyAfter(const QString& user, const QString& peer, std::int64_t afterId) = 0;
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

} // namespace kestrune::service
