/*
 * Talks HTTP/1.1 to a service on the loopback address over non-blocking sockets, and measures how
 * that service bears many polling clients. Bytes arrive through pump, which appends them to
 * received_, and takeAnswer cuts complete answers off the front of that buffer. The blocking calls
 * wrap these two in poll loops with a deadline, while pollingCrowd drives many connections from
 * one thread with the same pair. A connection must be opened before it can send or receive, and
 * the request text comes ready made from rawGet or rawPost.
 */
#include "devsupport/rawhttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadChunk = 64 * 1024;

// Stops at 0 because poll takes a negative timeout as "wait for ever". Less than a whole
// millisecond left also counts as 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string lowered(std::string text)
{
    // The detour through unsigned char is needed because tolower is undefined for negative char
    // values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

RawConnection::~RawConnection() { close(); }

RawConnection::RawConnection(RawConnection&& other) noexcept
    : descriptor_(other.descriptor_), closedByPeer_(other.closedByPeer_), received_(std::move(other.received_))
{
    // Leaves the source without a descriptor; otherwise its destructor would close the socket now
    // owned here.
    other.descriptor_ = -1;
}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept
{
    if (this != &other) {
        // The socket held so far must be closed before its descriptor is overwritten, or it would
        // leak.
        close();
        descriptor_ = other.descriptor_;
        closedByPeer_ = other.closedByPeer_;
        received_ = std::move(other.received_);
        other.descriptor_ = -1;
    }
    return *this;
}

void RawConnection::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

bool RawConnection::open(int port, const char* sourceAddress, int timeoutMs)
{
    close();
    closedByPeer_ = false;
    received_.clear();
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0)
        return false;
    const int one = 1;
    // Sends small requests at once instead of letting the kernel hold them back to merge them,
    // which would distort the latencies.
    setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress, &source.sin_addr);
    // The source port is left at 0, so the kernel picks a free one.
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        close();
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0
        && errno != EINPROGRESS) {
        close();
        return false;
    }
    // A non-blocking connect is over, well or badly, once the socket turns writable; SO_ERROR then
    // tells which of the two it was.
    pollfd p{descriptor_, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&p, 1, timeoutMs) != 1 || getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0
        || error != 0) {
        close();
        return false;
    }
    return true;
}

// Reads until the socket has nothing more and returns true if more may still come. False means not
// open or ended, but bytes received before the end stay in received_, so an answer may still be
// waiting there.
bool RawConnection::pump()
{
    if (descriptor_ < 0 || closedByPeer_)
        return false;
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // An orderly end (0 bytes) and a hard error such as a reset are treated alike.
        closedByPeer_ = true;
        return false;
    }
}

bool RawConnection::send(std::string_view bytes, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the process.
        const ssize_t n = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // Keeps reading while the send buffer is full: a service blocked on writing its own answer
        // might otherwise never get round to reading this request.
        pump();
        pollfd p{descriptor_, POLLOUT | POLLIN, 0};
        if (remainingMs(deadline) == 0 || ::poll(&p, 1, remainingMs(deadline)) < 0)
            return false;
        if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLOUT) == 0)
            return false;
    }
    return true;
}

// Removes one complete answer from the front of received_, or leaves the buffer untouched and
// returns nothing while part of it is missing. Header names are stored in lower case, and a
// repeated header keeps its last value.
std::optional<RawAnswer> RawConnection::takeAnswer(bool toHead)
{
    const std::size_t headerEnd = received_.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return std::nullopt;
    RawAnswer answer;
    const std::size_t lineEnd = received_.find("\r\n");
    const std::string statusLine = received_.substr(0, lineEnd);
    const std::size_t space = statusLine.find(' ');
    if (space == std::string::npos)
        return std::nullopt;
    // atoi stops at the first non-digit, so "HTTP/1.1 404 Not Found" gives 404.
    answer.status = std::atoi(statusLine.c_str() + space + 1);
    std::size_t pos = lineEnd + 2;
    while (pos < headerEnd) {
        std::size_t end = received_.find("\r\n", pos);
        const std::string line = received_.substr(pos, end - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            answer.headers[lowered(line.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    const auto length = answer.headers.find("content-length");
    // An answer to HEAD may announce a length but carries no body, so toHead overrides the header.
    // Without Content-Length the body counts as empty.
    const std::size_t bodyLength = length == answer.headers.end() || toHead ? 0 : std::stoul(length->second);
    if (received_.size() < headerEnd + 4 + bodyLength)
        return std::nullopt;
    answer.body = received_.substr(headerEnd + 4, bodyLength);
    // Only this answer is removed; bytes of a following one stay for the next call.
    received_.erase(0, headerEnd + 4 + bodyLength);
    return answer;
}

// Looks in the buffer before touching the socket, since an earlier read may already have brought
// in the whole answer.
std::optional<RawAnswer> RawConnection::readAnswer(int timeoutMs, bool toHead)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto answer = takeAnswer(toHead))
            return answer;
        // The last read may have delivered the answer together with the close, so the buffer is
        // tried once more.
        if (!pump())
            return takeAnswer(toHead);
        if (auto answer = takeAnswer(toHead))
            return answer;
        pollfd p{descriptor_, POLLIN, 0};
        if (remainingMs(deadline) == 0 || ::poll(&p, 1, remainingMs(deadline)) <= 0)
            return std::nullopt;
    }
}

// The timeout applies to sending and to reading separately, so the call can take about twice as
// long.
std::optional<RawAnswer> RawConnection::exchange(std::string_view bytes, int timeoutMs)
{
    send(bytes, timeoutMs); // the service may close before it has read everything
    return readAnswer(timeoutMs);
}

// Discards nothing: data arriving before the close collects in received_. A connection that is not
// open counts as closed.
bool RawConnection::waitClosed(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pump()) {
        pollfd p{descriptor_, POLLIN, 0};
        if (remainingMs(deadline) == 0 || ::poll(&p, 1, remainingMs(deadline)) <= 0)
            return false;
    }
    return true;
}

// Ends with the blank line that completes the request and does not ask the server to close, so the
// connection can be used again.
std::string rawGet(const std::string& path, const std::string& cookie)
{
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    return request + "\r\n";
}

// Content-Length is the body's size in bytes, and the body is sent as given, without any encoding.
std::string rawPost(const std::string& path, const std::string& body, const std::string& cookie,
                    const std::string& contentType)
{
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType
                          + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    return request + "\r\n" + body;
}

// Reads the resident size that Linux reports under /proc. Returns 0 if the process is gone or has
// no such line.
long residentKiB(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Raises the soft limit to the hard one, which needs no privilege, then reads it back so that the
// result is the limit really in force.
long raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur);
}

// Opens all connections first, then lets each client send the request, wait for its answer and
// poll again one interval after sending, for the given number of rounds. A client has at most one
// request outstanding. perSource must not be 0, and a watchPid of 0 turns memory sampling off.
CrowdFigures pollingCrowd(int port, int clients, const std::string& request, std::chrono::milliseconds interval,
                          int rounds, int sourceBase, int perSource, long long watchPid)
{
    CrowdFigures figures;
    std::vector<RawConnection> connections(static_cast<std::size_t>(clients));
    constexpr int kConnectTimeoutMs = 2000;
    constexpr int kGiveUpAfterFailures = 10; // a service that stopped accepting
    int failuresInARow = 0;
    for (int i = 0; i < clients; ++i) {
        const std::string source = "127.0.0." + std::to_string(sourceBase + i / perSource);
        if (failuresInARow < kGiveUpAfterFailures
            && connections[static_cast<std::size_t>(i)].open(port, source.c_str(), kConnectTimeoutMs)) {
            failuresInARow = 0;
        } else {
            ++failuresInARow;
            ++figures.unconnected;
        }
    }
    constexpr auto kRssSampleEvery = std::chrono::milliseconds(250);
    auto nextSample = Clock::now();
    const std::size_t count = connections.size();
    const auto start = Clock::now();
    std::vector<Clock::time_point> due(count);
    std::vector<Clock::time_point> sentAt(count);
    std::vector<int> done(count, 0);
    std::vector<bool> waiting(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads the first polls over one interval so they do not arrive as a burst: 4 clients at
        // 1000 ms start at 0, 250, 500 and 750 ms.
        due[i] = start + interval * static_cast<long>(i) / static_cast<long>(count);
        // A client that never connected counts as finished, so the loop below passes it over.
        if (!connections[i].isOpen())
            done[i] = rounds;
    }
    const int expected = (clients - figures.unconnected) * rounds;
    // Slack for a slow machine; a poll still unanswered then counts as failed.
    const auto deadline = start + interval * (rounds + 3);
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    while (figures.answered + figures.failed < expected && Clock::now() < deadline) {
        const auto now = Clock::now();
        if (watchPid != 0 && now >= nextSample) {
            figures.peakRssKiB = std::max(figures.peakRssKiB, residentKiB(watchPid));
            nextSample = now + kRssSampleEvery;
        }
        fds.clear();
        owners.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (!waiting[i] && done[i] < rounds && now >= due[i]) {
                if (connections[i].send(request)) {
                    waiting[i] = true;
                    sentAt[i] = Clock::now();
                } else {
                    ++figures.failed;
                    done[i] = rounds;
                }
            }
            if (waiting[i]) {
                // fds holds only the waiting connections, so its positions differ from the client
                // numbers; owners maps them back.
                fds.push_back(pollfd{connections[i].fd(), POLLIN, 0});
                owners.push_back(i);
            }
        }
        // Bounds how late a due poll is noticed, and with nobody waiting it is simply a short
        // sleep.
        constexpr int kTickMs = 2;
        ::poll(fds.data(), fds.size(), kTickMs);
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0)
                continue;
            const std::size_t i = owners[k];
            connections[i].pump();
            if (const auto answer = connections[i].takeAnswer()) {
                waiting[i] = false;
                ++done[i];
                // Counted from the sending, not from the answer, so a slow answer does not stretch
                // the client's rhythm.
                due[i] = sentAt[i] + interval;
                figures.latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sentAt[i]).count());
                (answer->status == 200 ? figures.answered : figures.failed) += 1;
            } else if (connections[i].peerClosed()) {
                waiting[i] = false;
                // A closed connection is not reopened, so its remaining rounds are lost: with 4 of
                // 10 done, 6 count as failed.
                figures.failed += rounds - done[i];
                done[i] = rounds;
            }
        }
    }
    // Takes everything not answered with status 200 as failed, polls cut off by the deadline
    // included. Clients that never connected are only in unconnected.
    figures.failed = expected - figures.answered;
    return figures;
}

// Picks the nearest actual value without interpolating, with p from 0 to 1: for 21 values and p =
// 0.95 the index is 0.95 * 20 = 19, the second largest. The vector is taken by value, so sorting
// leaves the caller's order alone.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}
