/*
 * Records the service's figures in fixed slots of atomics and renders them as Prometheus text on
 * request. addRoute() hands out an index per route during set-up; requestAnswered() adds to the
 * slot with that index, and an index it doesn't know falls to slot 0. exposition() walks the
 * filled slots and then the service-wide figures, through the small text helpers at the top.
 * Recording and rendering share no lock, so one rendering can mix figures from slightly different
 * moments.
 */
#include "service/metrics.h"

#include <cstdio>
#include <mutex>

namespace kestrune::service::metrics {

namespace {

using Seconds = std::chrono::duration<double>;

// From half a millisecond (a cached read) to seconds (a sign-in's hash under load).
constexpr std::array<double, kLatencyBuckets> kLatencyBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                             0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
// Bounds must ascend, since observe() stops at the first one that is not below the value: a group
// of 3 counts under 4, one of 300 in the unbounded bucket.
constexpr std::array<double, kGroupBuckets> kGroupBounds{1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr const char* kClassNames[kStatusClasses] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
constexpr int kStatusClassWidth = 100;

// Fifteen significant digits print 0.1 as 0.1 rather than 0.10000000000000001, and still keep the
// fraction of a Unix time, which the default six digits would lose.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A label value as the format wants it: backslash, quote and newline escaped.
std::string escaped(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

void header(std::string& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Writes labels as given, so the caller must have escaped their values already. Without labels the
// braces are left out too.
void sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value)
{
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

std::uint64_t load(const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

} // namespace

// Turns the separate bucket counts into the running totals the format wants: counts of 2, 1 and 0
// are written as 2, 3 and 3. The body is visible only here, so other source files cannot
// instantiate it themselves.
template <std::size_t N>
void Histogram<N>::write(std::string& out, const std::string& name, const std::string& labels) const
{
    const std::string bucket = name + "_bucket";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= N; ++i) {
        cumulative += load(counts_[i]);
        std::string bucketLabels = labels;
        if (!bucketLabels.empty())
            bucketLabels += ',';
        bucketLabels += "le=\"";
        bucketLabels += i < N ? number(bounds_[i]) : std::string("+Inf");
        bucketLabels += '"';
        sample(out, bucket, bucketLabels, std::to_string(cumulative));
    }
    sample(out, name + "_sum", labels, number(static_cast<double>(load(sumMicro_)) / kMicro));
    // The total comes from the loop's own loads, so it equals the +Inf bucket even while observe()
    // runs in another thread.
    sample(out, name + "_count", labels, std::to_string(cumulative));
}

// std::array default-constructs its elements and Histogram has no default constructor, so the
// bounds are supplied here.
Registry::RouteFigures::RouteFigures() : latency(kLatencyBounds) { }

Registry::Registry() : groupSize_(kGroupBounds), flushSeconds_(kLatencyBounds)
{
    // Slot 0 is named here and routeCount_ starts at 1, so the catch-all is reported before any
    // route is added.
    routes_[kOtherRoute].method = "other";
    routes_[kOtherRoute].pathTemplate = "other";
    startTimeSeconds_ =
        std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Registry& Registry::global()
{
    static Registry registry;
    return registry;
}

int Registry::addRoute(const std::string& method, const std::string& pathTemplate)
{
    // Routes are added while the service is set up, before any request, but
    // several services (in tests) may share the registry.
    static std::mutex adding;
    const std::lock_guard lock(adding);
    const std::size_t count = routeCount_.load(std::memory_order_acquire);
    // A route added twice gets its first index back, so services sharing the registry add to the
    // same figures.
    for (std::size_t i = 1; i < count; ++i)
        if (routes_[i].method == method && routes_[i].pathTemplate == pathTemplate)
            return static_cast<int>(i);
    // Slot 0 takes one of the 48 places, which leaves 47 for added routes.
    if (count >= kMaxRoutes)
        return kOtherRoute;
    routes_[count].method = method;
    routes_[count].pathTemplate = pathTemplate;
    // Published last: a reader that acquires the new count also sees both finished strings.
    // Storing it earlier would let exposition() read a string while it is being written.
    routeCount_.store(count + 1, std::memory_order_release);
    return static_cast<int>(count);
}

std::string Registry::routePath(int route) const
{
    const bool known = route > 0 && static_cast<std::size_t>(route) < routeCount_.load(std::memory_order_acquire);
    return routes_[known ? static_cast<std::size_t>(route) : static_cast<std::size_t>(kOtherRoute)].pathTemplate;
}

void Registry::requestAnswered(int route, int status, std::chrono::steady_clock::duration elapsed)
{
    const std::size_t index = route > 0 && static_cast<std::size_t>(route) < routeCount_.load(std::memory_order_relaxed)
                                  ? static_cast<std::size_t>(route)
                                  : static_cast<std::size_t>(kOtherRoute);
    RouteFigures& figures = routes_[index];
    // 404 gives 4 - 1 = 3, the 4xx counter. A status below 100 or from 600 up has no class and
    // adds to the latency histogram only.
    const int statusClass = status / kStatusClassWidth - 1;
    if (statusClass >= 0 && statusClass < static_cast<int>(kStatusClasses))
        figures.byClass[static_cast<std::size_t>(statusClass)].fetch_add(1, std::memory_order_relaxed);
    figures.latency.observe(std::chrono::duration_cast<Seconds>(elapsed).count());
}

void Registry::commitGroup(std::size_t messages, std::size_t stored, std::chrono::steady_clock::duration flush)
{
    // The histogram takes the size of the group, the counter only what was kept: 8 sends with 6
    // stored observe 8 and add 6.
    groupSize_.observe(static_cast<double>(messages));
    flushSeconds_.observe(std::chrono::duration_cast<Seconds>(flush).count());
    messagesStored_.fetch_add(stored, std::memory_order_relaxed);
}

std::string Registry::exposition() const
{
    std::string out;
    const std::size_t count = routeCount_.load(std::memory_order_acquire);
    auto routeLabels = [this](std::size_t i) {
        return "method=\"" + escaped(routes_[i].method) + "\",route=\"" + escaped(routes_[i].pathTemplate) + "\"";
    };
    header(out, "kestrune_http_requests_total", "counter", "Requests answered, by route template and status class.");
    // Classes still at zero are left out, whereas a route's histogram is written even if it has
    // had no requests.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < kStatusClasses; ++c)
            if (const std::uint64_t n = load(routes_[i].byClass[c]))
                sample(out, "kestrune_http_requests_total", routeLabels(i) + ",status=\"" + kClassNames[c] + "\"",
                       std::to_string(n));
    header(out, "kestrune_http_request_duration_seconds", "histogram",
           "Time from a request's header to the end of its answer, by route template.");
    for (std::size_t i = 0; i < count; ++i)
        routes_[i].latency.write(out, "kestrune_http_request_duration_seconds", routeLabels(i));
    header(out, "kestrune_http_open_connections", "gauge", "Connections open on the public listener.");
    sample(out, "kestrune_http_open_connections", {}, std::to_string(openConnections_.load(std::memory_order_relaxed)));
    header(out, "kestrune_signin_failures_total", "counter", "Sign-ins refused for a wrong name or password.");
    sample(out, "kestrune_signin_failures_total", {}, std::to_string(load(signInFailures_)));
    header(out, "kestrune_signin_locked_total", "counter", "Sign-ins refused because too many had failed.");
    sample(out, "kestrune_signin_locked_total", {}, std::to_string(load(signInLocked_)));
    header(out, "kestrune_messages_stored_total", "counter", "Messages committed to the storage.");
    sample(out, "kestrune_messages_stored_total", {}, std::to_string(load(messagesStored_)));
    header(out, "kestrune_commit_group_size", "histogram", "Sends committed together in one transaction.");
    groupSize_.write(out, "kestrune_commit_group_size", {});
    header(out, "kestrune_commit_flush_seconds", "histogram", "Time of one commit of sends, until it is on disk.");
    flushSeconds_.write(out, "kestrune_commit_flush_seconds", {});
    header(out, "kestrune_storage_errors_total", "counter", "Storage calls that failed.");
    sample(out, "kestrune_storage_errors_total", {}, std::to_string(load(storageErrors_)));
    header(out, "process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.");
    sample(out, "process_start_time_seconds", {}, number(startTimeSeconds_));
    return out;
}

std::string routeTemplate(const std::string& pattern)
{
    static const std::string group = "([^/]+)";
    std::string out = pattern;
    // Searching on from the same position still ends, because the text put in doesn't contain the
    // group. Only this exact group is replaced; other pattern syntax stays as it is.
    for (std::size_t at = out.find(group); at != std::string::npos; at = out.find(group, at))
        out.replace(at, group.size(), "{param}");
    return out;
}

} // namespace kestrune::service::metrics
