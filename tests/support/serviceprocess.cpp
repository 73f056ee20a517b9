/*
 * Runs the service executable as a child process and learns its base URL from the line it prints
 * once it listens. start() picks the data directory, launches the child and reads its output until
 * that line, an exit or the deadline. stop() asks it to end and kills it if it does not, and
 * restart() joins the two on the same data. Failures leave their reason in error_.
 */
#include "serviceprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr const char* kListeningPrefix = "listening on ";
constexpr const char* kDatabaseFile = "kestrune.db";
} // namespace

ServiceProcess::ServiceProcess() = default;

ServiceProcess::~ServiceProcess()
{
    if (isRunning())
        stop();
}

QString ServiceProcess::executablePath() { return QStringLiteral(KESTRUNE_SERVICE_EXECUTABLE); }

QString ServiceProcess::databasePath() const { return QDir(dataDir_).filePath(QLatin1String(kDatabaseFile)); }

QString ServiceProcess::logFilePath() const { return QDir(logDir_.path()).filePath(QStringLiteral("service.log")); }

QByteArray ServiceProcess::log() const
{
    // A log that does not exist yet reads as empty.
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ServiceProcess::isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

qint64 ServiceProcess::processId() const { return isRunning() ? process_->processId() : 0; }

bool ServiceProcess::start(const QString& dataDir, int timeoutMs)
{
    if (isRunning()) {
        error_ = QStringLiteral("the service already runs");
        return false;
    }
    error_.clear();
    baseUrl_.clear();
    if (!dataDir.isEmpty()) {
        // A directory given here wins, then the one from an earlier start, and only then a new
        // temporary one. That is how data outlives a stop and a second start.
        dataDir_ = dataDir;
    } else if (dataDir_.isEmpty()) {
        ownDataDir_ = std::make_unique<QTemporaryDir>();
        if (!ownDataDir_->isValid()) {
            error_ = QStringLiteral("cannot create a temporary data directory");
            return false;
        }
        dataDir_ = ownDataDir_->path();
    }
    if (!QFileInfo((executable_.isEmpty() ? executablePath() : executable_)).isExecutable()) {
        error_ = QStringLiteral("service executable not found: %1")
                     .arg((executable_.isEmpty() ? executablePath() : executable_));
        return false;
    }

    process_ = std::make_unique<QProcess>();
    // With the variable at 1, the service's error output goes to the test's own and not to the log
    // file. Otherwise it is appended, so the log spans restarts.
    if (qEnvironmentVariableIntValue("KESTRUNE_SERVICE_LOG") == 1)
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process_->setStandardErrorFile(logFilePath(), QIODevice::Append);
    QStringList arguments{QStringLiteral("--listen"), listen_, QStringLiteral("--data"), dataDir_};
    arguments += extraArguments_;
    process_->start(executable_.isEmpty() ? executablePath() : executable_, arguments);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("the service did not start: %1").arg(process_->errorString());
        return false;
    }

    // The count begins anew here: with 5000 ms, launching and reporting the address may each take
    // up to 5 seconds.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are looked for first, because waitForReadyRead() waits for new data and
        // would sit out the time over a line already here.
        if (process_->canReadLine() || process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            while (process_->canReadLine()) {
                const QByteArray line = process_->readLine().trimmed();
                if (line.startsWith(kListeningPrefix)) {
                    // Drops the 13 characters of the prefix and keeps the rest of the line as the
                    // URL.
                    baseUrl_ = QUrl(QString::fromUtf8(line.mid(static_cast<qsizetype>(qstrlen(kListeningPrefix)))));
                    return true;
                }
            }
        } else if (process_->state() == QProcess::NotRunning) {
            break;
        }
    }
    // Lets QProcess notice an exit that has just happened, so that the state and exit code read
    // below are current.
    process_->waitForFinished(0);
    error_ = process_->state() == QProcess::NotRunning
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

bool ServiceProcess::stop(int timeoutMs)
{
    // A service that was never started counts as stopped.
    if (!process_)
        return true;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate(); // SIGTERM on Unix
        if (!process_->waitForFinished(timeoutMs)) {
            error_ = QStringLiteral("the service did not stop in time; killed");
            process_->kill();
            process_->waitForFinished(timeoutMs);
            // A killed service has no exit code of its own; -1 marks that.
            exitCode_ = -1;
            return false;
        }
    }
    exitCode_ = process_->exitCode();
    // A crash can leave any exit code, so the exit status is checked as well.
    const bool clean = process_->exitStatus() == QProcess::NormalExit && exitCode_ == 0;
    if (!clean)
        error_ = QStringLiteral("the service ended with code %1").arg(exitCode_);
    return clean;
}

bool ServiceProcess::restart(int timeoutMs)
{
    // After an unclean stop nothing is started, and error_ keeps the reason from stop().
    if (!stop(timeoutMs))
        return false;
    return start(dataDir_, timeoutMs);
}
