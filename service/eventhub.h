#pragma once

#include "service/httpchannel.h"

#include <QHashFunctions>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// The event channel's side in the service: each signed-in client that holds
// GET /api/events has a feed; what changes for an account is told to its
// feeds as small hints (never the data itself: the client reads that through
// the usual routes). Feeds are bounded: hints of one kind and subject replace
// each other while unsent, and too many different ones become one "resync".
namespace kestrune::service {

inline constexpr std::chrono::seconds kEventKeepAlive{25};
// Unsent hints one feed keeps before it asks for a full catch-up instead.
inline constexpr std::size_t kFeedPendingLimit = 64;
// How often the held sessions are looked up: an expired or removed one ends its feeds.
inline constexpr std::chrono::seconds kFeedSessionCheck{30};

// One hint for one account. `subject` names what it replaces while unsent
// (such as the conversation it is about); `json` is the hint as sent.
// Without an account it goes to every feed; with the subject
// kSessionEndedSubject it ends the feeds of the session whose digest `json` holds.
struct AccountEvent
{
    QString account;
    std::string subject;
    std::string json;
};
inline constexpr const char* kSessionEndedSubject = "session-ended";

class EventFeed final : public http::Channel
{
public:
    EventFeed(QString account, std::string sessionDigest, std::chrono::milliseconds keepAlive);

    const QString& account() const { return account_; }
    const std::string& sessionDigest() const { return sessionDigest_; }
    // Thread-safe; both wake the holding connection.
    void push(const std::string& subject, const std::string& json);
    void end();

    std::string head() const override;
    void attach(std::function<void()> wake) override;
    std::string take() override;
    bool ended() const override;
    void detach() override;
    std::string keepAlive() const override;
    std::chrono::milliseconds keepAliveInterval() const override { return keepAlive_; }

    // One event-stream message of a JSON hint.
    static std::string frame(const std::string& json);

private:
    void wake(std::unique_lock<std::mutex>& lock);

    const QString account_;
    const std::string sessionDigest_;
    const std::chrono::milliseconds keepAlive_;
    mutable std::mutex mutex_;
    std::function<void()> wake_;
    std::vector<std::pair<std::string, std::string>> pending_; // subject, json; oldest first
    bool overflowed_ = false;
    bool ended_ = false;
};

// Passes hints between the service processes on one database.
class EventRelay
{
public:
    virtual ~EventRelay() = default;
    // Starts telling this process what the others publish; false when it cannot.
    virtual bool start(std::function<void(const std::vector<AccountEvent>&)> deliver) = 0;
    virtual void publish(const std::vector<AccountEvent>& events) = 0;
    virtual void stop() = 0;
};

class EventHub
{
public:
    // Whether a held session still exists; nullopt when that cannot be told now.
    using SessionCheck = std::function<std::optional<bool>(const std::string& sessionDigest)>;

    explicit EventHub(std::chrono::milliseconds keepAlive = kEventKeepAlive);
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // A new feed for the account; it leaves the hub when its holder lets it go.
    std::shared_ptr<EventFeed> open(const QString& account, const std::string& sessionDigest);
    // To the feeds of this process, and through the relay to the others.
    void publish(const std::vector<AccountEvent>& events);
    // To the feeds of this process only; an event without an account goes to all.
    void deliver(const std::vector<AccountEvent>& events);
    // Ends the session's feeds here, and through the relay in the other processes.
    void endSession(const std::string& sessionDigest);
    void endAll();
    std::size_t feedCount() const;

    // Other processes' hints come through relay (kept by the caller until stopChecks()).
    void useRelay(EventRelay* relay);
    // Looks up the held sessions every `interval` on a thread of its own.
    void startChecks(SessionCheck check, std::chrono::milliseconds interval = kFeedSessionCheck);
    void stopChecks();
    // One round of those checks.
    void checkSessions(const SessionCheck& check);

private:
    std::vector<std::shared_ptr<EventFeed>> feedsOf(const QString& account);
    std::vector<std::shared_ptr<EventFeed>> allFeeds();
    void endLocally(const std::string& sessionDigest);

    const std::chrono::milliseconds keepAlive_;
    mutable std::mutex mutex_;
    std::unordered_map<QString, std::vector<std::weak_ptr<EventFeed>>> feeds_;
    EventRelay* relay_ = nullptr;
    std::mutex checksMutex_;
    std::condition_variable checksSignal_;
    bool checksStopping_ = false;
    std::thread checks_;
};

// The hints themselves.
namespace events {
// The conversation with `peer` has messages up to `upTo`.
std::string messages(const QString& peer, std::int64_t upTo);
// The device list of `account` changed.
std::string devices(const QString& account);
// Sent first on every channel: catch up through the usual routes now.
std::string ready(std::chrono::milliseconds keepAlive);
// Some hints were dropped: catch up on everything.
std::string resync();
} // namespace events

} // namespace kestrune::service
