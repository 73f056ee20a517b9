#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Ctrl+R in a development build: start this executable again, detached, with
// the same arguments, and quit.
namespace Restart {

// Only a development build restarts on Ctrl+R: a shipped client does not quit
// on a stray key.
#ifdef NDEBUG
inline constexpr bool kOnCtrlR = false;
#else
inline constexpr bool kOnCtrlR = true;
#endif

// Does the restart: starts `program` with `arguments` and ends this instance.
using Launcher = std::function<void(const QString& program, const QStringList& arguments)>;

// The arguments passed on: the application's arguments without the program itself.
QStringList argumentsToPassOn(const QStringList& applicationArguments);

// Launches the executable again and asks the application to quit.
void restartApplication();

// Tests replace the restart (start and quit); an empty launcher restores the real one.
void setLauncher(Launcher launcher);

} // namespace Restart
