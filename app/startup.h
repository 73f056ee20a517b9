#pragma once

#include <QString>

class QApplication;

namespace Startup {

inline constexpr int kExitServiceUrlRefused = 2;

// Gives the application its identity before anything reads settings or paths.
void setApplicationIdentity();

// True when the service origin in force may be used; else writes why to `reason`.
bool serviceUrlAcceptable(QString* reason);

// Runs the client: service check, language decision, window, event loop.
// Returns the exit code: the event loop's, or kExitServiceUrlRefused when the
// service address in the environment is refused.
int run(QApplication& app);

} // namespace Startup
