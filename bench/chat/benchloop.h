#pragma once

// What the chat benchmarks share: their output, the clocks and memory they
// read, and the event loop they turn by hand while a stall meter watches it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>

namespace BenchLoop {

inline QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

inline double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

inline double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Widgets taken off a list are deleted later, by an event loop; turned by
// hand, the loop leaves them, so they are deleted here.
inline void deleteWhatWasLeft() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Turns the event loop until `done` holds.
inline void runUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        deleteWhatWasLeft();
    }
}

inline void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    runUntil([&] { return timer.elapsed() >= ms; });
}

// The longest gap between two turns of the event loop while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        ticker_.setInterval(0);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, msSince(sinceTurn_));
            sinceTurn_.restart();
        });
    }
    void start()
    {
        longest_ = 0;
        sinceTurn_.start();
        ticker_.start();
    }
    double stop()
    {
        ticker_.stop();
        longest_ = std::max(longest_, msSince(sinceTurn_));
        return longest_;
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTurn_;
    double longest_ = 0;
};

} // namespace BenchLoop
