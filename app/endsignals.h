#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// The process asked to end (SIGTERM, SIGINT, SIGHUP: a desktop logging out, a
// `kill`, Ctrl+C) ends as a quit does, so that what is written at exit is
// written and the user is told what waits. The signal handler only writes a
// byte into a socket pair; `onEnd` runs later, on the event loop. One at a
// time per process; elsewhere than on Unix it does nothing.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(std::function<void()> onEnd, QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // False where the handlers could not be set (or on another system).
    bool installed() const { return notifier_ != nullptr; }

private:
    std::function<void()> onEnd_;
    QSocketNotifier* notifier_ = nullptr;
};
