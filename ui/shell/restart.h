#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Ctrl+R: start this executable again, detached, with the same arguments, and quit.
namespace Restart {

// Starts a detached process; returns whether it started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

// The arguments passed on: the application's arguments without the program itself.
QStringList argumentsToPassOn(const QStringList& applicationArguments);

// Launches the executable again and asks the application to quit.
void restartApplication();

// Tests replace the detached start; an empty launcher restores the real one.
void setLauncher(Launcher launcher);

} // namespace Restart
