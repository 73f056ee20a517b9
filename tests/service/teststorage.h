#pragma once

// A fresh, empty storage of the backend the test runs for, in process: a
// database of its own on the test server with KESTRUNE_TEST_BACKEND=postgres,
// else a SQLite file in a temporary folder.

#include "devsupport/serviceprocess.h"
#include "service/pgstorage.h"
#include "service/sqlitestorage.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace kestrune::service {

class TestStorage
{
public:
    // Opens a new storage; false with why set when it cannot.
    bool open(QString* why)
    {
        std::string error;
        if (ServiceProcess::usesPostgres()) {
            const QString url = ServiceProcess::createTestDatabase(why);
            if (url.isEmpty())
                return false;
            postgres_ = std::make_unique<PgStorage>();
            if (!postgres_->open(url.toStdString(), &error))
                return fail(error, why);
            storage_ = postgres_.get();
        } else {
            dir_ = std::make_unique<QTemporaryDir>();
            sqlite_ = std::make_unique<SqliteStorage>();
            if (!sqlite_->open(sqlitePath().toStdString(), &error))
                return fail(error, why);
            storage_ = sqlite_.get();
        }
        return true;
    }

    void close()
    {
        if (postgres_)
            postgres_->close();
        if (sqlite_)
            sqlite_->close();
        storage_ = nullptr;
        postgres_.reset();
        sqlite_.reset();
        dir_.reset();
    }

    Storage* storage() const { return storage_; }
    // The PostgreSQL storage, null on SQLite.
    PgStorage* postgres() const { return postgres_.get(); }
    QString sqlitePath() const { return dir_ ? dir_->filePath(QStringLiteral("kestrune.db")) : QString(); }

private:
    static bool fail(const std::string& error, QString* why)
    {
        *why = QString::fromStdString(error);
        return false;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SqliteStorage> sqlite_;
    std::unique_ptr<PgStorage> postgres_;
    Storage* storage_ = nullptr;
};

} // namespace kestrune::service
