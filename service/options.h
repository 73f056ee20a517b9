#pragma once

#include "service/forwarded.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::service {

// How long sessions last; the defaults are what the service runs with, a
// test-only option shortens browser sessions.
struct Limits
{
    static constexpr std::int64_t kRememberedSessionSeconds = 30LL * 24 * 60 * 60;
    static constexpr std::int64_t kBrowserSessionSeconds = 12LL * 60 * 60;
    std::int64_t rememberedSessionSeconds = kRememberedSessionSeconds;
    std::int64_t browserSessionSeconds = kBrowserSessionSeconds;
    // Sends per user: a burst, then a steady rate (the rate limiter's defaults).
    static constexpr std::int64_t kSendBurst = 120;
    std::int64_t sendBurst = kSendBurst;
    // A kept-alive connection with nothing to send is closed after this long.
    static constexpr std::int64_t kIdleSeconds = 60;
    std::int64_t idleSeconds = kIdleSeconds;
    // Connections open at once, at most (0: as many as the descriptor limit allows).
    std::int64_t maxConnections = 0;
};

struct Options
{
    std::string host;
    int port = -1;
    std::string dataDir;
    // postgresql://… when the data is in PostgreSQL; empty for SQLite under dataDir.
    std::string databaseUrl;
    std::string tlsCert;
    std::string tlsKey;
    bool insecureHttp = false;
    // Every commit is on disk before it is acknowledged (synchronous=FULL).
    bool durableCommits = true;
    // Reverse proxies whose X-Forwarded-For / Forwarded headers name the client.
    std::vector<Network> trustedProxies;
    // The one header they write (--proxy-header, required with them).
    std::optional<ProxyHeader> proxyHeader;
    // The log line of a request names its full path, not its route template.
    bool logFullPaths = false;
    // The separate listener of /metrics; port -1 when it is off.
    std::string metricsHost;
    int metricsPort = -1;
    // PostgreSQL connections of this process: enough for the requests that
    // use the database at once (the workers beyond these wait on hashing).
    static constexpr std::int64_t kDatabasePool = 16;
    std::int64_t databasePool = kDatabasePool;
    // How often expired sessions and stale failed sign-ins are pruned.
    static constexpr std::int64_t kHousekeepingSeconds = 60;
    std::int64_t housekeepingSeconds = kHousekeepingSeconds;
    Limits limits;

    bool metricsEnabled() const { return metricsPort >= 0; }
    bool useTls() const { return !tlsCert.empty(); }
};

struct ParsedOptions
{
    std::optional<Options> options;
    std::string error; // set when options is empty and help was not asked
    bool helpRequested = false;
    bool versionRequested = false;
};

// Parses the command line (without the program name); KESTRUNE_SERVICE_DATABASE
// stands in for a missing --database.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// Splits "HOST:PORT" or "[V6]:PORT"; false on a malformed value.
bool splitHostPort(const std::string& value, std::string& host, int& port);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string& host);

// "127.0.0.1:8080" or "[::1]:8080", as used in the listening line.
std::string formatHostPort(const std::string& host, int port);

// postgresql:// or postgres://, the forms libpq reads as a URL.
bool isPostgresUrl(const std::string& url);

std::string usageText();

// "kestrune-service 1.0.0", one line.
std::string versionText();

} // namespace kestrune::service
