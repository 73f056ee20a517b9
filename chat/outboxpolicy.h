#pragma once

#include "api/failure.h"
#include "chat/texts.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// What the outbox does after a send failed: try again after a wait (no
// connection, a timeout, the service busy or failing), give up with a reason
// the bubble shows ("Not sent"), or stop because the session ended. No
// network and no timer here; the outbox applies the answer. A failure is
// the service client's one Failure value (api/failure.h).
namespace OutboxPolicy {

using Milliseconds = std::chrono::milliseconds;

// The first wait, and the longest: they double in between.
constexpr Milliseconds kFirstWait{1000};
constexpr Milliseconds kLongestWait{60000};

enum class Next { Retry, NotSent, SignedOut };

struct Decision
{
    Next next = Next::Retry;
    Milliseconds wait{0}; // before the next attempt, for Retry
    QString reason;       // for NotSent, in the language asked for
    bool mendable = true; // for NotSent: false when trying again would get the same answer
};

// The wait before attempt `attempt + 1` (0 after the first failure): doubling
// from kFirstWait up to kLongestWait, less up to a quarter chosen by
// `random01` (in [0, 1)), so that many clients coming back do not come at once.
Milliseconds backoff(int attempt, double random01);

// The wait a Retry-After header asks for (taken instead of the back-off, up to
// an hour), nothing when it does not read.
std::optional<Milliseconds> retryAfter(const QByteArray& value, const QDateTime& now);

Decision afterFailure(const Failure& failure, int attempt, double random01, const QDateTime& now, Language language);

} // namespace OutboxPolicy
