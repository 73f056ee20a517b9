#pragma once

#include <QString>

// Where the client finds the service. The origin is fixed at build time
// (KESTRUNE_SERVICE_URL) and may be overridden at run time by the environment
// variable of the same name, for development and tests.
namespace ServiceUrl {

// The build-time origin.
QString buildTimeOrigin();

// The origin in force: the environment override when set and non-empty, else
// the build-time origin. Trailing slashes are removed.
QString origin();

// True when `origin` may carry passwords: https to any host, or http to a
// loopback host only (127.0.0.0/8, ::1, localhost). Otherwise false with a
// reason in English in *reason (when given).
bool isAcceptable(const QString& origin, QString* reason = nullptr);

} // namespace ServiceUrl
