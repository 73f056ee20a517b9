#pragma once

#include "chat/pollbackoff.h"

#include <QDateTime>

// Whether the window polls or leans on the service's event channel, and when
// the channel is tried again. While the channel is up the window asks only
// when a hint comes, plus one safety refresh now and then; while it is down
// the window polls as it always did, and the channel is tried again with the
// polls' back-off and jitter. A service without the channel is polled.
class EventChannelPolicy
{
public:
    enum class State {
        Off,        // signed out
        Connecting, // an attempt is under way
        Up,         // the channel holds: no polling
        Down,       // lost: polling, and another attempt when due
        Unsupported // the service has no channel: polling for this session
    };
    // What the window does about a closed channel.
    enum class Loss { Retry, SignIn, Poll };

    // While the channel is up, a refresh this often all the same.
    static constexpr qint64 kSafetyRefreshSeconds = 300;
    // A gap this long between two ticks of the refresh timer is a resume from sleep.
    static constexpr qint64 kSleepGapSeconds = 30;

    State state() const { return state_; }
    // True while the window should poll at its usual pace.
    bool polling() const { return state_ != State::Up; }

    void signedIn();
    void signedOut();
    // The channel holds; the window catches up once now.
    void opened(const QDateTime& now);
    Loss closed(int status, const QDateTime& now, double random01);

    // At a tick of the refresh timer: whether to open the channel now (closing
    // any open one). A tick after a long gap (a resume from sleep) tries at once.
    bool attemptDue(const QDateTime& now);
    void attempting() { state_ = State::Connecting; }
    // The network changed: a new attempt is due at once, whatever the back-off said.
    void networkChanged();

    // While up: whether the safety refresh is due; refreshed() when it went.
    bool safetyRefreshDue(const QDateTime& now) const;
    void refreshed(const QDateTime& now) { lastRefresh_ = now; }

private:
    State state_ = State::Off;
    PollBackoff backoff_;
    QDateTime lastRefresh_;
    QDateTime lastTick_;
};
