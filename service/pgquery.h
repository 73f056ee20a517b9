#pragma once

#include "service/pgpool.h"
#include "service/storesql.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct pg_result;

namespace kestrune::service {

// Bound parameters of one statement, all sent as text except bytes.
class PgParams
{
public:
    PgParams& add(const QString& value) { return push(value.toUtf8(), 0); }
    PgParams& add(std::int64_t value) { return push(QByteArray::number(static_cast<qlonglong>(value)), 0); }
    PgParams& add(const std::string& value) { return push(QByteArray::fromStdString(value), 0); }
    PgParams& addBytes(const QByteArray& value) { return push(value, 1); }

    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return pointers_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    PgParams& push(QByteArray value, int format)
    {
        lengths_.push_back(static_cast<int>(value.size()));
        formats_.push_back(format);
        values_.push_back(std::move(value));
        pointers_.clear();
        for (const QByteArray& v : values_)
            pointers_.push_back(v.constData());
        return *this;
    }
    std::vector<QByteArray> values_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

// One result; cleared on destruction. A statement that could not be sent at
// all (no connection) has an empty result, which is not ok().
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : r_(r) { }
    ~PgResult();
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult(PgResult&& other) noexcept : r_(std::exchange(other.r_, nullptr)) { }

    bool ok() const;
    bool isUniqueViolation() const;
    int rows() const;
    int affected() const;
    QString text(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    bool isNull(int row, int column) const;

private:
    pg_result* r_ = nullptr;
};

// One row of a result, read by column like a SQLite statement (storerows.h).
class PgRow
{
public:
    PgRow(const PgResult& result, int row) : result_(result), row_(row) { }
    QString text(int column) const { return result_.text(row_, column); }
    QByteArray blob(int column) const { return result_.bytes(row_, column); }
    std::int64_t integer(int column) const { return result_.integer(row_, column); }
    bool isNull(int column) const { return result_.isNull(row_, column); }

private:
    const PgResult& result_;
    int row_;
};

// One storage call's use of the database: a connection leased from the pool
// for its lifetime, the shared statements run on it (each prepared once per
// connection), and at most one transaction, rolled back unless committed.
// Errors are reported on standard error, and whether the database answered
// at all is noted in the pool. Without a connection every statement fails.
class PgSession
{
public:
    explicit PgSession(PgPool& pool, std::string* error = nullptr);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    explicit operator bool() const { return static_cast<bool>(lease_); }

    enum class Format { Text, Binary };
    PgResult run(Query query, const PgParams& params = {}, Format format = Format::Text);
    // The same, planned for these values each time instead of prepared once:
    // for a statement whose best plan depends on them (a limit, an id range),
    // which a plan made for any values would read far more rows for.
    PgResult runPlanned(Query query, const PgParams& params);
    // Fixed statements without input, several at once (the table scripts, locks).
    PgResult script(const std::string& sql);
    std::string lastError() const;

    bool begin();
    bool commit();
    // Ends the transaction now, keeping the connection for more statements.
    bool rollback();

private:
    void note(const PgResult& result);

    PgPool& pool_;
    PgPool::Lease lease_;
    bool inTransaction_ = false;
};

} // namespace kestrune::service
