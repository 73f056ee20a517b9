/*
 * Runs the shared statements on one leased libpq connection and turns libpq results into Qt and
 * integer values. A session leases its connection when constructed, so construction can block, and
 * each statement it sends passes through note(), which updates the pool's reachable flag and
 * reports errors. Without a connection the statement methods return an empty result, so callers
 * need only test the result. Values are read by row and column, after rows() has shown that the
 * row exists.
 */
#include "service/pgquery.h"

#include "service/metrics.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrune::service {

namespace {
constexpr const char* kUniqueViolation = "23505";
} // namespace

PgResult::~PgResult() { PQclear(r_); }

bool PgResult::ok() const
{
    const ExecStatusType s = r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

bool PgResult::isUniqueViolation() const
{
    const char* state = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return state && std::strcmp(state, kUniqueViolation) == 0;
}

// A failed or empty result counts as 0 rows, so a caller that tests for one row catches failures
// too.
int PgResult::rows() const { return ok() ? PQntuples(r_) : 0; }

int PgResult::affected() const { return ok() ? std::atoi(PQcmdTuples(r_)) : 0; }

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}

QByteArray PgResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}

// Needs an existing row and a result in text format. SQL NULL arrives as an empty string and reads
// as 0, so isNull() must tell the two apart.
std::int64_t PgResult::integer(int row, int column) const
{
    return std::strtoll(PQgetvalue(r_, row, column), nullptr, 10);
}

bool PgResult::isNull(int row, int column) const { return PQgetisnull(r_, row, column) == 1; }

PgSession::PgSession(PgPool& pool, std::string* error) : pool_(pool), lease_(pool.acquire(error)) { }

// The body runs before lease_ is destroyed, so the rollback reaches the server before the
// connection returns to the pool.
PgSession::~PgSession()
{
    if (inTransaction_)
        script("ROLLBACK");
}

std::string PgSession::lastError() const
{
    if (!lease_)
        return "no connection";
    std::string message = PQerrorMessage(lease_.get()->conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Needs a leased connection, and must follow its statement directly because libpq keeps only the
// latest error message. A rejected statement on a live connection leaves the pool reachable.
void PgSession::note(const PgResult& result)
{
    PGconn* conn = lease_.get()->conn;
    pool_.noteReachable(PQstatus(conn) == CONNECTION_OK);
    if (!result.ok() && !result.isUniqueViolation()) {
        metrics::storageError();
        std::fprintf(stderr, "database: %s", PQerrorMessage(conn));
    }
}

PgResult PgSession::run(Query query, const PgParams& params, Format format)
{
    if (!lease_)
        return PgResult();
    PgConnection& connection = *lease_.get();
    const auto index = static_cast<std::size_t>(query);
    const std::string name = Dialect::name(query);
    if (!connection.prepared.test(index)) {
        // Parameter types come from the statement; the values go as text.
        PgResult prepared(PQprepare(connection.conn, name.c_str(), Dialect::postgres().sql(query), 0, nullptr));
        note(prepared);
        if (!prepared.ok())
            return prepared;
        // Set only after success, so a failed prepare is tried again on the next run.
        connection.prepared.set(index);
    }
    PgResult result(PQexecPrepared(connection.conn, name.c_str(), params.count(), params.values(), params.lengths(),
                                   params.formats(), format == Format::Binary ? 1 : 0));
    note(result);
    return result;
}

PgResult PgSession::runPlanned(Query query, const PgParams& params)
{
    if (!lease_)
        return PgResult();
    PgResult result(PQexecParams(lease_.get()->conn, Dialect::postgres().sql(query), params.count(), nullptr,
                                 params.values(), params.lengths(), params.formats(), 0));
    note(result);
    return result;
}

PgResult PgSession::script(const std::string& sql)
{
    if (!lease_)
        return PgResult();
    PgResult result(PQexec(lease_.get()->conn, sql.c_str()));
    note(result);
    return result;
}

bool PgSession::begin()
{
    inTransaction_ = script("BEGIN").ok();
    return inTransaction_;
}

bool PgSession::commit()
{
    if (!inTransaction_)
        return false;
    // Cleared before sending, so the destructor adds no ROLLBACK after a failed COMMIT.
    inTransaction_ = false;
    return script("COMMIT").ok();
}

bool PgSession::rollback()
{
    if (!inTransaction_)
        return true;
    inTransaction_ = false;
    return script("ROLLBACK").ok();
}

} // namespace kestrune::service
