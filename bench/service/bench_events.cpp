// The event channel beside polling: a send until the other client holds the
// row, an idle client's requests and bytes a minute, the service's memory and
// the senders' p99 with 10,000 idle channels held, one send waking 1,000
// waiting channels, and (on PostgreSQL) the wake across two processes.
#include "bench/service/bench_events.h"

#include "devsupport/rawhttp.h"
#include "devsupport/serviceprocess.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by each account that signUpAndIn makes: it registers with this password and signs in with
// it a moment later.
const std::string kPassword = "benchmark password";
// Passed to --test-send-burst by startService. The loads send as fast as the service answers, 50
// in a row from each sender, so the per-user send limit has to lie far above that or refused sends
// would be measured.
const QString kUnlimitedSends = QStringLiteral("100000000");
constexpr int kLatencySends = 200;
constexpr int kPolledSends = 10;
constexpr std::chrono::milliseconds kPollInterval{3000};
constexpr std::chrono::seconds kIdleWindow{30};
constexpr double kSecondsPerMinute = 60.0;
// The printed tables spell out "32 senders", "10,000 idle channels", "1,000 waiting channels" and
// "every 3 s" as plain text, so a change to one of these constants needs the matching label
// changed too.
constexpr int kIdleChannels = 10000;
constexpr int kSenders = 32;
constexpr int kSendsPerSender = 50;
constexpr int kWaitingChannels = 1000;
constexpr int kWakeRounds = 5;
constexpr int kCrossSends = 50;
// Stays under the service's cap on connections from one address; sourceAddress moves on to the
// next loopback address after this many.
constexpr int kPerSourceAddress = 200;
constexpr int kSourceBase = 20;
// The longest wait for one expected text, and also the limit of one whole wake round in
// crowdAndWake.
constexpr int kWaitMs = 10000;
constexpr double kKiB = 1024.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string sourceAddress(int index) { return "127.0.0." + std::to_string(kSourceBase + index / kPerSourceAddress); }

// A signed-in account on one service: its cookie and a kept-alive client.
struct Account
{
    std::string name;
    std::string cookie;
    std::unique_ptr<httplib::Client> http;
    httplib::Headers headers;
};

// Registers and signs in on the service at base. A failed sign-in is not reported: the account
// comes back with an empty cookie, and the caller notices when a later request or openChannel does
// not give what it expects.
Account signUpAndIn(const QUrl& base, const std::string& name)
{
    Account account;
    account.name = name;
    account.http = std::make_unique<httplib::Client>(base.host().toStdString(), base.port());
    account.http->set_keep_alive(true);
    account.http->set_tcp_nodelay(true);
    const std::string credentials =
        json(QJsonObject{{"username", QString::fromStdString(name)}, {"password", QString::fromStdString(kPassword)}});
    // The answer is not looked at; the sign-in that follows is what decides whether there is a
    // cookie.
    account.http->Post("/api/auth/register", credentials, "application/json");
    const auto login = account.http->Post("/api/auth/login", credentials, "application/json");
    if (login && login->status == 200) {
        const std::string header = login->get_header_value("Set-Cookie");
        // Keeps the name=value pair and drops the attributes: "a=b; Path=/" becomes "a=b". Without
        // a semicolon find gives npos and the whole header is kept.
        account.cookie = header.substr(0, header.find(';'));
    }
    account.headers = {{"Cookie", account.cookie}, {"X-Device-Token", "bench-" + name}};
    return account;
}

// The id of the stored message, empty when the send failed.
std::string send(Account& from, const std::string& to, const std::string& text)
{
    const auto res = from.http->Post("/api/chat/send", from.headers,
                                     json(QJsonObject{{"to", QString::fromStdString(to)},
                                                      {"text", QString::fromStdString(text)},
                                                      {"encrypted", false}}),
                                     "application/json");
    if (!res || (res->status != 201 && res->status != 200))
        return {};
    // The id has to be a JSON string. A body that does not parse, a missing id or a numeric one
    // all end as an empty string, which callers treat like a failed send.
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body))
        .object()
        .value(QStringLiteral("id"))
        .toString()
        .toStdString();
}

// Reads until needle stands anywhere in what the connection has received. Nothing is taken out of
// pending(), so text that came before the call matches at once; a caller waiting for something new
// needs a needle that is unique, such as a hint with a fresh message id.
bool waitForText(RawConnection& connection, const std::string& needle, int timeoutMs = kWaitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (connection.pending().find(needle) == std::string::npos) {
        if (Clock::now() > deadline)
            return false;
        pollfd fd{connection.fd(), POLLIN, 0};
        // Sleeps at most 1 ms for input, so the deadline is checked again soon even on a silent
        // connection.
        poll(&fd, 1, 1);
        // The last bytes may arrive together with the end of the connection, so the buffer is
        // searched once more before a failed pump counts as a failure.
        if (!connection.pump() && connection.pending().find(needle) == std::string::npos)
            return false;
    }
    return true;
}

bool openChannel(RawConnection& connection, int port, const std::string& cookie, const std::string& from)
{
    // The steps stop at the first that fails. Waiting for the ready event means the service has
    // answered on the channel, not merely accepted the connection, before a caller starts to time
    // sends or count bytes.
    return connection.open(port, from.c_str()) && connection.send(rawGet("/api/events", cookie))
           && waitForText(connection, "\"kind\":\"ready\"");
}

std::string hintFor(const std::string& peer, const std::string& id)
{
    // Matches the event's text literally, so it depends on peer coming directly before upTo and on
    // compact JSON without spaces. The closing quote matters: the hint for id 7 must not match one
    // for id 70.
    return "\"peer\":\"" + peer + "\",\"upTo\":\"" + id + "\"";
}

bool startService(ServiceProcess& service, const QString& database = QString())
{
    // Database and arguments are set before start, which launches the process with them. Callers
    // that pass no database hand over an empty string.
    service.setDatabaseUrl(database);
    service.setExtraArguments({QStringLiteral("--test-send-burst"), kUnlimitedSends});
    if (service.start())
        return true;
    std::fprintf(stderr, "bench_service: %s\n", qPrintable(service.errorString()));
    return false;
}

void printLatency(const char* label, const std::vector<double>& ms)
{
    std::printf("%-44s %6zu %9.1f %9.1f %9.1f\n", label, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99),
                percentile(ms, 1.0));
}

// Send until the other client holds the row: with the channel (hint, then the
// delta after the last id) and polling every 3 s (the delta only).
bool sendToRow(const QUrl& base)
{
    Account alice = signUpAndIn(base, "rowalice");
    Account bob = signUpAndIn(base, "rowbob");
    RawConnection channel;
    if (!openChannel(channel, base.port(), bob.cookie, "127.0.0.1"))
        return false;
    std::vector<double> withChannel;
    // Gives the first ?after= request an id to start from, so that the first measured delta holds
    // just the message sent in that step.
    std::string last = send(alice, "rowbob", "first");
    // A fixed seed repeats the same gaps from run to run, which keeps runs comparable.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> gapMs(5, 25);
    for (int i = 0; i < kLatencySends; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
        const auto start = Clock::now();
        const std::string id = send(alice, "rowbob", "hello " + std::to_string(i));
        // The hint carries only the peer and an id, so the row itself still has to be fetched. The
        // time measured therefore covers the send, the wait for the hint and the history request,
        // one after the other.
        if (id.empty() || !waitForText(channel, hintFor("rowalice", id)))
            return false;
        const auto delta = bob.http->Get("/api/chat/history/rowalice?after=" + last, bob.headers);
        if (!delta || delta->body.find("\"id\":\"" + id + "\"") == std::string::npos)
            return false;
        withChannel.push_back(msSince(start));
        // Moving on to the newest id keeps each delta at one message; otherwise the replies would
        // grow with the loop and the later times with them.
        last = id;
    }

    // Polling: the reader asks every 3 s; each send goes at a random moment between two polls.
    std::vector<double> polling;
    std::atomic<bool> done{false};
    std::atomic<long long> sentAtNs{0};
    std::string wanted;
    std::mutex mutex;
    // From here to the join bob's client belongs to this thread alone, while the main thread sends
    // through alice's, so neither HTTP client is shared between threads.
    std::thread poller([&] {
        std::string after = last;
        while (!done.load()) {
            const auto res = bob.http->Get("/api/chat/history/rowalice?after=" + after, bob.headers);
            const std::lock_guard lock(mutex);
            if (res && !wanted.empty() && res->body.find("\"id\":\"" + wanted + "\"") != std::string::npos) {
                // Both values are raw steady_clock counts, and dividing by 1e6 yields milliseconds
                // only where the clock ticks in nanoseconds: a difference of 1,500,000,000 becomes
                // 1500 ms.
                polling.push_back(static_cast<double>(Clock::now().time_since_epoch().count() - sentAtNs.load()) / 1e6);
                after = wanted;
                wanted.clear();
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    });
    std::uniform_int_distribution<int> phaseMs(0, static_cast<int>(kPollInterval.count()));
    for (int i = 0; i < kPolledSends; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phaseMs(random)));
        // Taken before the send but published after it, since the id to look for is known only
        // from the answer. The send's own duration is thus part of the figure, as it is with the
        // channel.
        const long long at = Clock::now().time_since_epoch().count();
        const std::string id = send(alice, "rowbob", "polled " + std::to_string(i));
        {
            const std::lock_guard lock(mutex);
            sentAtNs.store(at);
            wanted = id;
        }
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::lock_guard lock(mutex);
            if (wanted.empty())
                break;
        }
    }
    done.store(true);
    // The poller refers to locals of this function and fills the list printed below, so it must
    // have ended before either is touched again. The join can take up to one poll interval.
    poller.join();
    std::printf("%-44s %6s %9s %9s %9s\n", "send -> row at the other client (loopback)", "sends", "p50 ms", "p99 ms",
                "max ms");
    printLatency("  event channel (hint, then ?after= delta)", withChannel);
    printLatency("  polling every 3 s (?after= delta)", polling);
    return true;
}

// What an idle signed-in client costs a minute: the channel's keep-alives,
// or the window's two polls every 3 s answered 304.
bool idleCost(const QUrl& base)
{
    Account carol = signUpAndIn(base, "idlecarol");
    Account dave = signUpAndIn(base, "idledave");
    // Sent before the channel opens, so its hint does not count as idle traffic, and both polled
    // paths have something to answer.
    send(dave, "idlecarol", "so there is a conversation");
    RawConnection channel;
    if (!openChannel(channel, base.port(), carol.cookie, "127.0.0.1"))
        return false;
    // The mark after the ready event: what the channel received up to here is the cost of opening
    // it, not of idling.
    const std::size_t channelStart = channel.pending().size() + rawGet("/api/events", carol.cookie).size();

    // The polls as the window sends them: the list and the open history, each with its ETag.
    RawConnection poller;
    if (!poller.open(base.port()))
        return false;
    std::string tags[2];
    // The position in paths is also the position in tags, so each path is asked again with its own
    // tag.
    const std::string paths[2] = {"/api/chat/conversations", "/api/chat/history/idledave"};
    std::size_t pollBytes = 0;
    int polls = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kIdleWindow) {
        for (int p = 0; p < 2; ++p) {
            // The device token repeats what signUpAndIn builds for this account, "bench-" and the
            // name. Renaming the account means changing it here as well, and dave's name in the
            // history path.
            std::string request = "GET " + paths[p] + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + carol.cookie
                                  + "\r\nX-Device-Token: bench-idlecarol\r\nX-Device-Name: Kestrune Desktop\r\n";
            // The first round has no tags yet and gets both full replies, which are counted too.
            // With a poll pair every 3 s over 30 s that is one round in about ten.
            if (!tags[p].empty())
                request += "If-None-Match: " + tags[p] + "\r\n";
            request += "\r\n";
            const auto answer = poller.exchange(request);
            if (!answer)
                return false;
            const auto etag = answer->headers.find("etag");
            if (etag != answer->headers.end())
                tags[p] = etag->second;
            // The answer's bytes as they came: status line, headers and body.
            std::size_t headerBytes = 0;
            for (const auto& header : answer->headers)
                headerBytes += header.first.size() + header.second.size() + 4;
            pollBytes += request.size() + headerBytes + answer->body.size() + 2 + 17;
            ++polls;
        }
        std::this_thread::sleep_for(kPollInterval);
        // Collects the keep-alives received so far; pending() keeps them all, so its growth is the
        // byte count.
        channel.pump();
    }
    channel.pump();
    // Uses the time that really passed, including the last sleep. Ten rounds of two polls in 30 s
    // are 20 requests in half a minute, printed as 40 a minute.
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / kSecondsPerMinute;
    // The request's size was also added to channelStart, so it cancels out and the bytes received
    // since the ready event remain.
    const std::size_t channelBytes =
        channel.pending().size() + rawGet("/api/events", carol.cookie).size() - channelStart;
    std::printf("\n%-44s %14s %14s\n", "idle signed-in client, a minute", "requests/min", "KiB/min");
    std::printf("%-44s %14.1f %14.2f\n", "  event channel (keep-alives only)", 0.0, channelBytes / kKiB / minutes);
    std::printf("%-44s %14.1f %14.2f\n", "  polling every 3 s (list + history, 304)", polls / minutes,
                pollBytes / kKiB / minutes);
    return true;
}

// 32 senders, each to a peer of its own, p99 of the sends.
std::vector<double> senderLatencies(std::vector<Account>& senders)
{
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed; the lists are joined after all threads have ended.
    std::vector<std::vector<double>> each(senders.size());
    std::vector<std::thread> threads;
    for (std::size_t s = 0; s < senders.size(); ++s)
        threads.emplace_back([&, s] {
            // The senders form a ring: sender 0 writes to sender 1, and the last one back to
            // sender 0.
            const std::string peer = senders[(s + 1) % senders.size()].name;
            for (int i = 0; i < kSendsPerSender; ++i) {
                const auto start = Clock::now();
                send(senders[s], peer, "load");
                each[s].push_back(msSince(start));
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<double> all;
    for (const auto& list : each)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

bool crowdAndWake(const QUrl& base, long long pid)
{
    std::vector<Account> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(signUpAndIn(base, "sender" + std::to_string(i)));
    // All the idle channels belong to this one account. Nobody writes to it, so the senders' load
    // never wakes them and the second measurement shows what merely holding them costs.
    Account held = signUpAndIn(base, "heldidle");
    Account erin = signUpAndIn(base, "wakeerin");
    Account frank = signUpAndIn(base, "wakefrank");
    // Memory and the quiet latencies are taken before any channel opens, as the base that the
    // figures with the crowd are compared with.
    const long rssBefore = residentKiB(pid);
    const std::vector<double> quiet = senderLatencies(senders);

    // Each open channel takes a file descriptor in this process as well, so the open file limit
    // must be raised before this runs, as the benchmark's main does.
    std::vector<RawConnection> idle(kIdleChannels);
    int opened = 0;
    const auto openStart = Clock::now();
    // A channel that fails to open does not end the run; the table's "held" column shows how many
    // did open.
    for (int i = 0; i < kIdleChannels; ++i)
        opened += openChannel(idle[static_cast<std::size_t>(i)], base.port(), held.cookie, sourceAddress(i)) ? 1 : 0;
    const double openSeconds = msSince(openStart) / 1000.0;
    const long rssHeld = residentKiB(pid);
    const std::vector<double> loaded = senderLatencies(senders);
    const long rssAfter = residentKiB(pid);

    std::printf("\n%-44s %8s %10s %10s %10s %9s %9s\n", "idle channels held on one process", "held", "open s",
                "RSS MiB", "RSS0 MiB", "p50 ms", "p99 ms");
    std::printf("%-44s %8d %10s %10.1f %10s %9.2f %9.2f\n", "  32 senders, no channels", 0, "-", rssBefore / kKiB, "-",
                percentile(quiet, 0.5), percentile(quiet, 0.99));
    std::printf("%-44s %8d %10.1f %10.1f %10.1f %9.2f %9.2f\n", "  32 senders, 10,000 idle channels held", opened,
                openSeconds, std::max(rssHeld, rssAfter) / kKiB, rssBefore / kKiB, percentile(loaded, 0.5),
                percentile(loaded, 0.99));
    std::printf("%-44s %8s %10s %10s %10s %9s %9.2fx\n", "  p99 with them / without", "", "", "", "", "",
                percentile(quiet, 0.99) > 0 ? percentile(loaded, 0.99) / percentile(quiet, 0.99) : 0.0);
    // Must come before the waiting channels open: those start again at sourceAddress(0), and the
    // first 1,000 addresses would otherwise carry both sets towards the per-address cap.
    idle.clear();

    // 1,000 channels of one conversation's two accounts; one send wakes them all.
    std::vector<RawConnection> waiting(kWaitingChannels);
    // Even indexes sign in as frank and odd ones as erin, 500 channels each, so the send has to
    // reach the sender's own channels as well as the recipient's.
    for (int i = 0; i < kWaitingChannels; ++i)
        if (!openChannel(waiting[static_cast<std::size_t>(i)], base.port(), (i % 2 ? erin : frank).cookie,
                         sourceAddress(i)))
            return false;
    std::vector<double> allWoken;
    std::vector<double> firstWoken;
    for (int round = 0; round < kWakeRounds; ++round) {
        // Empties the sockets of keep-alives and earlier hints before the sizes are noted, so the
        // search in this round begins where new bytes begin instead of going through the whole
        // buffer.
        for (RawConnection& c : waiting)
            c.pump();
        std::vector<std::size_t> seenFrom(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i)
            seenFrom[i] = waiting[i].pending().size();
        const auto start = Clock::now();
        const std::string id = send(erin, "wakefrank", "wake " + std::to_string(round));
        std::vector<bool> woken(waiting.size(), false);
        std::size_t count = 0;
        double first = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        std::vector<pollfd> fds(waiting.size());
        while (count < waiting.size() && Clock::now() < deadline) {
            // A channel that has its hint asks for no events, so further input on it cannot make
            // poll return at once. Poll reports errors and hang-ups even then, which is why woken
            // is checked again below.
            for (std::size_t i = 0; i < waiting.size(); ++i)
                fds[i] = pollfd{waiting[i].fd(), static_cast<short>(woken[i] ? 0 : POLLIN), 0};
            poll(fds.data(), fds.size(), 5);
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if (woken[i] || fds[i].revents == 0)
                    continue;
                waiting[i].pump();
                // Looks for the id without the peer that hintFor includes, so one needle serves
                // the channels of both accounts.
                if (waiting[i].pending().find("\"upTo\":\"" + id + "\"", seenFrom[i]) != std::string::npos) {
                    woken[i] = true;
                    if (++count == 1)
                        first = msSince(start);
                }
            }
        }
        // One channel without its hint fails the whole run, since the time until all are woken
        // would have no meaning.
        if (count < waiting.size())
            return false;
        allWoken.push_back(msSince(start));
        firstWoken.push_back(first);
    }
    std::printf("\n%-44s %8s %12s %12s %12s\n", "one send, 1,000 waiting channels (2 accounts)", "rounds", "first ms",
                "all p50 ms", "all max ms");
    std::printf("%-44s %8d %12.2f %12.2f %12.2f\n", "  send -> every channel has the hint", kWakeRounds,
                percentile(firstWoken, 0.5), percentile(allWoken, 0.5), percentile(allWoken, 1.0));
    return true;
}

// A send through one process until a channel held by another has the hint,
// beside the same within one process.
bool crossProcessWake(const QByteArray& database)
{
    // Set before createTestDatabase, which makes the fresh database on this server.
    qputenv("KESTRUNE_TEST_POSTGRES_URL", database);
    QString error;
    const QString url = ServiceProcess::createTestDatabase(&error);
    if (url.isEmpty()) {
        std::fprintf(stderr, "bench_service: %s\n", qPrintable(error));
        return false;
    }
    ServiceProcess first;
    ServiceProcess second;
    // Both processes get the same database, which is all they share. That is how alice, registered
    // through the first, can write to bob, registered through the second.
    if (!startService(first, url) || !startService(second, url))
        return false;
    Account alice = signUpAndIn(first.baseUrl(), "crossalice");
    Account bob = signUpAndIn(second.baseUrl(), "crossbob");
    RawConnection there;
    RawConnection here;
    // Uses the cookie that the second process handed out on the first one, so the run also depends
    // on a session being valid in both.
    if (!openChannel(there, second.baseUrl().port(), bob.cookie, "127.0.0.1")
        || !openChannel(here, first.baseUrl().port(), bob.cookie, "127.0.0.1"))
        return false;
    std::vector<double> sameProcess;
    std::vector<double> otherProcess;
    for (int i = 0; i < kCrossSends; ++i) {
        const auto start = Clock::now();
        const std::string id = send(alice, "crossbob", "across " + std::to_string(i));
        if (id.empty())
            return false;
        // The hint may come before the send's answer: both are timed from the send's start.
        if (!waitForText(here, hintFor("crossalice", id)))
            return false;
        sameProcess.push_back(msSince(start));
        // Waited for after the first channel and timed from the same start, so this figure is
        // never below the one just stored: if the hints are seen at 2 ms and 3 ms, the entries are
        // 2 and 3.
        if (!waitForText(there, hintFor("crossalice", id)))
            return false;
        otherProcess.push_back(msSince(start));
    }
    std::printf("\n%-44s %6s %9s %9s %9s\n", "PostgreSQL: send -> hint (send's start)", "sends", "p50 ms", "p99 ms",
                "max ms");
    printLatency("  channel on the process that stored it", sameProcess);
    printLatency("  channel on the other process (NOTIFY)", otherProcess);
    first.stop();
    second.stop();
    return true;
}

} // namespace

bool runEventFigures(const QByteArray& database)
{
    std::printf("\nevent channel beside polling\n");
    ServiceProcess service;
    if (!startService(service))
        return false;
    const QUrl base = service.baseUrl();
    bool ok = true;
    // Runs beside sendToRow on the same service. The two use different accounts, so the measured
    // sends put no hints on the idle client's channel.
    std::thread idle([&] { ok = idleCost(base) && ok; });
    ok = sendToRow(base) && ok;
    // Both have to be finished before the crowd starts, whose latencies and memory figures would
    // otherwise include their requests.
    idle.join();
    ok = ok && crowdAndWake(base, service.processId());
    service.stop();
    // Without a database the run across processes is left out and does not count as a failure. The
    // first service is stopped by now, as crossProcessWake starts two of its own.
    if (ok && !database.isEmpty())
        ok = crossProcessWake(database);
    return ok;
}
