#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

// The service's own figures, read by an operator in the Prometheus text
// format. Every count is a relaxed atomic in a block of its own: recording
// takes no lock and never waits for another thread, so the figures cost
// nothing noticeable at thousands of requests a second.
namespace kestrune::service::metrics {

// A histogram of N bounded buckets (and an unbounded last one), its sum and count.
template <std::size_t N> class Histogram
{
public:
    explicit Histogram(const std::array<double, N>& bounds) : bounds_(bounds) { }
    void observe(double value)
    {
        std::size_t i = 0;
        while (i < N && value > bounds_[i])
            ++i;
        counts_[i].fetch_add(1, std::memory_order_relaxed);
        // The sum in millionths keeps to integers, which atomics add without a loop.
        sumMicro_.fetch_add(static_cast<std::uint64_t>(std::llround(value * kMicro)), std::memory_order_relaxed);
    }
    // Appends the _bucket, _sum and _count lines, each with labels (may be empty).
    void write(std::string& out, const std::string& name, const std::string& labels) const;

private:
    static constexpr double kMicro = 1e6;
    std::array<double, N> bounds_;
    std::array<std::atomic<std::uint64_t>, N + 1> counts_{};
    std::atomic<std::uint64_t> sumMicro_{0};
};

inline constexpr std::size_t kLatencyBuckets = 12;
inline constexpr std::size_t kGroupBuckets = 9;
inline constexpr std::size_t kStatusClasses = 5; // 1xx to 5xx
// Routes the registry can hold; a route added beyond them is counted as "other".
inline constexpr std::size_t kMaxRoutes = 48;
// The index of requests that matched no route (or could not be read).
inline constexpr int kOtherRoute = 0;

class Registry
{
public:
    Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The registry the service's layers record into.
    static Registry& global();

    // A route by method and template (never a real path), before serving
    // starts; returns its index for requestAnswered().
    int addRoute(const std::string& method, const std::string& pathTemplate);
    void requestAnswered(int route, int status, std::chrono::steady_clock::duration elapsed);
    // The template a route was added with; "other" for any path no route has.
    std::string routePath(int route) const;

    void connectionOpened() { openConnections_.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { openConnections_.fetch_sub(1, std::memory_order_relaxed); }
    void signInFailed() { signInFailures_.fetch_add(1, std::memory_order_relaxed); }
    void signInLocked() { signInLocked_.fetch_add(1, std::memory_order_relaxed); }
    // One commit of `messages` sends, `stored` of them kept (a group of one on
    // a backend that commits each send alone).
    void commitGroup(std::size_t messages, std::size_t stored, std::chrono::steady_clock::duration flush);
    void storageError() { storageErrors_.fetch_add(1, std::memory_order_relaxed); }

    // Everything in the Prometheus text exposition format (version 0.0.4).
    std::string exposition() const;

private:
    struct alignas(64) RouteFigures
    {
        RouteFigures();
        std::string method;
        std::string pathTemplate;
        std::array<std::atomic<std::uint64_t>, kStatusClasses> byClass{};
        Histogram<kLatencyBuckets> latency;
    };

    std::array<RouteFigures, kMaxRoutes> routes_;
    std::atomic<std::size_t> routeCount_{1};
    alignas(64) std::atomic<std::int64_t> openConnections_{0};
    alignas(64) std::atomic<std::uint64_t> signInFailures_{0};
    std::atomic<std::uint64_t> signInLocked_{0};
    alignas(64) std::atomic<std::uint64_t> messagesStored_{0};
    std::atomic<std::uint64_t> storageErrors_{0};
    Histogram<kGroupBuckets> groupSize_;
    Histogram<kLatencyBuckets> flushSeconds_;
    double startTimeSeconds_ = 0;
};

// Measures from construction to commitGroup() for a group of sends.
class CommitTimer
{
public:
    explicit CommitTimer(std::size_t messages) : messages_(messages), start_(std::chrono::steady_clock::now()) { }
    void done(std::size_t stored) const
    {
        Registry::global().commitGroup(messages_, stored, std::chrono::steady_clock::now() - start_);
    }

private:
    std::size_t messages_;
    std::chrono::steady_clock::time_point start_;
};

inline void storageError() { Registry::global().storageError(); }

// "/api/groups/{param}/icon" for the route pattern "/api/groups/([^/]+)/icon".
std::string routeTemplate(const std::string& pattern);

} // namespace kestrune::service::metrics
