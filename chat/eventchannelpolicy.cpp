/*
 * Moves the event channel between its states and decides when a new attempt is due. A sign-in
 * starts at Connecting, which opened() turns into Up and closed() into Down, Unsupported or Off
 * depending on the status. From Down, attemptDue() asks the back-off at each timer tick. Neither
 * it nor networkChanged() leads out of Off or Unsupported.
 */
#include "chat/eventchannelpolicy.h"

namespace {
constexpr int kUnauthorized = 401;
// Answers that say the service has no such route (or no such method on it).
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kNotImplemented = 501;
} // namespace

void EventChannelPolicy::signedIn()
{
    state_ = State::Connecting;
    backoff_.answered();
    lastRefresh_ = QDateTime();
}

void EventChannelPolicy::signedOut()
{
    state_ = State::Off;
    backoff_.answered();
}

void EventChannelPolicy::opened(const QDateTime& now)
{
    state_ = State::Up;
    backoff_.answered();
    lastRefresh_ = now;
}

EventChannelPolicy::Loss EventChannelPolicy::closed(int status, const QDateTime& now, double random01)
{
    // A close that arrives after signing out must not start the retries again.
    if (state_ == State::Off)
        return Loss::Poll;
    if (status == kUnauthorized) {
        state_ = State::Off;
        return Loss::SignIn;
    }
    if (status == kNotFound || status == kMethodNotAllowed || status == kNotImplemented) {
        state_ = State::Unsupported;
        return Loss::Poll;
    }
    state_ = State::Down;
    backoff_.failed(now, random01);
    return Loss::Retry;
}

bool EventChannelPolicy::attemptDue(const QDateTime& now)
{
    // The first tick has no earlier one to compare with, so it never counts as a sleep.
    const bool slept = lastTick_.isValid() && lastTick_.secsTo(now) >= kSleepGapSeconds;
    lastTick_ = now;
    // After a sleep the held connection may be dead without a word: a new one goes at once.
    if (slept && (state_ == State::Up || state_ == State::Down)) {
        state_ = State::Down;
        backoff_.answered();
    }
    return state_ == State::Down && backoff_.due(now);
}

void EventChannelPolicy::networkChanged()
{
    if (state_ == State::Down || state_ == State::Up)
        backoff_.answered();
    // Up has to become Down, since attemptDue() starts nothing from Up.
    if (state_ == State::Up)
        state_ = State::Down;
}

bool EventChannelPolicy::safetyRefreshDue(const QDateTime& now) const
{
    return !lastRefresh_.isValid() || lastRefresh_.secsTo(now) >= kSafetyRefreshSeconds;
}
