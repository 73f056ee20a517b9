#pragma once

#include "service/commitgroup.h"
#include "service/sqlitedb.h"
#include "service/storage.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::service {

// Storage in one SQLite file (WAL mode). One connection writes, under a lock;
// reads run at the same time on connections of their own (WAL lets them read
// the last commit while the writer waits for the disk). Sends that arrive
// while a commit waits for the disk are committed together next.
class SqliteStorage final : public Storage
{
public:
    // Reading connections open at most; more readers wait for one.
    static constexpr std::size_t kMaxReaders = 32;

    bool open(const std::string& path, std::string* error, SqliteDb::Sync sync = SqliteDb::Sync::Durable);
    // How commits reach the disk, for the start-up log.
    std::string durabilitySetting();
    void close();

    StoreStatus createUser(const QString& username, const QString& passwordHash, const QString& createdAt) override;
    std::optional<UserRecord> findUser(const QString& username) override;
    StoreStatus updateBio(std::int64_t userId, const QString& bio) override;
    std::optional<QStringList> searchUsers(const QString& text, int limit) override;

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
    std::optional<HistoryPart> historyAfter(const QString& user, const QString& peer, std::int64_t afterId) override;
    std::optional<HistorySlice> historySlice(const QString& user, const QString& peer, std::int64_t afterId,
                                             std::int64_t beforeId, std::int64_t limit) override;
    std::optional<MessagesVersion> historyVersion(const QString& user, const QString& peer) override;
    std::optional<ConversationList> conversations(const QString& user) override;
    std::optional<MessagesVersion> conversationsVersion(const QString& user) override;

    StoreStatus createGroup(const GroupRecord& group, std::int64_t ownerId) override;
    std::optional<std::vector<GroupRecord>> groupsOf(std::int64_t userId) override;
    std::optional<GroupRecord> groupForMember(const QString& groupId, std::int64_t userId) override;
    std::optional<QStringList> groupMembers(const QString& groupId) override;

    StoreStatus setAvatar(std::int64_t userId, const StoredFile& file, QString* replaced) override;
    StoreStatus setGroupIcon(const QString& groupId, const StoredFile& file, QString* replaced) override;
    std::optional<StoredFile> storedFile(const QString& name) override;

private:
    // A reading connection for one caller, given back on destruction: one of
    // the pool, or the writer's (under its lock) for a database in memory,
    // which only that connection sees.
    class Reader
    {
    public:
        explicit Reader(SqliteStorage& storage);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        SqliteDb& db() const { return *db_; }

    private:
        SqliteStorage& storage_;
        std::unique_lock<std::mutex> writerLock_;
        SqliteDb* db_ = nullptr;
    };

    bool createSchema(std::string* error);
    // Inserts the group in one transaction: one disk flush for all of them.
    void commitGroup(const std::vector<CommitGroup::Pending*>& group);

    std::mutex mutex_; // the writer's
    SqliteDb db_;

    std::string path_;
    SqliteDb::Sync sync_ = SqliteDb::Sync::Durable;
    bool sharedReaders_ = false; // false: reads use the writer
    std::mutex readersMutex_;
    std::condition_variable readerFreed_;
    std::vector<std::unique_ptr<SqliteDb>> readers_;
    std::vector<SqliteDb*> idleReaders_;

    CommitGroup sends_{[this](const std::vector<CommitGroup::Pending*>& group) { commitGroup(group); }};
};

} // namespace kestrune::service
