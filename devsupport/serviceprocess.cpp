/*
 * Launches the service as a child process, learns its address from the line it prints, and later
 * ends it and judges its exit. start() settles the data directory, the database and the cores
 * before launching, then reads standard output until the address appears. The directory and
 * database URL stay in the object, so a later start() or restart() finds the same data unless
 * given another directory. Failures come back as false with a text in lastError_, but a PostgreSQL
 * run without a server URL ends the whole test process.
 */
#include "devsupport/serviceprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char* kListeningPrefix = "listening on ";
constexpr const char* kDatabaseFile = "kestrune.db";
// A test binary that finds no test server exits with this code, which ctest reports as skipped.
constexpr int kSkipExitCode = 77;
} // namespace

bool ServiceProcess::usesPostgres()
{
    return qEnvironmentVariable("KESTRUNE_TEST_BACKEND") == QLatin1String("postgres");
}

QString ServiceProcess::createTestDatabase(QString* error)
{
    const QByteArray server = qgetenv("KESTRUNE_TEST_POSTGRES_URL");
    if (server.isEmpty()) {
        std::fprintf(stderr, "KESTRUNE_TEST_POSTGRES_URL is not set: the PostgreSQL run is skipped\n");
        // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
        // flushed first.
        std::fflush(stderr);
        std::_Exit(kSkipExitCode);
    }
    PGconn* conn = PQconnectdb(server.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = QStringLiteral("cannot reach the test PostgreSQL: %1").arg(QString::fromUtf8(PQerrorMessage(conn)));
        PQfinish(conn);
        return {};
    }
    // The name is made here from digits only, never from outside input.
    const QString name = QStringLiteral("kestrune_test_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate64());
    // A database name cannot be bound as a parameter, hence the joined text. With a seven-digit
    // process id it has at most 14 + 7 + 1 + 20 = 42 characters, below PostgreSQL's usual limit of
    // 63 bytes.
    PGresult* created = PQexec(conn, ("CREATE DATABASE " + name).toUtf8().constData());
    const bool ok = PQresultStatus(created) == PGRES_COMMAND_OK;
    if (!ok)
        *error = QStringLiteral("cannot create a test database: %1").arg(QString::fromUtf8(PQerrorMessage(conn)));
    PQclear(created);
    PQfinish(conn);
    if (!ok)
        return {};
    QUrl url(QString::fromUtf8(server));
    // Replaces only the path, so the user, host, port and query of the server URL carry over.
    url.setPath(QLatin1Char('/') + name);
    return url.toString(QUrl::FullyEncoded);
}

ServiceProcess::ServiceProcess() = default;

// process_ is declared before the temporary directories and so is destroyed after them; stopping
// here ends the service while its data and log directories still exist.
ServiceProcess::~ServiceProcess()
{
    if (isRunning())
        stop();
}

QString ServiceProcess::executablePath() { return QStringLiteral(KESTRUNE_SERVICE_EXECUTABLE); }

QString ServiceProcess::databasePath() const { return QDir(dataDirectory_).filePath(QLatin1String(kDatabaseFile)); }

QString ServiceProcess::logFilePath() const { return QDir(logDir_.path()).filePath(QStringLiteral("service.log")); }

QByteArray ServiceProcess::log() const
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ServiceProcess::isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

qint64 ServiceProcess::processId() const { return isRunning() ? process_->processId() : 0; }

bool ServiceProcess::start(const QString& dataDir, int timeoutMs)
{
    if (isRunning()) {
        lastError_ = QStringLiteral("the service already runs");
        return false;
    }
    lastError_.clear();
    serviceUrl_.clear();
    // A given directory wins, then the one from an earlier start; a temporary one is made only
    // when there is neither.
    if (!dataDir.isEmpty()) {
        dataDirectory_ = dataDir;
    } else if (dataDirectory_.isEmpty()) {
        ownDataDir_ = std::make_unique<QTemporaryDir>();
        if (!ownDataDir_->isValid()) {
            lastError_ = QStringLiteral("cannot create a temporary data directory");
            return false;
        }
        dataDirectory_ = ownDataDir_->path();
    }
    const QString executable = otherExecutable_.isEmpty() ? executablePath() : otherExecutable_;
    if (!QFileInfo(executable).isExecutable()) {
        lastError_ = QStringLiteral("service executable not found: %1").arg(executable);
        return false;
    }

    process_ = std::make_unique<QProcess>();
    // Standard output stays a pipe either way, because the address is read from it. Appending
    // keeps the log of earlier runs across restarts.
    if (qEnvironmentVariableIntValue("KESTRUNE_SERVICE_LOG") == 1)
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process_->setStandardErrorFile(logFilePath(), QIODevice::Append);
    // A URL from an earlier start or setDatabaseUrl() is kept, and any URL selects --database
    // below, whatever the environment says.
    if (usesPostgres() && database_.isEmpty()) {
        database_ = createTestDatabase(&lastError_);
        if (database_.isEmpty())
            return false;
    }
    QStringList arguments{QStringLiteral("--listen"), listenAddress_};
    if (database_.isEmpty())
        arguments += {QStringLiteral("--data"), dataDirectory_};
    else
        arguments += {QStringLiteral("--database"), database_};
    arguments += extraArguments_;
    if (coreCount_ > 0) {
        const int first = firstCore_;
        const int count = coreCount_;
        // Runs in the child before the service is executed, on copied values: first 2 and count 3
        // allow cores 2, 3 and 4.
        process_->setChildProcessModifier([first, count] {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            for (int core = first; core < first + count; ++core)
                CPU_SET(core, &cores);
            sched_setaffinity(0, sizeof cores, &cores); // on failure the service runs on any core
        });
    }
    process_->start(executable, arguments);
    if (!process_->waitForStarted(timeoutMs)) {
        lastError_ = QStringLiteral("the service did not start: %1").arg(process_->errorString());
        return false;
    }

    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are checked first, since waitForReadyRead() waits for new data and could
        // miss an address that already arrived.
        if (process_->canReadLine() || process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            while (process_->canReadLine()) {
                const QByteArray line = process_->readLine().trimmed();
                if (line.startsWith(kListeningPrefix)) {
                    serviceUrl_ = QUrl(QString::fromUtf8(line.mid(static_cast<qsizetype>(qstrlen(kListeningPrefix)))));
                    return true;
                }
            }
        } else if (process_->state() == QProcess::NotRunning) {
            break;
        }
    }
    // Does not wait, but lets QProcess notice an exit that has just happened, so the message below
    // fits the real state.
    process_->waitForFinished(0);
    lastError_ = process_->state() == QProcess::NotRunning
                     ? QStringLiteral("the service exited with code %1: %2")
                           .arg(process_->exitCode())
                           .arg(QString::fromUtf8(log().right(1000)))
                     : QStringLiteral("the service did not report its address in time");
    if (isRunning()) {
        process_->kill();
        process_->waitForFinished(timeoutMs);
    }
    return false;
}

// Without any earlier launch this succeeds at once. A service that ended by itself is still judged
// by its exit code, so the result can be false with nothing left to stop.
bool ServiceProcess::stop(int timeoutMs)
{
    if (!process_)
        return true;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate(); // SIGTERM on Unix
        if (!process_->waitForFinished(timeoutMs)) {
            lastError_ = QStringLiteral("the service did not stop in time; killed");
            process_->kill();
            process_->waitForFinished(timeoutMs);
            lastExitCode_ = -1;
            return false;
        }
    }
    lastExitCode_ = process_->exitCode();
    // The exit code means nothing after a crash, so the exit status is checked as well.
    const bool clean = process_->exitStatus() == QProcess::NormalExit && lastExitCode_ == 0;
    if (!clean)
        lastError_ = QStringLiteral("the service ended with code %1").arg(lastExitCode_);
    return clean;
}

// An unclean stop prevents the new start, so lastError_ still tells how the old run ended.
bool ServiceProcess::restart(int timeoutMs)
{
    if (!stop(timeoutMs))
        return false;
    return start(dataDirectory_, timeoutMs);
}
