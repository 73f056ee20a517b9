#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Runs the local service (build/bin/kestrune-service) as a child process on
// 127.0.0.1 with a free port, for tests that talk to it over real HTTP.
//
//   ServiceProcess service;
//   QVERIFY2(service.start(), qPrintable(service.errorString()));
//   api.setBaseUrl(service.baseUrl());
//
// With KESTRUNE_TEST_BACKEND=postgres the service keeps its data in a fresh
// PostgreSQL database of its own on the server KESTRUNE_TEST_POSTGRES_URL
// names (./dev test starts one); without that variable such a run is skipped.
//
// The service's request log goes to a file (logFilePath(), log()), so a long
// test never blocks on a full pipe; set KESTRUNE_SERVICE_LOG=1 to see it on
// the test's standard error instead.
class ServiceProcess
{
public:
    static constexpr int kDefaultTimeoutMs = 15000;

    ServiceProcess();
    ~ServiceProcess(); // stops the service if it still runs
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Options added to every start, e.g. {"--tls-cert", cert, "--tls-key", key}.
    void setExtraArguments(const QStringList& arguments) { extraArguments_ = arguments; }
    // Another service executable, e.g. an older build to compare with.
    void setExecutable(const QString& path) { otherExecutable_ = path; }
    // Shares another service's PostgreSQL database (its databaseUrl()).
    void setDatabaseUrl(const QString& url) { database_ = url; }
    // The postgresql:// URL the service runs on, empty for SQLite.
    QString databaseUrl() const { return database_; }
    // True when the tests run on PostgreSQL (KESTRUNE_TEST_BACKEND=postgres).
    static bool usesPostgres();
    // A new empty database on the test server; its URL, or empty with error set.
    static QString createTestDatabase(QString* error);
    // Address to listen on; "127.0.0.1:0" unless changed.
    void setListenAddress(const QString& hostPort) { listenAddress_ = hostPort; }
    // Runs the service on cores first .. first + count - 1 only (count 0: on any core), so that a
    // benchmark can give each process the same share of the machine.
    void setCores(int first, int count)
    {
        firstCore_ = first;
        coreCount_ = count;
    }

    // Starts the service on dataDir, or on a temporary directory owned by this
    // object when dataDir is empty, and waits for its "listening on" line.
    bool start(const QString& dataDir = QString(), int timeoutMs = kDefaultTimeoutMs);
    // Sends SIGTERM and waits; true when it exited normally with code 0.
    bool stop(int timeoutMs = kDefaultTimeoutMs);
    // stop() then start() on the same data directory (the port may change).
    bool restart(int timeoutMs = kDefaultTimeoutMs);

    bool isRunning() const;
    // The running service's process id, 0 when it is not running.
    qint64 processId() const;
    // "http://127.0.0.1:PORT" (or https) without a trailing slash.
    QUrl baseUrl() const { return serviceUrl_; }
    QString baseUrlString() const { return serviceUrl_.toString(); }
    // An absolute URL for a path such as "/api/me".
    QUrl url(const QString& path) const { return QUrl(serviceUrl_.toString() + path); }
    QString dataDir() const { return dataDirectory_; }
    QString databasePath() const;
    QString logFilePath() const;
    QByteArray log() const;
    QString errorString() const { return lastError_; }
    // Exit code of the last stopped run, -1 before any.
    int exitCode() const { return lastExitCode_; }

    static QString executablePath();

private:
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QTemporaryDir> ownDataDir_;
    QTemporaryDir logDir_;
    QString dataDirectory_;
    QString listenAddress_ = QStringLiteral("127.0.0.1:0");
    QStringList extraArguments_;
    QString otherExecutable_;
    int firstCore_ = 0;
    int coreCount_ = 0;
    QString database_;
    QUrl serviceUrl_;
    QString lastError_;
    int lastExitCode_ = -1;
};
