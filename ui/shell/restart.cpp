/*
 * Starts a detached second copy of the running executable, then asks this one to quit; a launcher
 * set beforehand takes over both steps.
 */
#include "ui/shell/restart.h"

#include <QCoreApplication>
#include <QProcess>

namespace Restart {

namespace {
Launcher& launcherOverride()
{
    static Launcher launcher;
    return launcher;
}
} // namespace

// {"app", "-v"} gives {"-v"}; an empty list stays empty.
QStringList argumentsToPassOn(const QStringList& applicationArguments) { return applicationArguments.mid(1); }

void restartApplication()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = argumentsToPassOn(QCoreApplication::arguments());
    if (launcherOverride()) {
        launcherOverride()(program, arguments);
        return;
    }
    QProcess::startDetached(program, arguments);
    QCoreApplication::quit();
}

void setLauncher(Launcher launcher) { launcherOverride() = std::move(launcher); }

} // namespace Restart
