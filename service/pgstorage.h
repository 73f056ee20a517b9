/*
 * Puts the service's storage, picture store and failed sign-in counts on PostgreSQL, all three
 * working through a PgPool. PgStorage owns its pool, while PgPictureStore and PgLoginThrottle only
 * refer to the pool they are constructed with. The storage therefore has to be opened first, and
 * whatever was built on its pool() must be gone before that pool is destroyed. Storage operations
 * report their outcome as a StoreStatus or as an optional value instead of a bare result.
 */
#pragma once

#include "service/loginthrottle.h"
#include "service/pgpool.h"
#include "service/storage.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kestrune::service {

// Storage in a PostgreSQL database, so that several service processes can
// share it. Every statement binds its inputs as parameters.
class PgStorage final : public Storage
{
public:
    static constexpr std::size_t kDefaultPoolSize = 8;

    // Connects, then creates or upgrades the tables.
    bool open(const std::string& url, std::string* error, bool durable = true, std::size_t poolSize = kDefaultPoolSize);
    std::string durabilitySetting();
    void close();
    // Dereferences pool_ without a check, and pool_ is null in a newly made object, so call this
    // only after open() has succeeded.
    PgPool& pool() { return *pool_; }

    bool reachable() const override;

    StoreStatus createUser(const QString& username, const QString& passwordHash, const QString& createdAt) override;
    std::optional<UserRecord> findUser(const QString& username) override;
    StoreStatus updateBio(std::int64_t userId, const QString& bio) override;
    std::optional<QStringList> searchUsers(const QString& text, int limit) override;

    // Takes the digest of the token, not the token itself. Both times are absolute milliseconds:
    // the sign-in route passes created + lifetime * 1000 as expiresMs.
    StoreStatus createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                              std::int64_t expiresMs) override;
    std::optional<SessionUser> findSession(const QString& tokenDigest, std::int64_t nowMs) override;
    StoreStatus deleteSession(const QString& tokenDigest) override;
    std::optional<int> deleteExpiredSessions(std::int64_t nowMs, int limit) override;

    StoreStatus putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices) override;
    std::optional<std::vector<DeviceKeyRecord>> deviceKeys(std::int64_t userId) override;
    StoreStatus removeDeviceKey(std::int64_t userId, const QString& deviceId, const QString& callerDigest) override;

    std::optional<StoredSend> addMessage(const MessageRecord& message) override;
    std::optional<StoredSend> sentMessage(const QString& sender, const QString& clientMessageId) override;
    // ReplyCache depends on this order and count: messages ascend by id, total covers the whole
    // conversation, and an afterId of 0 gives everything. With 10 messages kept and 2 returned, a
    // total of 12 lets it append them, while 13 makes it load the history again.
    std::optional<HistoryPart> historyAfter(const QString& user, const QString& peer, std::int64_t afterId) override;
    std::optional<HistorySlice> historySlice(const QString& user, const QString& peer, std::int64_t afterId,
                                             std::int64_t beforeId, std::int64_t limit) override;
    // Count and last id of the conversation. ReplyCache reuses a kept reply when this is equal to
    // the kept version or has a smaller count.
    std::optional<MessagesVersion> historyVersion(const QString& user, const QString& peer) override;
    std::optional<ConversationList> conversations(const QString& user) override;
    // Has to be comparable with the version inside the list from conversations(), since ReplyCache
    // checks one against the other.
    std::optional<MessagesVersion> conversationsVersion(const QString& user) override;

    StoreStatus createGroup(const GroupRecord& group, std::int64_t ownerId) override;
    std::optional<std::vector<GroupRecord>> groupsOf(std::int64_t userId) override;
    std::optional<GroupRecord> groupForMember(const QString& groupId, std::int64_t userId) override;
    std::optional<QStringList> groupMembers(const QString& groupId) override;

    StoreStatus setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced) override;
    StoreStatus setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced) override;
    std::optional<StoredFile> storedFile(const QString& name) override;

private:
    // The two statements come in as arguments, so one sequence can serve different tables. The
    // owner is text, so a numeric user id must be converted before the call.
    StoreStatus replaceFile(Query selectOld, Query update, const QString& owner, const StoredFile& file,
                            QString* replaced);

    std::unique_ptr<PgPool> pool_;
};

// Uploaded pictures as bytes in the PostgreSQL database, so that every
// process serves every picture.
class PgPictureStore final : public PictureStore
{
public:
    explicit PgPictureStore(PgPool& pool) : pool_(pool) { }
    QString write(const QByteArray& bytes, const QString& extension) override;
    std::optional<QByteArray> read(const QString& name) const override;
    void remove(const QString& name) override;

private:
    // Not owned. Being a reference, it also lets the const read() use the pool as a non-const
    // object.
    PgPool& pool_;
};

// The failed sign-in counts in the PostgreSQL database: the same rules as
// LoginThrottle, counted across every process on the database.
class PgLoginThrottle final : public SignInThrottle
{
public:
    PgLoginThrottle(PgPool& pool, const LoginThrottle::Rules& rules) : pool_(pool), rules_(rules) { }
    // Zero means the attempt may go ahead; any other value is sent to the client as Retry-After
    // seconds.
    std::int64_t retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordSuccess(const std::string& address, const std::string& name) override;
    std::optional<std::size_t> forgetQuiet(std::int64_t nowMs, std::size_t limit) override;

private:
    PgPool& pool_;
    // A copy, so later changes to the caller's rules do not reach this object.
    LoginThrottle::Rules rules_;
};

} // namespace kestrune::service
