#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A D-Bus session bus of the test's own (dbus-daemon --session), so that
// nothing the test does reaches the desktop's bus. start() points this
// process at it (DBUS_SESSION_BUS_ADDRESS): a process keeps the session bus
// it first uses, so start it before anything talks to the bus.
class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus(); // stops the daemon
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon with `environment`; false with why set when it cannot.
    bool start(QProcessEnvironment environment, QString* why);
    QString address() const { return busAddress_; }
    // `environment` with this bus as its session bus, for helpers started on it.
    QProcessEnvironment environmentOnIt(QProcessEnvironment environment) const;

private:
    QProcess daemon_;
    QString busAddress_;
};
