/*
 * Decides what follows a failed send, without keeping state: the caller passes in the attempt
 * number, the random value and the time. afterFailure() sorts the failure by its HTTP status,
 * takes its wait from backoff(), and lets a readable Retry-After replace it.
 */
#include "chat/outboxpolicy.h"

#include "chat/servicewords.h"

#include <QLocale>

#include <algorithm>

namespace OutboxPolicy {

namespace {
constexpr int kTimeout = 408;
constexpr int kTooManyRequests = 429;
constexpr int kUnauthorized = 401;
constexpr int kServerErrors = 500;
constexpr int kMostDoublings = 16; // far past kLongestWait
constexpr int kJitterShare = 4;    // up to a quarter of a wait is random
// A Retry-After is followed as the service asks, up to an hour.
constexpr Milliseconds kLongestAskedWait{3600 * 1000};
} // namespace

Milliseconds backoff(int attempt, double random01)
{
    // The clamp also keeps the shift below in range, however many attempts have failed.
    const int doublings = std::clamp(attempt, 0, kMostDoublings);
    // Attempt 3 gives 8000 ms; attempt 6 would give 64000 ms and is cut to 60000.
    const Milliseconds full = std::min<Milliseconds>(kLongestWait, kFirstWait * (qint64(1) << doublings));
    const double random = std::clamp(random01, 0.0, 1.0);
    // With `full` at 8000 ms and a random value of 0.5, half of the 2000 ms share is taken off,
    // leaving 7000 ms.
    return full - Milliseconds(qint64(double((full / kJitterShare).count()) * random));
}

std::optional<Milliseconds> retryAfter(const QByteArray& value, const QDateTime& now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    if (number)
        return seconds >= 0 ? std::optional(Milliseconds(seconds * 1000)) : std::nullopt;
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(text.left(text.size() - 4)),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!text.endsWith(" GMT") || !at.isValid())
        return std::nullopt;
    // The date was parsed without its zone, as local time, so the same date and clock time are
    // stamped as UTC here.
    const QDateTime utc(at.date(), at.time(), Qt::UTC);
    // A date already past means no wait.
    return Milliseconds(std::max<qint64>(0, now.msecsTo(utc)));
}

Decision afterFailure(const Failure& failure, int attempt, double random01, const QDateTime& now, Language language)
{
    const int status = failure.status;
    if (status == kUnauthorized)
        return {Next::SignedOut, Milliseconds(0), {}};
    if (status == 0 || status == kTimeout || status == kTooManyRequests || status >= kServerErrors) {
        Milliseconds wait = backoff(attempt, random01);
        // The service's wait wins even when it is shorter than the back-off; 7200 seconds asked
        // becomes 3600.
        if (const auto asked = retryAfter(failure.retryAfter, now))
            wait = std::min(*asked, kLongestAskedWait);
        return {Next::Retry, wait, {}};
    }
    // The service refused this very message: it would refuse it again.
    QString reason = ServiceWords::shown(failure.message, language);
    if (reason.isEmpty())
        reason = pick(Texts::outboxRefused, language).arg(status);
    return {Next::NotSent, Milliseconds(0), reason, false};
}

} // namespace OutboxPolicy
