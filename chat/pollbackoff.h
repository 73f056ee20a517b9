#pragma once

#include <QDateTime>

// When the next poll goes while the service does not answer: the polls back
// off as the outbox's retries do (doubling from a second up to a minute, with
// jitter), and come back to their pace at the first answer. No timer here:
// the window's refresh asks due() at every tick.
class PollBackoff
{
public:
    bool due(const QDateTime& now) const { return !next_.isValid() || now >= next_; }
    // A poll failed at `now`; `random01` in [0, 1) picks the jitter.
    void failed(const QDateTime& now, double random01);
    // A poll was answered: the service is back.
    void answered();
    bool offline() const { return failures_ > 0; }
    // When the next poll goes (invalid while none waits).
    const QDateTime& next() const { return next_; }
    // Whole seconds until then, rounded up; 0 when it is due.
    qint64 secondsLeft(const QDateTime& now) const;

private:
    int failures_ = 0;
    QDateTime next_;
};
