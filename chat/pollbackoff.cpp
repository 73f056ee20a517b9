/*
 * Counts failed polls in a row and derives from them the time before which no poll is due.
 */
#include "chat/pollbackoff.h"

#include "chat/outboxpolicy.h"

namespace {
constexpr qint64 kMsPerSecond = 1000;
} // namespace

void PollBackoff::failed(const QDateTime& now, double random01)
{
    next_ = now.addMSecs(OutboxPolicy::backoff(failures_, random01).count());
    ++failures_;
}

void PollBackoff::answered()
{
    failures_ = 0;
    next_ = QDateTime();
}

qint64 PollBackoff::secondsLeft(const QDateTime& now) const
{
    if (due(now))
        return 0;
    // Rounds up: 1 ms left gives 1, 1001 ms give 2.
    return (now.msecsTo(next_) + kMsPerSecond - 1) / kMsPerSecond;
}
