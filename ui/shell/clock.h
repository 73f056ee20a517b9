#pragma once

#include <QDateTime>

// The window's notion of "now", so that tests can fix the time the chat shows
// ("today", "yesterday", message times).
namespace Clock {

// The current local date and time, or the fixed time a test set.
QDateTime now();

// Fixes now() to `time`; an invalid QDateTime returns to the real clock.
void setFixed(const QDateTime& time);

} // namespace Clock
