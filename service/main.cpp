// kestrune-service: the local Kestrune service.
#include "service/backup.h"
#include "service/filestore.h"
#include "service/options.h"
#include "service/ownerfiles.h"
#include "service/passwords.h"
#include "service/pgevents.h"
#include "service/pgstorage.h"
#include "service/service.h"
#include "service/sqlitestorage.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <malloc.h>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kestrune::service;

namespace {

constexpr const char* kDatabaseFile = kDatabaseFileName;
constexpr const char* kFilesDirectory = kPicturesFolderName;
// How long a stop waits for the requests already read, then for serving to
// end: together well inside the 2 s an orchestrator's stop may expect.
constexpr std::chrono::milliseconds kRequestGrace{1500};
constexpr std::chrono::milliseconds kWorkerGrace{200};
// Replies of long histories take a few hundred KiB each. By default the C
// library maps such blocks fresh and hands freed memory at the top of each
// thread's heap straight back, so every reply cost page faults and a TLB
// flush on every core the service runs on. Blocks below the first size come
// from the heaps, and free memory is handed back only beyond the second; the
// password hashes' 64 MiB blocks stay mapped apart and go back at once.
constexpr int kHeapBlockLimit = 4 * 1024 * 1024;
constexpr int kHeapKeptFree = 8 * 1024 * 1024;
constexpr mode_t kOwnerOnlyUmask = 077;

int fail(const std::string& message)
{
    std::fprintf(stderr, "kestrune-service: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && isDataCommand(argv[1]))
        return runDataCommand(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.helpRequested) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.versionRequested) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "kestrune-service: %s\n%s", parsed.error.c_str(), usageText().c_str());
        return 2;
    }
    const Options& options = *parsed.options;
    // Everything the service creates (database, its journal, pictures, their folder) is the owner's alone.
    umask(kOwnerOnlyUmask);
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kHeapKeptFree);

    // SIGINT and SIGTERM are taken by sigwait() below; every thread started
    // from here on inherits the mask. A peer closing early must not kill us.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!initializeSodium())
        return fail("libsodium could not be initialised");
    const PasswordHasher hasher;
    if (!hasher.valid())
        return fail("password hashing is not available");

    // SQLite in the data directory, or PostgreSQL shared with other processes.
    std::string error;
    SqliteStorage sqlite;
    FileStore diskFiles;
    PgStorage postgres;
    std::unique_ptr<PgPictureStore> postgresFiles;
    std::unique_ptr<PgLoginThrottle> sharedThrottle;
    Storage* storage = nullptr;
    PictureStore* files = nullptr;
    if (!options.databaseUrl.empty()) {
        if (!postgres.open(options.databaseUrl, &error, options.durableCommits,
                           static_cast<std::size_t>(options.databasePool)))
            return fail("cannot use the PostgreSQL database: " + error);
        postgresFiles = std::make_unique<PgPictureStore>(postgres.pool());
        sharedThrottle = std::make_unique<PgLoginThrottle>(postgres.pool(), LoginThrottle::Rules{});
        std::fprintf(stderr, "kestrune-service: database %s\n", postgres.durabilitySetting().c_str());
        storage = &postgres;
        files = postgresFiles.get();
    } else {
        const QString dataDir = QDir(QString::fromStdString(options.dataDir)).absolutePath();
        if (!QDir().mkpath(dataDir))
            return fail("cannot create the data directory " + dataDir.toStdString());
        // Only this user reads the data: what an older run or a copy left wider is narrowed, and said.
        const QStringList mended = mendOwnerOnly(dataDir);
        if (!mended.isEmpty())
            std::fprintf(
                stderr,
                "kestrune-service: %s was readable by others: %lld paths narrowed to the owner (0700/0600), e.g. %s\n",
                qPrintable(dataDir), static_cast<long long>(mended.size()), qPrintable(mended.first()));
        if (!sqlite.open(QDir(dataDir).filePath(QLatin1String(kDatabaseFile)).toStdString(), &error,
                         options.durableCommits ? SqliteDb::Sync::Durable : SqliteDb::Sync::Normal))
            return fail("cannot open the database: " + error);
        // Every acknowledged write is on disk only with synchronous=full; say which.
        std::fprintf(stderr, "kestrune-service: database %s\n", sqlite.durabilitySetting().c_str());
        QString fileError;
        if (!diskFiles.open(QDir(dataDir).filePath(QLatin1String(kFilesDirectory)), &fileError))
            return fail(fileError.toStdString());
        storage = &sqlite;
        files = &diskFiles;
    }
    // Several processes on one database wake each other's event channels.
    std::unique_ptr<PgEventRelay> relay;
    if (!options.databaseUrl.empty())
        relay = std::make_unique<PgEventRelay>(options.databaseUrl, postgres.pool());
    const auto closeStorage = [&] {
        if (relay)
            relay->stop();
        sqlite.close();
        postgres.close();
    };

    Service service(options, *storage, *files, hasher, sharedThrottle.get());
    if (relay) {
        service.relayEventsThrough(relay.get());
        if (!relay->start([&service](const std::vector<AccountEvent>& events) { service.events().deliver(events); }))
            return fail("cannot listen for the other processes' events");
    }
    const int port = service.bind(&error);
    if (port < 0)
        return fail(error);
    // The cap follows the open-file limit, raised to its maximum by bind().
    std::fprintf(stderr, "kestrune-service: at most %zu connections, %zu from one address\n", service.connectionLimit(),
                 http::kMaxConnectionsPerAddress);
    if (service.metricsPort() >= 0)
        std::fprintf(stderr, "kestrune-service: metrics on http://%s/metrics\n",
                     formatHostPort(options.metricsHost, service.metricsPort()).c_str());

    std::promise<bool> served;
    std::future<bool> servingEnded = served.get_future();
    std::atomic<bool> stopping{false};
    std::thread server([&service, &served, &stopping] {
        served.set_value(service.run());
        // Wakes the sigwait() below when serving ended on its own.
        if (!stopping.load())
            kill(getpid(), SIGTERM);
    });
    std::printf("listening on %s://%s\n", options.useTls() ? "https" : "http",
                formatHostPort(options.host, port).c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopping.store(true);
    const auto began = std::chrono::steady_clock::now();
    // A second signal ends the process at once, whatever is still running.
    std::thread([stopSignals] {
        int again = 0;
        sigwait(&stopSignals, &again);
        std::fprintf(stderr, "kestrune-service: stopped at once (second %s)\n", again == SIGINT ? "SIGINT" : "SIGTERM");
        std::fflush(stderr);
        std::_Exit(1);
    }).detach();
    // No new connection, nothing new answered on the open ones; the requests
    // already read are answered (each send after its commit group is on disk).
    service.stop();
    const bool idle = service.waitUntilIdle(kRequestGrace);
    const char* signalName = signal == SIGINT ? "SIGINT" : "SIGTERM";
    const auto tookMs = [&began] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
    };
    if (servingEnded.wait_for(kWorkerGrace) == std::future_status::ready) {
        server.join();
        closeStorage();
        std::fprintf(stderr, "kestrune-service: stopped (%s) in %lld ms\n", signalName, tookMs());
        return servingEnded.get() ? 0 : 1;
    }
    // A request still running after the grace time keeps serving from ending:
    // close the database (every later storage call fails cleanly) and leave now.
    closeStorage();
    std::fprintf(stderr, "kestrune-service: stopped (%s) in %lld ms%s\n", signalName, tookMs(),
                 idle ? "" : "; requests were still running");
    std::fflush(stderr);
    std::_Exit(idle ? 0 : 1);
}
