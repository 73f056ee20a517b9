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

QString ServiceProcess::databasePath() const { return QDir(dataDirectory).filePath(QLatin1String(kDatabaseFile)); }

QString ServiceProcess::logFilePath() const { return QDir(logDir.path()).filePath(QStringLiteral("service.log")); }

QByteArray ServiceProcess::log() const
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ServiceProcess::isRunning() const { return process && process->state() != QProcess::NotRunning; }

qint64 ServiceProcess::processId() const { return isRunning() ? process->processId() : 0; }

bool ServiceProcess::start(const QString& dataDir, int timeoutMs)
{
    if (isRunning()) {
        lastError = QStringLiteral("the service already runs");
        return false;
    }
    lastError.clear();
    serviceUrl.clear();
    if (!dataDir.isEmpty()) {
        dataDirectory = dataDir;
    } else if (dataDirectory.isEmpty()) {
        ownDataDir = std::make_unique<QTemporaryDir>();
        if (!ownDataDir->isValid()) {
            lastError = QStringLiteral("cannot create a temporary data directory");
            return false;
        }
        dataDirectory = ownDataDir->path();
    }
    const QString executable = otherExecutable.isEmpty() ? executablePath() : otherExecutable;
    if (!QFileInfo(executable).isExecutable()) {
        lastError = QStringLiteral("service executable not found: %1").arg(executable);
        return false;
    }

    process = std::make_unique<QProcess>();
    if (qEnvironmentVariableIntValue("KESTRUNE_SERVICE_LOG") == 1)
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process->setStandardErrorFile(logFilePath(), QIODevice::Append);
    QStringList arguments{QStringLiteral("--listen"), listenAddress, QStringLiteral("--data"), dataDirectory};
    arguments += extraArguments;
    process->start(executable, arguments);
    if (!process->waitForStarted(timeoutMs)) {
        lastError = QStringLiteral("the service did not start: %1").arg(process->errorString());
        return false;
    }

    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (process->canReadLine() || process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            while (process->canReadLine()) {
                const QByteArray line = process->readLine().trimmed();
                if (line.startsWith(kListeningPrefix)) {
                    serviceUrl = QUrl(QString::fromUtf8(line.mid(static_cast<qsizetype>(qstrlen(kListeningPrefix)))));
                    return true;
                }
            }
        } else if (process->state() == QProcess::NotRunning) {
            break;
        }
    }
    process->waitForFinished(0);
    lastError = process->state() == QProcess::NotRunning
                    ? QStringLiteral("the service exited with code %1: %2")
                          .arg(process->exitCode())
                          .arg(QString::fromUtf8(log().right(1000)))
                    : QStringLiteral("the service did not report its address in time");
    if (isRunning()) {
        process->kill();
        process->waitForFinished(timeoutMs);
    }
    return false;
}

bool ServiceProcess::stop(int timeoutMs)
{
    if (!process)
        return true;
    if (process->state() != QProcess::NotRunning) {
        process->terminate(); // SIGTERM on Unix
        if (!process->waitForFinished(timeoutMs)) {
            lastError = QStringLiteral("the service did not stop in time; killed");
            process->kill();
            process->waitForFinished(timeoutMs);
            lastExitCode = -1;
            return false;
        }
    }
    lastExitCode = process->exitCode();
    const bool clean = process->exitStatus() == QProcess::NormalExit && lastExitCode == 0;
    if (!clean)
        lastError = QStringLiteral("the service ended with code %1").arg(lastExitCode);
    return clean;
}

bool ServiceProcess::restart(int timeoutMs)
{
    if (!stop(timeoutMs))
        return false;
    return start(dataDirectory, timeoutMs);
}
