#pragma once

class QApplication;

namespace Startup {

// Gives the application its identity before anything reads settings or paths.
void setApplicationIdentity();

// Runs the client: language decision, window, event loop. Returns the exit code.
int run(QApplication& app);

} // namespace Startup
