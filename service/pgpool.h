#pragma once

#include "service/storesql.h"

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;

namespace kestrune::service {

// One libpq connection of the pool, with the statements it has prepared;
// closed on destruction.
struct PgConnection
{
    explicit PgConnection(pg_conn* c) : conn(c) { }
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    pg_conn* conn = nullptr;
    std::bitset<static_cast<std::size_t>(Query::Count)> prepared;
};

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
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection) : pool_(pool), connection_(std::move(connection))
        { }
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgConnection* get() const { return connection_.get(); }
        explicit operator bool() const { return connection_ != nullptr; }

    private:
        PgPool& pool_;
        std::unique_ptr<PgConnection> connection_;
    };

    // Blocks while every connection is in use; an empty lease when none could be made.
    Lease acquire(std::string* error = nullptr);
    // False after a call found the database unreachable, until one succeeds again.
    bool reachable() const { return reachable_.load(); }
    void noteReachable(bool reachable) { reachable_.store(reachable); }
    std::size_t size() const { return size_; }
    void close();

private:
    void release(std::unique_ptr<PgConnection> connection);
    std::unique_ptr<PgConnection> connect(std::string* error);

    std::string url_;
    std::size_t size_;
    bool durable_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    std::size_t open_ = 0;
    bool closed_ = false;
    std::atomic<bool> reachable_{true};
};

} // namespace kestrune::service
