#pragma once

#include <QDateTime>

#include <functional>

class QObject;

// The window's notion of "now", so that tests can fix the time the chat shows
// ("today", "yesterday", message times), and its short delays, so that tests
// can run them on a clock of their own.
namespace Clock {

// The current local date and time, or the fixed time a test set.
QDateTime now();

// Fixes now() to `time`; an invalid QDateTime returns to the real clock.
void setFixed(const QDateTime& time);

// Runs `action` once, `ms` milliseconds from now, unless `context` is gone by then.
void singleShot(int ms, const QObject* context, std::function<void()> action);

// While one lives, singleShot delays wait for advance() instead of real time.
class ManualTimers
{
public:
    ManualTimers();
    ~ManualTimers();
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    // Moves the clock on by `ms` and runs, in order, every delay that is then due.
    void advance(int ms);
    // Delays not yet run.
    int pending() const;
};

} // namespace Clock
