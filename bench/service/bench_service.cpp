// Load on the local service: N concurrent clients each sign in, wait until
// all have, then together repeat send + history (or only sends) against a
// peer. Prints the rounds' requests per second and latency percentiles for
// this machine (and, beside them, the older figure that counted the sign-ins
// and the time they took), for the service that acknowledges a send only
// once it is on disk beside one that commits without waiting for the disk
// (the old setting); then crowds of kept-alive clients that each read a
// history every 3 s, with the service's memory; then one reader polling a
// long history that does not change, answered in full and with a 304, beside
// the floor of a request that reads one account. Asserts nothing about time.
//
//   build/bin/bench_service [ROUNDS] [--baseline OTHER-SERVICE-EXECUTABLE] [--database URL]
//                           [--backends-only] [--clients N] [--service-cores N] [--events]
//
// Last come the event channel's figures beside polling's (bench_events.cpp);
// --events runs only those.
//
// With --database (a PostgreSQL server the benchmark may create databases on,
// e.g. postgresql:///postgres?host=/tmp/pg) the send+history load also runs on
// one SQLite process, one PostgreSQL process and two PostgreSQL processes on
// one database, the clients spread over both, side by side (printed first),
// the sends alone too, then the two-process figures beside the one-process
// ones with their ratio. --backends-only stops after that table; --clients N
// runs only that many clients. --service-cores N gives each service process
// N cores of its own (the first process cores 0..N-1, the second the next N)
// and keeps the benchmark's clients off them: on a machine with many more
// cores than one process uses, two processes beside one otherwise measure the
// round trips (the commit's flush above all), not what a second process adds.
//
// With --baseline the same loads also run against another build of the
// service (say, one from before a change), printed beside this build's rows;
// the polled history is written with --test-send-burst, which that build
// must know.
#include "bench/service/bench_events.h"
#include "devsupport/rawhttp.h"
#include "devsupport/serviceprocess.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 200; // send + history pairs per client
constexpr auto kScenarioLimit = std::chrono::seconds(20);
constexpr int kClientCounts[] = {1, 8, 32};
constexpr std::size_t kLineBytes = 128;
const std::string kPassword = "benchmark password";
// Far above any round count: the benchmark measures throughput, not the per-user send limit.
const QString kUnlimitedSends = QStringLiteral("100000000");

struct CommitMode
{
    const char* label;
    QStringList arguments;
    QString executable; // empty: this build's service
    bool postgres = false;
    int processes = 1; // on one PostgreSQL database, the clients spread over them
};

// Cores of each service process with --service-cores; 0: the scheduler places them.
int serviceCores = 0;
constexpr int kMostProcesses = 2;

constexpr int kCrowdSizes[] = {1000, 5000};
constexpr int kPolledHistory = 1000; // messages in the polled conversation
constexpr int kPolls = 200;
constexpr std::chrono::milliseconds kPollInterval{3000};
constexpr int kPollRounds = 3;
// Connections per loopback source address, under the service's per-address cap.
constexpr int kPerSourceAddress = 200;
constexpr int kCrowdSourceBase = 100;
constexpr double kKiBPerMiB = 1024.0;

// What each round does: a send and a history read, or (to show what a durable
// commit costs on its own) only a send.
enum class Load { SendAndHistory, SendOnly };
const char* loadLabel(Load load) { return load == Load::SendOnly ? "send" : "send+hist"; }
constexpr std::chrono::seconds kReadTimeout{30};

struct ClientResult
{
    std::vector<double> latenciesMs; // send and history requests
    double loginMs = 0;
    Clock::time_point roundsEnd; // when this client's last round ended
    int failures = 0;
};

// Every client signs in, then waits here: the rounds start together, after
// the deliberately slow password checks, so that these do not share the time.
// The last client to sign in starts the rounds' clock.
struct StartClock
{
    Clock::time_point* at = nullptr;
    void operator()() noexcept { *at = Clock::now(); }
};
using StartLine = std::barrier<StartClock>;

std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string sessionCookie(const httplib::Result& res)
{
    if (!res)
        return {};
    const std::string header = res->get_header_value("Set-Cookie");
    return header.substr(0, header.find(';'));
}

// An envelope of the size the desktop client sends: sealed text, IV and one
// 344-character wrapped key for each side.
std::string envelopeFor(const std::string& to)
{
    const QJsonArray keys{QJsonObject{{"deviceId", "bench-device"}, {"encryptedKey", QString(344, QLatin1Char('K'))}}};
    return json(QJsonObject{{"to", QString::fromStdString(to)},
                            {"text", QString(96, QLatin1Char('T'))},
                            {"iv", "AAECAwQFBgcICQoL"},
                            {"encryptedKey", ""},
                            {"senderEncryptedKey", ""},
                            {"recipientKeys", keys},
                            {"senderKeys", keys},
                            {"algorithm", "AES-GCM"},
                            {"encrypted", 1}});
}

void runClient(const std::string& host, int port, const std::string& name, const std::string& peer, Load load,
               int rounds, StartLine& startLine, ClientResult& result)
{
    httplib::Client client(host, port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    // Sign-ins queue for the hashing slots while the others load the service.
    client.set_read_timeout(kReadTimeout);
    const httplib::Headers device{{"X-Device-Token", "bench-" + name}, {"X-Device-Name", "Kestrune Desktop"}};
    const std::string credentials = json(QJsonObject{{"username", QString::fromStdString(name)},
                                                     {"password", QString::fromStdString(kPassword)},
                                                     {"rememberMe", false}});
    const auto loginStart = Clock::now();
    const auto login = client.Post("/api/auth/login", device, credentials, "application/json");
    result.loginMs = std::chrono::duration<double, std::milli>(Clock::now() - loginStart).count();
    const std::string cookie = sessionCookie(login);
    if (!login || login->status != 200 || cookie.empty()) {
        ++result.failures;
        startLine.arrive_and_drop();
        std::fprintf(stderr, "bench_service: %s: sign-in failed: %s\n", name.c_str(),
                     login ? std::to_string(login->status).c_str() : httplib::to_string(login.error()).c_str());
        return;
    }
    httplib::Headers headers = device;
    headers.emplace("Cookie", cookie);
    const std::string body = envelopeFor(peer);
    const std::string historyPath = "/api/chat/history/" + peer;
    auto timed = [&](auto&& call, int expected) {
        const auto start = Clock::now();
        const httplib::Result res = call();
        result.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!res || res->status != expected) {
            ++result.failures;
            if (result.failures == 1)
                std::fprintf(stderr, "bench_service: %s: %s\n", name.c_str(),
                             res ? std::to_string(res->status).c_str() : httplib::to_string(res.error()).c_str());
        }
    };
    startLine.arrive_and_wait();
    const auto deadline = Clock::now() + kScenarioLimit;
    for (int round = 0; round < rounds && Clock::now() < deadline; ++round) {
        timed([&] { return client.Post("/api/chat/send", headers, body, "application/json"); }, 201);
        if (load == Load::SendAndHistory)
            timed([&] { return client.Get(historyPath.c_str(), headers); }, 200);
    }
    result.roundsEnd = Clock::now();
}

constexpr const char* kRowFormat = "%10s %8s %8d %9zu %8.2f %10.0f %9.2f %9.2f %9.2f %12.1f %12.0f %8d\n";
constexpr const char* kHeaderFormat = "%10s %8s %8s %9s %8s %10s %9s %9s %9s %12s %12s %8s\n";

void printHeader(const char* second)
{
    std::printf(kHeaderFormat, "load", second, "clients", "requests", "seconds", "req/s", "p50 ms", "p99 ms", "max ms",
                "login p50 ms", "old req/s", "failed");
}

// One run against a fresh service, so that every row starts from an empty
// database; the rounds' requests per second, nothing when it could not run.
std::optional<double> runScenario(const CommitMode& mode, Load load, int clients, int rounds)
{
    QString database;
    if (mode.postgres) {
        QString error;
        database = ServiceProcess::createTestDatabase(&error);
        if (database.isEmpty()) {
            std::fprintf(stderr, "bench_service: %s\n", qPrintable(error));
            return std::nullopt;
        }
    }
    std::vector<std::unique_ptr<ServiceProcess>> services;
    std::vector<int> ports;
    for (int p = 0; p < mode.processes; ++p) {
        auto& service = *services.emplace_back(std::make_unique<ServiceProcess>());
        service.setDatabaseUrl(database);
        service.setCores(p * serviceCores, serviceCores);
        if (mode.executable.isEmpty())
            service.setExtraArguments(QStringList{QStringLiteral("--test-send-burst"), kUnlimitedSends}
                                      + mode.arguments);
        else
            service.setExecutable(mode.executable); // an older build knows none of the test options
        if (!service.start()) {
            std::fprintf(stderr, "bench_service: %s\n", qPrintable(service.errorString()));
            return std::nullopt;
        }
        ports.push_back(service.baseUrl().port());
    }
    const std::string host = services.front()->baseUrl().host().toStdString();
    const int port = ports.front();
    double requestsPerSecond = 0;
    {
        // Accounts are made before the clock starts; registration is not measured.
        std::vector<std::string> names;
        httplib::Client setup(host, port);
        for (int i = 0; i < clients; ++i) {
            names.push_back("bench" + std::to_string(clients) + "_" + std::to_string(i));
            setup.Post("/api/auth/register",
                       json(QJsonObject{{"username", QString::fromStdString(names.back())},
                                        {"password", QString::fromStdString(kPassword)}}),
                       "application/json");
        }
        std::vector<ClientResult> results(static_cast<std::size_t>(clients));
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        Clock::time_point roundsStart;
        StartLine startLine(clients, StartClock{&roundsStart});
        for (int i = 0; i < clients; ++i)
            threads.emplace_back(runClient, host, ports[static_cast<std::size_t>(i) % ports.size()],
                                 names[static_cast<std::size_t>(i)], names[static_cast<std::size_t>((i + 1) % clients)],
                                 load, rounds, std::ref(startLine), std::ref(results[static_cast<std::size_t>(i)]));
        for (std::thread& t : threads)
            t.join();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        Clock::time_point roundsEnd = roundsStart;
        for (const ClientResult& r : results)
            roundsEnd = std::max(roundsEnd, r.roundsEnd);
        const double roundSeconds = std::chrono::duration<double>(roundsEnd - roundsStart).count();

        std::vector<double> all;
        std::vector<double> logins;
        int failures = 0;
        for (const ClientResult& r : results) {
            all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
            logins.push_back(r.loginMs);
            failures += r.failures;
        }
        const double requests = static_cast<double>(all.size());
        requestsPerSecond = roundSeconds > 0 ? requests / roundSeconds : 0.0;
        const double withSignIns = static_cast<double>(all.size() + logins.size());
        std::printf(kRowFormat, loadLabel(load), mode.label, clients, all.size(), roundSeconds, requestsPerSecond,
                    percentile(all, 0.50), percentile(all, 0.99), percentile(all, 1.0), percentile(logins, 0.50),
                    withSignIns / seconds, failures);
        std::fflush(stdout);
    }
    for (auto& service : services)
        service->stop();
    return requestsPerSecond;
}

// Crowds of kept-alive clients, each reading a history every 3 s, against a fresh service.
bool runCrowd(const CommitMode& mode, int clients)
{
    ServiceProcess service;
    if (!mode.executable.isEmpty())
        service.setExecutable(mode.executable);
    if (!service.start()) {
        std::fprintf(stderr, "bench_service: %s\n", qPrintable(service.errorString()));
        return false;
    }
    const QUrl base = service.baseUrl();
    httplib::Client setup(base.host().toStdString(), base.port());
    const std::string name = "crowd";
    const std::string credentials =
        json(QJsonObject{{"username", QString::fromStdString(name)}, {"password", QString::fromStdString(kPassword)}});
    setup.Post("/api/auth/register", credentials, "application/json");
    const std::string cookie = sessionCookie(setup.Post("/api/auth/login", credentials, "application/json"));
    const long before = residentKiB(service.processId());
    const CrowdFigures figures =
        pollingCrowd(base.port(), clients, rawGet("/api/chat/history/" + name, cookie), kPollInterval, kPollRounds,
                     kCrowdSourceBase, kPerSourceAddress, service.processId());
    std::printf("%10s %8d %9zu %9.2f %9.2f %9.2f %8d %11d %10.1f %10.1f\n", mode.label, clients,
                figures.latenciesMs.size(), percentile(figures.latenciesMs, 0.50),
                percentile(figures.latenciesMs, 0.99), percentile(figures.latenciesMs, 1.0), figures.failed,
                figures.unconnected, static_cast<double>(before) / kKiBPerMiB,
                static_cast<double>(figures.peakRssKiB) / kKiBPerMiB);
    std::fflush(stdout);
    service.stop();
    return true;
}

// One reader polls a long history that does not change: with its tag
// (If-None-Match, a 304) and without (the whole reply), against a fresh service.
bool runUnchangedPolls(const CommitMode& mode)
{
    ServiceProcess service;
    if (!mode.executable.isEmpty())
        service.setExecutable(mode.executable);
    service.setExtraArguments(QStringList{QStringLiteral("--test-send-burst"), kUnlimitedSends});
    if (!service.start()) {
        std::fprintf(stderr, "bench_service: %s\n", qPrintable(service.errorString()));
        return false;
    }
    const QUrl base = service.baseUrl();
    httplib::Client client(base.host().toStdString(), base.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(kReadTimeout);
    std::string cookies[2];
    const std::string names[2] = {"reader", "writer"};
    for (int i = 0; i < 2; ++i) {
        const std::string credentials = json(QJsonObject{{"username", QString::fromStdString(names[i])},
                                                         {"password", QString::fromStdString(kPassword)}});
        client.Post("/api/auth/register", credentials, "application/json");
        cookies[i] = sessionCookie(client.Post("/api/auth/login", credentials, "application/json"));
    }
    const httplib::Headers writer{{"Cookie", cookies[1]}};
    const std::string body = envelopeFor(names[0]);
    for (int sent = 0; sent < kPolledHistory; ++sent) {
        const auto res = client.Post("/api/chat/send", writer, body, "application/json");
        if (!res || res->status != 201) {
            std::fprintf(stderr, "bench_service: a send of the polled history failed\n");
            return false;
        }
    }
    // Plain sockets: this cpp-httplib waits for the body of a 304 until the
    // connection ends, where HTTP has none.
    RawConnection reader;
    if (!reader.open(base.port()))
        return false;
    const std::string plain = rawGet("/api/chat/history/" + names[1], cookies[0]);
    const auto full = reader.exchange(plain);
    if (!full || full->status != 200)
        return false;
    std::string tagged = plain;
    tagged.insert(tagged.size() - 2, "If-None-Match: " + full->headers.at("etag") + "\r\n");
    struct Poll
    {
        const char* label;
        std::string request;
        int status;
    };
    // The floor: a request that checks the session and reads one account.
    const Poll polls[] = {{"200", plain, 200}, {"304", tagged, 304}, {"floor", rawGet("/api/me", cookies[0]), 200}};
    for (const Poll& poll : polls) {
        std::vector<double> latencies;
        int unexpected = 0;
        std::size_t bytes = 0;
        for (int i = 0; i < kPolls; ++i) {
            const auto start = Clock::now();
            const auto answer = reader.exchange(poll.request);
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!answer || answer->status != poll.status)
                ++unexpected;
            else
                bytes = answer->body.size();
        }
        std::printf("%10s %10s %8d %9d %9.3f %9.3f %9.3f %10.1f %8d\n", mode.label, poll.label, kPolledHistory, kPolls,
                    percentile(latencies, 0.50), percentile(latencies, 0.99), percentile(latencies, 1.0),
                    static_cast<double>(bytes) / kKiBPerMiB, unexpected);
        std::fflush(stdout);
    }
    service.stop();
    return true;
}

// Moves this process (the clients' threads are started later and inherit it)
// to the cores after the services' ones; false when there are none left.
bool keepClientsOffServiceCores(int reserved)
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (reserved >= cores)
        return false;
    cpu_set_t rest;
    CPU_ZERO(&rest);
    for (int core = reserved; core < cores; ++core)
        CPU_SET(core, &rest);
    return sched_setaffinity(0, sizeof rest, &rest) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = kDefaultRounds;
    QString baseline;
    QByteArray database;
    bool backendsOnly = false;
    bool eventsOnly = false;
    int onlyClients = 0; // 0: every count of kClientCounts
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline" && i + 1 < argc)
            baseline = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--database" && i + 1 < argc)
            database = argv[++i];
        else if (arg == "--backends-only")
            backendsOnly = true;
        else if (arg == "--events")
            eventsOnly = true;
        else if (arg == "--clients" && i + 1 < argc)
            onlyClients = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--service-cores" && i + 1 < argc)
            serviceCores = std::max(0, std::atoi(argv[++i]));
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    raiseOpenFileLimit();
    if (serviceCores > 0 && !keepClientsOffServiceCores(kMostProcesses * serviceCores)) {
        std::fprintf(stderr, "bench_service: --service-cores %d leaves no core for the clients\n", serviceCores);
        return 1;
    }

    if (eventsOnly)
        return runEventFigures(database) ? 0 : 1;

    std::vector<CommitMode> modes;
    if (!baseline.isEmpty())
        modes.push_back(CommitMode{"baseline", {}, baseline});
    modes.push_back(CommitMode{"normal", {QStringLiteral("--test-synchronous-normal")}, {}});
    modes.push_back(CommitMode{"full", {}, {}});
    if (!database.isEmpty()) {
        // The server the fresh databases are made on.
        qputenv("KESTRUNE_TEST_POSTGRES_URL", database);
        const CommitMode sqlite{"sqlite", {}, {}};
        const CommitMode onePg{"pg", {}, {}, true, 1};
        const CommitMode twoPg{"2x pg", {}, {}, true, 2};
        std::printf("backends, durable commits (pg: PostgreSQL; 2x pg: two processes on one database, the\n"
                    "clients spread over both; send: the commit path alone)\n");
        printHeader("backend");
        std::vector<std::string> scaleOut;
        for (const int clients : kClientCounts) {
            if (onlyClients > 0 && clients != onlyClients)
                continue;
            if (!runScenario(sqlite, Load::SendAndHistory, clients, rounds))
                return 1;
            for (const Load load : {Load::SendAndHistory, Load::SendOnly}) {
                const auto one = runScenario(onePg, load, clients, rounds);
                const auto two = one ? runScenario(twoPg, load, clients, rounds) : std::nullopt;
                if (!two)
                    return 1;
                char line[kLineBytes];
                std::snprintf(line, sizeof line, "%10s %8d %12.0f %12.0f %8.2fx\n", loadLabel(load), clients, *one,
                              *two, *one > 0 ? *two / *one : 0.0);
                scaleOut.emplace_back(line);
            }
        }
        std::printf("\nscale-out on PostgreSQL: two processes beside one, requests per second of the rounds\n");
        std::printf("%10s %8s %12s %12s %9s\n", "load", "clients", "1 process", "2 processes", "ratio");
        for (const std::string& line : scaleOut)
            std::fputs(line.c_str(), stdout);
        std::printf("\n");
        if (backendsOnly)
            return 0;
    }

    std::printf("bench_service: %d rounds per client, at most %llds per run\n", rounds,
                static_cast<long long>(kScenarioLimit.count()));
    printHeader("commit");
    for (const Load load : {Load::SendAndHistory, Load::SendOnly}) {
        for (const int clients : kClientCounts) {
            for (const CommitMode& mode : modes) {
                if (!runScenario(mode, load, clients, rounds))
                    return 1;
            }
        }
    }
    std::printf("(requests, seconds, req/s and latencies are of the rounds, which all clients start together once\n"
                " every one has signed in; old req/s is the figure printed before: the rounds' requests and the\n"
                " sign-ins over the whole run, sign-ins included)\n\n");

    std::printf("polling crowds: each client reads a history every %lld ms over a kept-alive connection, %d times\n",
                static_cast<long long>(kPollInterval.count()), kPollRounds);
    std::printf("%10s %8s %9s %9s %9s %9s %8s %11s %10s %10s\n", "service", "clients", "answers", "p50 ms", "p99 ms",
                "max ms", "failed", "unconnected", "RSS MB", "peak MB");
    const CommitMode thisBuild{"this build", {}, {}};
    for (const int clients : kCrowdSizes) {
        if (!baseline.isEmpty() && !runCrowd(modes.front(), clients))
            return 1;
        if (!runCrowd(thisBuild, clients))
            return 1;
    }

    std::printf("\nunchanged polls: one reader asks for a history of %d messages %d times over a kept-alive\n"
                "connection, without its tag (200, the whole reply) and with it (If-None-Match, 304); the floor\n"
                "is GET /api/me, a session check and one account read, on the same connection\n",
                kPolledHistory, kPolls);
    std::printf("%10s %10s %8s %9s %9s %9s %9s %10s %8s\n", "service", "answer", "messages", "polls", "p50 ms",
                "p99 ms", "max ms", "body KiB", "failed");
    if (!baseline.isEmpty() && !runUnchangedPolls(modes.front()))
        return 1;
    if (!runUnchangedPolls(thisBuild))
        return 1;
    return runEventFigures(database) ? 0 : 1;
}
