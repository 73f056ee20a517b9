/*
 * Turns the command line into a checked set of options, or into an error message. parseOptions()
 * takes the arguments one by one and then, when their order no longer matters, tests the rules
 * that join several of them. The address helpers feed those rules: splitHostPort() takes a listen
 * address apart, and isLoopbackHost() decides whether plain HTTP needs an explicit flag. Parsed
 * options reach the caller only if every check has passed.
 */
#include "service/options.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kestrune::service {

namespace {

constexpr int kMaxPort = 65535;
// More connections than request workers would never be used.
constexpr std::int64_t kMaxDatabasePool = 64;

// Accepts the text only if the whole of it is one decimal number: 12x, +5, an empty text and a
// value beyond 64 bits are refused. A minus sign passes, so callers check the range. After a
// refusal out may hold a partial result, such as 12 for 12x.
bool parseInt64(const std::string& text, std::int64_t& out)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// "PORT" (on loopback) or "HOST:PORT".
bool parseMetricsListen(const std::string& text, std::string& host, int& port)
{
    std::int64_t number = -1;
    if (parseInt64(text, number)) {
        if (number < 0 || number > kMaxPort)
            return false;
        host = "127.0.0.1";
        port = static_cast<int>(number);
        return true;
    }
    return splitHostPort(text, host, port);
}

} // namespace

// host can be changed even when the result is false, so callers may use it only after true; port
// is written last, once every check has passed.
bool splitHostPort(const std::string& value, std::string& host, int& port)
{
    std::string portText;
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        // In [::1]:8443 the bracket closes at index 4, so the host is ::1 and the port text starts
        // at 6. The size test comes before the index, so [::1] alone is refused without reading
        // past the end.
        if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
            return false;
        host = value.substr(1, close - 1);
        portText = value.substr(close + 2);
    } else {
        // Splitting at the last colon turns ::1:8443 into the host ::1, whose remaining colons
        // give it away below.
        const auto colon = value.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = value.substr(0, colon);
        portText = value.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return false; // a bare IPv6 address needs brackets
    }
    std::int64_t number = -1;
    // An empty port text, as in "host:", fails in parseInt64(). Port 0 is let through.
    if (host.empty() || !parseInt64(portText, number) || number < 0 || number > kMaxPort)
        return false;
    port = static_cast<int>(number);
    return true;
}

// No name is looked up: apart from the exact word localhost only literal addresses can match, so
// any other name counts as non-loopback, even one that resolves to this machine.
bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // IPv6 has a single loopback address, so all 16 bytes must match ::1.
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

// The reverse of splitHostPort(): a host with a colon in it is taken for IPv6 and gets brackets,
// so ::1 and 8443 give [::1]:8443.
std::string formatHostPort(const std::string& host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isPostgresUrl(const std::string& url)
{
    // rfind() from position 0 can match only at the start, which makes this a prefix test. The
    // scheme must be in lower case.
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::string usageText()
{
    // Defaults quoted in this text, such as 16 and 60, are plain words that nothing ties to the
    // real values, so change both together. The --test- options that parseOptions() accepts are
    // not listed.
    return "usage: kestrune-service --listen HOST:PORT (--data DIR | --database URL)\n"
           "                        [--tls-cert FILE --tls-key FILE] [--insecure-http]\n"
           "                        [--trusted-proxy ADDR[/PREFIX]... --proxy-header HEADER]\n"
           "                        [--metrics-listen [HOST:]PORT]\n"
           "                        [--database-pool N] [--housekeeping-seconds N] [--log-full-paths]\n"
           "       kestrune-service backup --data DIR --to BACKUP\n"
           "       kestrune-service restore --from BACKUP --data DIR\n"
           "       kestrune-service --version | --help\n"
           "  --listen HOST:PORT   address to serve on; port 0 picks a free port\n"
           "  --data DIR           directory for the SQLite database and uploaded pictures\n"
           "  --database URL       postgresql://... : keep everything in PostgreSQL, shared by\n"
           "                       every service process on it (or KESTRUNE_SERVICE_DATABASE)\n"
           "  --tls-cert FILE      PEM certificate (chain); serve HTTPS\n"
           "  --tls-key FILE       PEM private key of that certificate\n"
           "  --insecure-http      allow plain HTTP on a non-loopback address (also metrics)\n"
           "  --trusted-proxy ADDR[/PREFIX]\n"
           "                       a reverse proxy (or range of them) whose X-Forwarded-For or\n"
           "                       Forwarded header names the client; repeatable\n"
           "  --proxy-header X-Forwarded-For|Forwarded\n"
           "                       the one header those proxies write; required with\n"
           "                       --trusted-proxy, the other header is never read\n"
           "  --metrics-listen [HOST:]PORT\n"
           "                       serve GET /metrics (Prometheus text format) on a separate\n"
           "                       plain-HTTP listener; HOST defaults to 127.0.0.1, another\n"
           "                       than loopback needs --insecure-http\n"
           "  --log-full-paths     log each request's path, names in it included, instead of\n"
           "                       its route template (/api/chat/history/{param})\n"
           "  --database-pool N    PostgreSQL connections this process keeps open (default 16)\n"
           "  --housekeeping-seconds N\n"
           "                       how often expired sessions and stale failed sign-ins are\n"
           "                       removed (default 60)\n"
           "  backup               copy a running SQLite service's data (database and\n"
           "                       pictures) into the new folder BACKUP, consistently\n"
           "  restore              put a backup into an empty or new data directory\n"
           "  --version            print the version and exit\n"
           "  --help, -h           print this help and exit\n";
}

std::string versionText() { return std::string("kestrune-service ") + KESTRUNE_VERSION + "\n"; }

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions result;
    Options options;
    std::string listen;
    // Returns a copy of result with the message set. Its options are still untouched then, since
    // they are moved in only at the very end.
    auto fail = [&result](std::string message) {
        result.error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves i onto the value, so that the loop's own ++i goes on to the next option: with
        // --listen at 0, the value is read at 1 and the loop resumes at 2. Without a following
        // argument it returns false and leaves out alone.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // Serves counts as well as seconds. It takes any whole number from 0 up, so an option that
        // needs at least 1 tests that itself.
        auto seconds = [&](std::int64_t& out) {
            std::string text;
            return value(text) && parseInt64(text, out) && out >= 0;
        };
        // Help and version end the parsing at once: required options may be missing and later
        // arguments are not looked at, but an error in an earlier argument has already been
        // returned.
        if (arg == "--help" || arg == "-h") {
            result.helpRequested = true;
            return result;
        } else if (arg == "--version") {
            result.versionRequested = true;
            return result;
        } else if (arg == "--listen") {
            // An empty value passes here and is caught by the check after the loop.
            if (!value(listen))
                return fail("--listen needs HOST:PORT");
        } else if (arg == "--data") {
            if (!value(options.dataDir) || options.dataDir.empty())
                return fail("--data needs a directory");
        } else if (arg == "--database") {
            if (!value(options.databaseUrl) || options.databaseUrl.empty())
                return fail("--database needs a postgresql:// URL");
        } else if (arg == "--tls-cert") {
            if (!value(options.tlsCert) || options.tlsCert.empty())
                return fail("--tls-cert needs a file");
        } else if (arg == "--tls-key") {
            if (!value(options.tlsKey) || options.tlsKey.empty())
                return fail("--tls-key needs a file");
        } else if (arg == "--database-pool") {
            if (!seconds(options.databasePool) || options.databasePool < 1 || options.databasePool > kMaxDatabasePool)
                return fail("--database-pool needs a number from 1 to " + std::to_string(kMaxDatabasePool));
        } else if (arg == "--housekeeping-seconds") {
            if (!seconds(options.housekeepingSeconds) || options.housekeepingSeconds < 1)
                return fail("--housekeeping-seconds needs a positive number of seconds");
        } else if (arg == "--log-full-paths") {
            options.logFullPaths = true;
        } else if (arg == "--insecure-http") {
            options.insecureHttp = true;
        } else if (arg == "--trusted-proxy") {
            std::string text;
            // A missing value becomes nullopt as well, so it shares the message for an address
            // that can't be parsed.
            const auto network = value(text) ? parseNetwork(text) : std::nullopt;
            if (!network)
                return fail("--trusted-proxy expects ADDR or ADDR/PREFIX, e.g. 10.0.0.5 or 10.0.0.0/8");
            // Repeats add up here, whereas repeating an option with a single value overwrites the
            // earlier one.
            options.trustedProxies.push_back(*network);
        } else if (arg == "--proxy-header") {
            std::string text;
            options.proxyHeader = value(text) ? parseProxyHeader(text) : std::nullopt;
            if (!options.proxyHeader)
                return fail("--proxy-header expects X-Forwarded-For or Forwarded");
        } else if (arg == "--metrics-listen") {
            std::string text;
            if (!value(text) || !parseMetricsListen(text, options.metricsHost, options.metricsPort))
                return fail("--metrics-listen expects [HOST:]PORT, e.g. 9100 or 127.0.0.1:9100");
        } else if (arg == "--test-idle-seconds") {
            // Test-only: how long a kept-alive connection may stay idle.
            if (!seconds(options.limits.idleSeconds) || options.limits.idleSeconds < 1)
                return fail("--test-idle-seconds needs a positive number of seconds");
        } else if (arg == "--test-max-connections") {
            // Test-only: the cap on open connections, far below the descriptor limit.
            if (!seconds(options.limits.maxConnections) || options.limits.maxConnections < 1)
                return fail("--test-max-connections needs a positive number");
        } else if (arg == "--test-session-seconds") {
            // Test-only: lifetime of sessions signed in without rememberMe.
            if (!seconds(options.limits.browserSessionSeconds))
                return fail("--test-session-seconds needs a number of seconds");
        } else if (arg == "--test-send-burst") {
            // Test-only: sends a user may make at once (benchmarks send far faster than a person).
            if (!seconds(options.limits.sendBurst) || options.limits.sendBurst < 1)
                return fail("--test-send-burst needs a positive number");
        } else if (arg == "--test-synchronous-normal") {
            // Test-only: the old, not power-cut-proof commit, for benchmarks to compare.
            options.durableCommits = false;
        } else {
            return fail("unknown option " + arg);
        }
    }
    if (listen.empty())
        return fail("--listen HOST:PORT is required");
    if (!options.trustedProxies.empty() && !options.proxyHeader)
        return fail("--trusted-proxy needs --proxy-header X-Forwarded-For or --proxy-header Forwarded: the one "
                    "header the proxy writes (the other is never read)");
    // Has to come before the port and loopback checks below, which read the host and port filled
    // in here.
    if (!splitHostPort(listen, options.host, options.port))
        return fail("--listen expects HOST:PORT, e.g. 127.0.0.1:0 or [::1]:8443");
    if (options.metricsEnabled() && options.metricsPort != 0 && options.metricsPort == options.port)
        return fail("--metrics-listen needs a port of its own, not the one of --listen");
    if (options.databaseUrl.empty()) {
        // The environment counts only if the command line gave no URL, and its value then passes
        // through the same URL test. This must precede the check that a data directory or a URL is
        // present.
        if (const char* fromEnvironment = std::getenv("KESTRUNE_SERVICE_DATABASE"))
            options.databaseUrl = fromEnvironment;
    }
    if (!options.databaseUrl.empty() && !isPostgresUrl(options.databaseUrl))
        return fail("--database expects a postgresql:// URL, e.g. postgresql://kestrune@db.example/kestrune");
    if (options.dataDir.empty() && options.databaseUrl.empty())
        return fail("--data DIR or --database URL is required");
    // True when exactly one of the two is given; neither or both is fine.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return fail("--tls-cert and --tls-key go together");
    if (!options.useTls() && !options.insecureHttp && !isLoopbackHost(options.host))
        return fail("refusing plain HTTP on the non-loopback address " + options.host
                    + "; give --tls-cert and --tls-key, or --insecure-http");
    // The metrics listener is always plain HTTP: off loopback, it takes the same explicit choice.
    if (options.metricsEnabled() && !options.insecureHttp && !isLoopbackHost(options.metricsHost))
        return fail("refusing the plain-HTTP metrics listener on the non-loopback address " + options.metricsHost
                    + "; keep it on loopback, or give --insecure-http");
    result.options = std::move(options);
    return result;
}

} // namespace kestrune::service
