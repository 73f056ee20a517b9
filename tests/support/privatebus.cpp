/*
 * Starts a dbus-daemon child, reads the address it prints and stores it both here and in this
 * process's environment. Helper processes get the same address through a changed copy of an
 * environment. The destructor ends the daemon.
 */
#include "tests/support/privatebus.h"

#include <QStandardPaths>
#include <QTest>

namespace {
constexpr int kStartMs = 10000;
}

PrivateBus::~PrivateBus()
{
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(kStartMs);
    }
}

bool PrivateBus::start(QProcessEnvironment environment, QString* why)
{
    const QString executable = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (executable.isEmpty()) {
        *why = QStringLiteral("dbus-daemon is not installed (./dev deps)");
        return false;
    }
    daemon_.setProcessEnvironment(environment);
    daemon_.start(executable,
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // A started process has not yet printed anything, and readLine() below needs a whole line.
    // qWaitFor() runs the event loop meanwhile, which lets QProcess collect the output.
    if (!daemon_.waitForStarted(kStartMs) || !QTest::qWaitFor([this] { return daemon_.canReadLine(); }, kStartMs)) {
        *why = QStringLiteral("the private session bus did not start");
        return false;
    }
    busAddress_ = QString::fromUtf8(daemon_.readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
    return true;
}

QProcessEnvironment PrivateBus::environmentOnIt(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    return environment;
}
