/*
 * Supplies the time and runs short delays, each from a replaceable source. A valid fixed time
 * stands in for the system clock, and a live ManualTimers diverts new delays from QTimer into a
 * list that advance() works through. The two are independent: advance() does not move now().
 */
#include "ui/shell/clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace Clock {

namespace {
QDateTime& fixedTime()
{
    static QDateTime time;
    return time;
}

struct Delay
{
    qint64 dueMs;
    QPointer<const QObject> context;
    std::function<void()> action;
};

struct ManualClock
{
    qint64 nowMs = 0;
    QList<Delay> delays;
};

ManualClock*& manualClock()
{
    static ManualClock* clock = nullptr;
    return clock;
}
} // namespace

QDateTime now()
{
    if (fixedTime().isValid())
        return fixedTime();
    return QDateTime::currentDateTime();
}

void setFixed(const QDateTime& time) { fixedTime() = time; }

void singleShot(int ms, const QObject* context, std::function<void()> action)
{
    if (ManualClock* clock = manualClock()) {
        clock->delays.append(Delay{clock->nowMs + ms, context, std::move(action)});
        return;
    }
    QTimer::singleShot(ms, context, std::move(action));
}

ManualTimers::ManualTimers() { manualClock() = new ManualClock; }

ManualTimers::~ManualTimers()
{
    delete manualClock();
    manualClock() = nullptr;
}

void ManualTimers::advance(int ms)
{
    ManualClock* clock = manualClock();
    // The clock jumps the whole way before an action runs. In advance(100) from 0, an action that
    // schedules a delay of 10 gets due time 110, so it waits for a later call.
    clock->nowMs += ms;
    for (;;) {
        // Earliest due first; among equals, the one scheduled first.
        auto next = std::min_element(clock->delays.begin(), clock->delays.end(),
                                     [](const Delay& a, const Delay& b) { return a.dueMs < b.dueMs; });
        if (next == clock->delays.end() || next->dueMs > clock->nowMs)
            return;
        // Copied and erased before it runs, because the action may call singleShot() and append to
        // this list, which can invalidate the iterator.
        const Delay delay = *next;
        clock->delays.erase(next);
        if (delay.context)
            delay.action();
    }
}

int ManualTimers::pending() const { return static_cast<int>(manualClock()->delays.size()); }

} // namespace Clock
