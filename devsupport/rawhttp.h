#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One HTTP answer as it came off the wire.
struct RawAnswer
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// A plain TCP connection to the service on loopback, for what ordinary HTTP
// clients never send: oversized or broken requests, pipelining, slow drips and
// thousands of kept-alive connections. The socket is non-blocking; every wait
// is bounded by a timeout in milliseconds.
class RawConnection
{
public:
    RawConnection() = default;
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Connects from sourceAddress (any 127.x.y.z works on loopback) to 127.0.0.1:port.
    bool open(int port, const char* sourceAddress = "127.0.0.1", int timeoutMs = 5000);
    bool isOpen() const { return descriptor_ >= 0; }
    int fd() const { return descriptor_; }
    void close();

    // Writes all bytes, reading whatever arrives meanwhile; false when the
    // connection failed first.
    bool send(std::string_view bytes, int timeoutMs = 5000);
    // Reads what has arrived without waiting; false once the peer closed or failed.
    bool pump();
    // The next complete answer, waiting up to timeoutMs; without a body when
    // it answers a HEAD (its Content-Length is the GET's).
    std::optional<RawAnswer> readAnswer(int timeoutMs = 5000, bool toHead = false);
    // Sends bytes (stopping quietly when the service closes the connection)
    // and returns the first answer.
    std::optional<RawAnswer> exchange(std::string_view bytes, int timeoutMs = 5000);
    // True when the service closed the connection within timeoutMs.
    bool waitClosed(int timeoutMs);
    bool peerClosed() const { return closedByPeer_; }
    // Bytes received and not yet taken as answers.
    const std::string& pending() const { return received_; }

    // A complete answer at the start of what arrived, taken off it.
    std::optional<RawAnswer> takeAnswer(bool toHead = false);

private:
    int descriptor_ = -1;
    bool closedByPeer_ = false;
    std::string received_;
};

// A GET with an optional Cookie header, as one request on a kept-alive connection.
std::string rawGet(const std::string& path, const std::string& cookie = std::string());
// A POST with a body and Content-Length.
std::string rawPost(const std::string& path, const std::string& body, const std::string& cookie = std::string(),
                    const std::string& contentType = "application/json");

// A crowd of kept-alive clients, each sending request once per interval,
// spread evenly over the interval, for rounds rounds.
struct CrowdFigures
{
    int answered = 0; // with status 200
    int failed = 0;   // another status, a closed connection or no answer in time
    int unconnected = 0;
    std::vector<double> latenciesMs;
    long peakRssKiB = 0; // of watchPid, while the crowd was connected
};
// sourceBase: the crowd connects from 127.0.0.<sourceBase> upwards, perSource
// connections from each address.
CrowdFigures pollingCrowd(int port, int clients, const std::string& request, std::chrono::milliseconds interval,
                          int rounds, int sourceBase, int perSource, long long watchPid = 0);
// The p-th quantile (0..1) of values, 0 when there are none.
double percentile(std::vector<double> values, double p);

// The resident memory of a process in KiB, 0 when unknown.
long residentKiB(long long pid);
// Raises this process's open-descriptor limit to the hard limit; returns the new limit.
long raiseOpenFileLimit();
