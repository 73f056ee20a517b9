#pragma once

#include "filestore.h"
#include "loginthrottle.h"
#include "storage.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kestrune::service {

// A few libpq connections to one PostgreSQL database, shared by the request
// threads. A connection that broke is dropped and a new one made on the next
// lease, so the service recovers by itself when the database comes back.
class PgPool
{
public:
    PgPool(std::string url, std::size_t size, bool durable);
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // A connection for one caller; returned to the pool on destruction.
    class Lease
    {
    public:
        Lease(PgPool& pool, pg_conn* conn) : pool_(pool), conn_(conn) { }
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        pg_conn* get() const { return conn_; }
        explicit operator bool() const { return conn_ != nullptr; }

    private:
        PgPool& pool_;
        pg_conn* conn_;
    };

    // Blocks while every connection is in use; an empty lease when none could be made.
    Lease acquire(std::string* error = nullptr);
    // False after a call found the database unreachable, until one succeeds again.
    bool reachable() const { return reachable_.load(); }
    void noteReachable(bool reachable) { reachable_.store(reachable); }
    void close();

private:
    void release(pg_conn* conn);
    pg_conn* connect(std::string* error);

    std::string url_;
    std::size_t size_;
    bool durable_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<pg_conn*> idle_;
    std::size_t open_ = 0;
    bool closed_ = false;
    std::atomic<bool> reachable_{true};
};

// Storage in a PostgreSQL database, so that several service processes can
// share it. Every statement binds its inputs as parameters.
class PgStorage final : public Storage
{
public:
    static constexpr std::size_t kPoolSize = 8;

    // Connects, then creates or upgrades the tables.
    bool open(const std::string& url, std::string* error, bool durable = true);
    std::string durabilitySetting();
    void close();
    PgPool& pool() { return *pool_; }

    bool reachable() const override;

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
    std::optional<HistoryPart> historyAfter(const QString& user, const QString& peer, std::int64_t afterId) override;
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
    StoreStatus replaceFile(const char* selectOld, const char* update, const QString& owner, const StoredFile& file,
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
    PgPool& pool_;
};

// The failed sign-in counts in the PostgreSQL database: the same rules as
// LoginThrottle, counted across every process on the database.
class PgLoginThrottle final : public SignInThrottle
{
public:
    PgLoginThrottle(PgPool& pool, const LoginThrottle::Rules& rules) : pool_(pool), rules_(rules) { }
    std::int64_t retryAfterSeconds(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordFailure(const std::string& address, const std::string& name, std::int64_t nowMs) override;
    void recordSuccess(const std::string& address, const std::string& name) override;

private:
    PgPool& pool_;
    LoginThrottle::Rules rules_;
};

} // namespace kestrune::service
