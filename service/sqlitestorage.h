#pragma once

#include "sqlitedb.h"
#include "storage.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::service {

// Storage in one SQLite file (WAL mode). One connection, used under a lock:
// the statements are short and password hashing happens outside. Sends that
// arrive while a commit waits for the disk are committed together next.
class SqliteStorage final : public Storage
{
public:
    bool open(const std::string& path, std::string* error, SqliteDb::Sync sync = SqliteDb::Sync::Durable);
    // How commits reach the disk, for the start-up log.
    std::string durabilitySetting();
    void close();

    StoreStatus createUser(const QString& username, const QString& passwordHash, const QString& createdAt) override;
    std::optional<UserRecord> findUser(const QString& username) override;
    StoreStatus updateBio(std::int64_t userId, const QString& bio) override;
    std::optional<QStringList> searchUsers(const QString& likePattern, int limit) override;

    StoreStatus createSession(const QString& tokenDigest, std::int64_t userId, std::int64_t createdMs,
                              std::int64_t expiresMs) override;
    std::optional<SessionUser> findSession(const QString& tokenDigest, std::int64_t nowMs) override;
    StoreStatus deleteSession(const QString& tokenDigest) override;
    StoreStatus deleteExpiredSessions(std::int64_t nowMs) override;

    StoreStatus putDeviceKey(std::int64_t userId, const DeviceKeyRecord& key, int maxDevices) override;
    std::optional<std::vector<DeviceKeyRecord>> deviceKeys(std::int64_t userId) override;

    std::optional<std::int64_t> addMessage(const MessageRecord& message) override;
    std::optional<std::vector<MessageRecord>> history(const QString& user, const QString& peer) override;
    std::optional<std::vector<std::pair<QString, MessageRecord>>> conversations(const QString& user) override;

    StoreStatus createGroup(const GroupRecord& group, std::int64_t ownerId) override;
    std::optional<std::vector<GroupRecord>> groupsOf(std::int64_t userId) override;
    std::optional<GroupRecord> groupForMember(const QString& groupId, std::int64_t userId) override;
    std::optional<QStringList> groupMembers(const QString& groupId) override;

    StoreStatus setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced) override;
    StoreStatus setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced) override;
    std::optional<StoredFile> storedFile(const QString& name) override;

private:
    // A send waiting for its commit.
    struct PendingMessage
    {
        const MessageRecord* message = nullptr;
        std::optional<std::int64_t> id;
        bool done = false;
    };

    bool createSchema();
    // Inserts the batch in one transaction: one disk flush for all of them.
    void commitBatch(const std::vector<PendingMessage*>& batch);

    std::mutex mutex_;
    SqliteDb db_;

    // Group commit of sends: whoever finds no commit running takes every send
    // queued so far and commits them together; the others wait for theirs.
    std::mutex queueMutex_;
    std::condition_variable committed_;
    std::vector<PendingMessage*> pending_;
    bool committing_ = false;
};

} // namespace kestrune::service
