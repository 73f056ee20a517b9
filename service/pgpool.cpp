/*
 * Lends PostgreSQL connections, opening them on demand up to a fixed number and making callers
 * wait once all are out. acquire() returns a Lease, whose destructor hands the connection to
 * release(). open_ counts idle, lent and connecting ones under mutex_; a path that loses a
 * connection must lower it, or the pool shrinks for good.
 */
#include "service/pgpool.h"

#include "service/metrics.h"

#include <libpq-fe.h>

#include <cstdio>
#include <utility>

namespace kestrune::service {

namespace {
constexpr const char* kConnectTimeoutSeconds = "5";
} // namespace

PgConnection::~PgConnection() { PQfinish(conn); }

PgPool::PgPool(std::string url, std::size_t size, bool durable)
    : url_(std::move(url)), size_(size < 1 ? 1 : size), durable_(durable)
{ }

PgPool::~PgPool() { close(); }

void PgPool::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Only idle connections close here; lent ones stay counted until release() sees closed_.
    open_ -= idle_.size();
    idle_.clear();
    freed_.notify_all();
}

std::unique_ptr<PgConnection> PgPool::connect(std::string* error)
{
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {url_.c_str(), kConnectTimeoutSeconds, "kestrune-service", nullptr};
    // The final 1 makes libpq expand the URL passed as dbname.
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = conn ? PQerrorMessage(conn) : "out of memory";
        while (error && !error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
        PQfinish(conn);
        return nullptr;
    }
    // Takes ownership before the SET, so the early return below closes the connection.
    auto connection = std::make_unique<PgConnection>(conn);
    // A commit is acknowledged only once it is on disk, unless a benchmark asked otherwise.
    PGresult* set = PQexec(conn, durable_ ? "SET synchronous_commit = on" : "SET synchronous_commit = off");
    const bool ok = PQresultStatus(set) == PGRES_COMMAND_OK;
    PQclear(set);
    if (!ok) {
        if (error)
            *error = PQerrorMessage(conn);
        return nullptr;
    }
    return connection;
}

PgPool::Lease PgPool::acquire(std::string* error)
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return closed_ || !idle_.empty() || open_ < size_; });
    if (closed_)
        return Lease(*this, nullptr);
    if (!idle_.empty()) {
        std::unique_ptr<PgConnection> connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
    }
    // Claims the place before unlocking: connecting can take seconds, and others must neither wait
    // for it nor exceed size_.
    ++open_;
    lock.unlock();
    std::string reason;
    std::unique_ptr<PgConnection> connection = connect(&reason);
    if (!connection) {
        noteReachable(false);
        metrics::storageError();
        std::fprintf(stderr, "database: cannot connect: %s\n", reason.c_str());
        if (error)
            *error = reason;
        lock.lock();
        // Gives the place back and wakes one waiter, which can then try to connect itself.
        --open_;
        freed_.notify_one();
        return Lease(*this, nullptr);
    }
    return Lease(*this, std::move(connection));
}

void PgPool::release(std::unique_ptr<PgConnection> connection)
{
    std::unique_lock lock(mutex_);
    // A broken connection (the database restarted or went away) is dropped.
    PGconn* conn = connection->conn;
    // A connection still inside a transaction is dropped too, or the next borrower would continue
    // that transaction.
    if (closed_ || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
        --open_;
        lock.unlock();
        // Closed after unlocking, so that others need not wait for it.
        connection.reset();
    } else {
        idle_.push_back(std::move(connection));
        lock.unlock();
    }
    freed_.notify_one();
}

PgPool::Lease::~Lease()
{
    // A lease from a failed or closed acquire() holds nothing, and release() must not get null.
    if (connection_)
        pool_.release(std::move(connection_));
}

} // namespace kestrune::service
