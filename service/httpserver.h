#pragma once

#include "service/forwarded.h"
#include "service/httpexchange.h"
#include "service/httpmessage.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// The network side of the service: an event-driven HTTP/1.1 server (plain or
// TLS) on a fixed, small number of threads, however many connections are open.
// Parsing, limits and ordering are the Exchange's; the router's calls run on a
// separate pool so that slow work never holds up reading and writing.
namespace kestrune::service::http {

inline constexpr std::size_t kIoThreads = 2;
// A send waiting for its commit to reach the disk, and a sign-in waiting for
// a hashing slot, each hold a worker meanwhile: many more workers than there
// are hashing slots or cores keep the other requests moving.
inline constexpr std::size_t kWorkerThreads = 64;
inline constexpr std::size_t kMaxConnections = 50000;
inline constexpr std::size_t kMaxConnectionsPerAddress = 256;
// Descriptors kept free for the database, pictures and the log.
inline constexpr std::size_t kReservedDescriptors = 64;
inline constexpr int kListenBacklog = 4096;
inline constexpr std::chrono::seconds kIdleTimeout{60};   // a kept-alive connection with nothing to send
inline constexpr std::chrono::seconds kHeaderTimeout{10}; // from a request's first byte to its header's end
inline constexpr std::chrono::seconds kBodyTimeout{60};   // from the header's end to the body's end
inline constexpr std::chrono::seconds kWriteTimeout{30};
// While stopping, what a closed connection's peer still sends is dropped this long at most.
inline constexpr std::chrono::milliseconds kStopLingerTime{200};

// The router: decides on a request once its header is in, then answers it.
// Both are called on the worker threads, at most once per request each.
class RequestHandler
{
public:
    virtual ~RequestHandler() = default;
    virtual Admission admit(Request& request) = 0;
    virtual Response handle(Request& request) = 0;
};

struct ServerConfig
{
    std::string host;
    int port = 0;
    std::string tlsCert; // TLS when set
    std::string tlsKey;
    // Peers whose forwarding headers name the client (for the caps, throttles and log).
    TrustedProxies trustedProxies;
    std::chrono::seconds idleTimeout = kIdleTimeout;
    std::size_t maxConnections = kMaxConnections;
    std::size_t ioThreads = kIoThreads;
    std::size_t workerThreads = kWorkerThreads;
    // A log line per answer, and the request figures; off for the metrics listener.
    bool logRequests = true;
    bool metered = true;
    // The log names each request by its route template (/api/chat/history/{param}),
    // never by the names in its path, unless the operator asks for full paths.
    bool logFullPaths = false;
};

class HttpServer
{
public:
    HttpServer(RequestHandler& handler, ServerConfig config);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the port (the real one for port 0) or -1.
    int bind(std::string* error);
    // Serves until stop(); false when serving failed.
    bool run();
    // Stops accepting and answers nothing new: each request already read is
    // answered with "Connection: close", idle connections are closed, and
    // run() returns once no request is being handled.
    void stop();
    // Waits until no request is being handled; false when the limit passed first.
    bool waitUntilIdle(std::chrono::milliseconds limit) const;
    // How many connections may be open at once (bounded by the descriptor limit).
    std::size_t connectionLimit() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open descriptors to the hard one; returns the new soft limit.
std::size_t raiseDescriptorLimit();

} // namespace kestrune::service::http
