#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QApplication;
class QSettings;

namespace Startup {

inline constexpr int kExitServiceUrlRefused = 2;

// Gives the application its identity before anything reads settings or paths.
void setApplicationIdentity();

// The start language for a stored `language` value: 1 (English) for exactly
// "en", 0 (Swedish) for anything else; no value (an invalid QVariant) means the
// user has never chosen and must be asked.
std::optional<int> startLanguageFor(const QVariant& stored);

// The same, read from the preference store.
std::optional<int> startLanguageFrom(const QSettings& store);

// True when the service origin in force may be used; else writes why to `reason`.
bool serviceUrlAcceptable(QString* reason);

// Runs the client: service check, language decision, window, event loop.
// Returns the exit code: the event loop's, or kExitServiceUrlRefused when the
// service address in the environment is refused.
int run(QApplication& app);

} // namespace Startup
