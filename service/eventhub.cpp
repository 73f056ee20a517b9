/*
 * Fans account events out to open event streams. Each stream is an EventFeed, a locked queue that
 * push fills and the stream's writer empties with take after being woken. EventHub finds the feeds
 * of an account and releases its own lock before it touches them or calls the relay. publish and
 * endSession act on local feeds first and then tell the relay, if one is set. A background thread
 * can also end feeds whose session is no longer alive.
 */
#include "service/eventhub.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestrune::service {

namespace {

// Compact output has no line breaks, and those inside strings are escaped, so the result fits the
// single data line that frame writes.
std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

namespace events {

std::string messages(const QString& peer, std::int64_t upTo)
{
    // upTo goes out as a string because many JSON readers hold numbers as doubles, which are exact
    // only up to 2^53.
    return compact(QJsonObject{{QStringLiteral("kind"), QStringLiteral("messages")},
                               {QStringLiteral("peer"), peer},
                               {QStringLiteral("upTo"), QString::number(upTo)}});
}

std::string devices(const QString& account)
{
    return compact(
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("devices")}, {QStringLiteral("account"), account}});
}

std::string ready(std::chrono::milliseconds keepAlive)
{
    return compact(
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("ready")},
                    {QStringLiteral("keepAliveSeconds"),
                     static_cast<qint64>(std::chrono::duration_cast<std::chrono::seconds>(keepAlive).count())}});
}

std::string resync() { return compact(QJsonObject{{QStringLiteral("kind"), QStringLiteral("resync")}}); }

} // namespace events

EventFeed::EventFeed(QString account, std::string sessionDigest, std::chrono::milliseconds keepAlive)
    : account_(std::move(account)), sessionDigest_(std::move(sessionDigest)), keepAlive_(keepAlive)
{
    pending_.emplace_back(std::string(), events::ready(keepAlive));
}

std::string EventFeed::frame(const std::string& json) { return "data: " + json + "\n\n"; }

// Expects the lock held and leaves it released. The callback is copied under the lock but run
// after it, so it may call take, which locks the same mutex.
void EventFeed::wake(std::unique_lock<std::mutex>& lock)
{
    const std::function<void()> wake = wake_;
    lock.unlock();
    if (wake)
        wake();
}

void EventFeed::push(const std::string& subject, const std::string& json)
{
    std::unique_lock lock(mutex_);
    if (ended_)
        return;
    if (!overflowed_) {
        // A newer event replaces a waiting one with the same subject and keeps its place in the
        // queue: after upTo 5 and then 7 under one subject, only 7 is sent. Events with an empty
        // subject are never merged.
        const auto same = std::find_if(pending_.begin(), pending_.end(), [&subject](const auto& item) {
            return !subject.empty() && item.first == subject;
        });
        if (same != pending_.end())
            same->second = json;
        else if (pending_.size() < kFeedPendingLimit)
            pending_.emplace_back(subject, json);
        else {
            // The queue is full, so everything waiting is dropped in favour of one resync event.
            // Until take hands that out, further events are not queued either, though the callback
            // still runs.
            pending_.clear();
            overflowed_ = true;
        }
    }
    wake(lock);
}

void EventFeed::end()
{
    std::unique_lock lock(mutex_);
    if (ended_)
        return;
    ended_ = true;
    wake(lock);
}

std::string EventFeed::head() const
{
    // There is no Content-Length, so the body runs until the connection closes. X-Accel-Buffering
    // asks an nginx proxy to pass events on at once.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/event-stream\r\n"
           "Cache-Control: no-store\r\n"
           "X-Accel-Buffering: no\r\n"
           "Connection: close\r\n\r\n";
}

void EventFeed::attach(std::function<void()> wake)
{
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::string EventFeed::take()
{
    const std::lock_guard lock(mutex_);
    std::string out;
    if (overflowed_) {
        out = frame(events::resync());
        overflowed_ = false;
    }
    for (const auto& item : pending_)
        out += frame(item.second);
    pending_.clear();
    pending_.shrink_to_fit();
    return out;
}

bool EventFeed::ended() const
{
    const std::lock_guard lock(mutex_);
    return ended_;
}

// Marks the feed ended as well, so a later push or end returns early.
void EventFeed::detach()
{
    const std::lock_guard lock(mutex_);
    wake_ = nullptr;
    ended_ = true;
}

// A comment line: ignored by every event-stream reader.
std::string EventFeed::keepAlive() const { return ":\n\n"; }

EventHub::EventHub(std::chrono::milliseconds keepAlive) : keepAlive_(keepAlive) { }

EventHub::~EventHub() { stopChecks(); }

// The hub keeps just a weak pointer, so the feed lives only as long as someone holds the returned
// one. Expired entries of this account are dropped on the way.
std::shared_ptr<EventFeed> EventHub::open(const QString& account, const std::string& sessionDigest)
{
    auto feed = std::make_shared<EventFeed>(account, sessionDigest, keepAlive_);
    const std::lock_guard lock(mutex_);
    auto& list = feeds_[account];
    std::erase_if(list, [](const std::weak_ptr<EventFeed>& weak) { return weak.expired(); });
    list.push_back(feed);
    return feed;
}

std::vector<std::shared_ptr<EventFeed>> EventHub::feedsOf(const QString& account)
{
    std::vector<std::shared_ptr<EventFeed>> out;
    const std::lock_guard lock(mutex_);
    const auto it = feeds_.find(account);
    if (it == feeds_.end())
        return out;
    for (const auto& weak : it->second)
        if (auto feed = weak.lock())
            out.push_back(std::move(feed));
    return out;
}

std::vector<std::shared_ptr<EventFeed>> EventHub::allFeeds()
{
    std::vector<std::shared_ptr<EventFeed>> out;
    const std::lock_guard lock(mutex_);
    for (auto it = feeds_.begin(); it != feeds_.end();) {
        std::erase_if(it->second, [](const std::weak_ptr<EventFeed>& weak) { return weak.expired(); });
        if (it->second.empty()) {
            it = feeds_.erase(it);
            continue;
        }
        for (const auto& weak : it->second)
            if (auto feed = weak.lock())
                out.push_back(std::move(feed));
        ++it;
    }
    return out;
}

void EventHub::publish(const std::vector<AccountEvent>& events)
{
    deliver(events);
    EventRelay* relay = nullptr;
    {
        const std::lock_guard lock(mutex_);
        relay = relay_;
    }
    if (relay)
        relay->publish(events);
}

// An empty account addresses every feed, except with kSessionEndedSubject, where json holds a
// session digest and the matching feeds are ended. Nothing goes to the relay from here, so events
// that came in through one can be delivered without being sent out again.
void EventHub::deliver(const std::vector<AccountEvent>& events)
{
    for (const AccountEvent& event : events) {
        if (event.account.isEmpty() && event.subject == kSessionEndedSubject) {
            endLocally(event.json);
            continue;
        }
        for (const auto& feed : event.account.isEmpty() ? allFeeds() : feedsOf(event.account))
            feed->push(event.subject, event.json);
    }
}

void EventHub::endSession(const std::string& sessionDigest)
{
    endLocally(sessionDigest);
    EventRelay* relay = nullptr;
    {
        const std::lock_guard lock(mutex_);
        relay = relay_;
    }
    if (relay)
        relay->publish({AccountEvent{QString(), kSessionEndedSubject, sessionDigest}});
}

void EventHub::endLocally(const std::string& sessionDigest)
{
    for (const auto& feed : allFeeds())
        if (feed->sessionDigest() == sessionDigest)
            feed->end();
}

void EventHub::endAll()
{
    for (const auto& feed : allFeeds())
        feed->end();
}

std::size_t EventHub::feedCount() const
{
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& item : feeds_)
        count += static_cast<std::size_t>(
            std::count_if(item.second.begin(), item.second.end(), [](const auto& weak) { return !weak.expired(); }));
    return count;
}

void EventHub::useRelay(EventRelay* relay)
{
    const std::lock_guard lock(mutex_);
    relay_ = relay;
}

void EventHub::checkSessions(const SessionCheck& check)
{
    // One lookup per session, however many feeds hold it.
    std::unordered_map<std::string, bool> alive;
    for (const auto& feed : allFeeds()) {
        auto known = alive.find(feed->sessionDigest());
        if (known == alive.end()) {
            // A check without an answer counts as alive, so the feeds stay open until a later
            // round says otherwise.
            const std::optional<bool> answer = check(feed->sessionDigest());
            known = alive.emplace(feed->sessionDigest(), answer.value_or(true)).first;
        }
        if (!known->second)
            feed->end();
    }
}

void EventHub::startChecks(SessionCheck check, std::chrono::milliseconds interval)
{
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // thread is joined first.
    stopChecks();
    {
        const std::lock_guard lock(checksMutex_);
        checksStopping_ = false;
    }
    checks_ = std::thread([this, check = std::move(check), interval] {
        std::unique_lock lock(checksMutex_);
        // The first check comes after one full interval. The lock is free while checkSessions
        // runs, so stopChecks can set the flag meanwhile, and the wait tests it before sleeping
        // again.
        while (!checksSignal_.wait_for(lock, interval, [this] { return checksStopping_; })) {
            lock.unlock();
            checkSessions(check);
            lock.lock();
        }
    });
}

// Waits for a running check, so none is active once this returns. It must not be called from
// within the check, as the thread would then join itself.
void EventHub::stopChecks()
{
    {
        const std::lock_guard lock(checksMutex_);
        checksStopping_ = true;
    }
    checksSignal_.notify_all();
    if (checks_.joinable())
        checks_.join();
}

} // namespace kestrune::service
