/*
 * Carries account events between processes through PostgreSQL notifications. publish() encodes a
 * batch into payloads and sends them over a pooled connection, while a listener thread waits on
 * its own connection, decodes what arrives and hands it to the callback given to start(). Each
 * payload begins with the sender's random origin, by which a relay recognises and drops its own.
 * An eventfd wakes the thread so that stop() can join it.
 */
#include "service/pgevents.h"

#include "service/pgpool.h"
#include "service/tokens.h"

#include <libpq-fe.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>

namespace kestrune::service {

namespace {

constexpr std::chrono::milliseconds kReconnectPause{1000};
// Also bounds how long an attempt to reach one host can hold up stop(), which waits for the
// listener thread.
constexpr const char* kConnectTimeoutSeconds = "5";

struct ConnectionCloser
{
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultClearer
{
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Tab and newline separate the fields and lines of a payload, so text containing either cannot be
// carried.
bool fitsLine(const std::string& text) { return text.find_first_of("\t\n") == std::string::npos; }

Connection connectAndListen(const std::string& url)
{
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {url.c_str(), kConnectTimeoutSeconds, "kestrune-service events", nullptr};
    // The final 1 lets libpq expand the URL given as dbname; the entries after it override the
    // same settings in the URL. A failed attempt still returns an object that must be finished,
    // which Connection does.
    Connection conn(PQconnectdbParams(keywords, values, 1));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        return nullptr;
    const Result listened(PQexec(conn.get(), (std::string("LISTEN ") + PgEventRelay::kChannelName).c_str()));
    if (PQresultStatus(listened.get()) != PGRES_COMMAND_OK)
        return nullptr;
    return conn;
}

} // namespace

PgEventRelay::PgEventRelay(std::string databaseUrl, PgPool& pool)
    : url_(std::move(databaseUrl)), pool_(pool), origin_(randomHexId()), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

PgEventRelay::~PgEventRelay()
{
    // The thread has to be joined before the descriptor is closed, or it could poll a number that
    // is closed or reused.
    stop();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

std::vector<std::string> PgEventRelay::encode(const std::string& origin, const std::vector<AccountEvent>& events)
{
    std::vector<std::string> payloads;
    std::string current = origin;
    for (const AccountEvent& event : events) {
        const std::string account = event.account.toStdString();
        if (!fitsLine(account) || !fitsLine(event.subject) || !fitsLine(event.json))
            continue;
        const std::string line = "\n" + account + "\t" + event.subject + "\t" + event.json;
        // With an origin of 32 bytes and lines of 3000, two lines make 6032 bytes; a third would
        // make 9032, above 7000, so the payload is finished and a new one starts with the origin.
        if (current.size() + line.size() > kPayloadLimit && current.size() > origin.size()) {
            payloads.push_back(current);
            current = origin;
        }
        // A line too long even for a payload of its own is left out.
        if (origin.size() + line.size() <= kPayloadLimit)
            current += line;
    }
    if (current.size() > origin.size())
        payloads.push_back(current);
    return payloads;
}

std::vector<AccountEvent> PgEventRelay::decode(const std::string& origin, const std::string& payload)
{
    std::vector<AccountEvent> events;
    std::istringstream lines(payload);
    std::string line;
    if (!std::getline(lines, line) || line == origin)
        return events;
    while (std::getline(lines, line)) {
        const auto first = line.find('\t');
        // Only the first two tabs split a line; one without both is skipped.
        const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos)
            continue;
        events.push_back({QString::fromStdString(line.substr(0, first)), line.substr(first + 1, second - first - 1),
                          line.substr(second + 1)});
    }
    return events;
}

bool PgEventRelay::start(std::function<void(const std::vector<AccountEvent>&)> deliver)
{
    // Without the eventfd the listener could not be woken from its unlimited poll, so it is not
    // started.
    if (wakeFd_ < 0 || listener_.joinable())
        return false;
    // Set before the thread exists, which is why the listener can read it without a lock.
    deliver_ = std::move(deliver);
    stopping_.store(false);
    listener_ = std::thread([this] { listen(); });
    return true;
}

void PgEventRelay::publish(const std::vector<AccountEvent>& events)
{
    const std::vector<std::string> payloads = encode(origin_, events);
    if (payloads.empty())
        return;
    const PgPool::Lease lease = pool_.acquire();
    if (!lease)
        return; // the others catch up at their clients' next safety refresh
    for (const std::string& payload : payloads) {
        const char* params[] = {kChannelName, payload.c_str()};
        const Result sent(
            PQexecParams(lease.get()->conn, "SELECT pg_notify($1, $2)", 2, nullptr, params, nullptr, nullptr, 0));
        if (PQresultStatus(sent.get()) != PGRES_TUPLES_OK)
            return;
    }
}

void PgEventRelay::listen()
{
    Connection conn;
    bool lost = false;
    while (!stopping_.load()) {
        if (!conn) {
            conn = connectAndListen(url_);
            if (!conn) {
                lost = true;
                // The pause polls the eventfd instead of sleeping, so stop() cuts it short.
                pollfd wake{wakeFd_, POLLIN, 0};
                poll(&wake, 1, static_cast<int>(kReconnectPause.count()));
                continue;
            }
            // Hints may have gone by while no one listened: every feed catches up.
            if (lost)
                deliver_({AccountEvent{QString(), std::string(), events::resync()}});
            lost = false;
        }
        pollfd fds[2] = {{PQsocket(conn.get()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            break;
        if (PQconsumeInput(conn.get()) == 0 || PQstatus(conn.get()) != CONNECTION_OK) {
            conn.reset();
            lost = true;
            continue;
        }
        // One wake-up may bring several notifications, so the queue is emptied before polling
        // again.
        while (PGnotify* notify = PQnotifies(conn.get())) {
            const std::vector<AccountEvent> events = decode(origin_, notify->extra ? notify->extra : "");
            PQfreemem(notify);
            if (!events.empty())
                deliver_(events);
        }
    }
}

void PgEventRelay::stop()
{
    stopping_.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // Nothing reads the eventfd back, so it stays readable and a listener that is not polling
        // yet still sees the signal on its next poll.
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }
    if (listener_.joinable())
        listener_.join();
}

} // namespace kestrune::service
