#pragma once

#include <QString>

// Where the client finds the service. The default origin is fixed at build time
// (KESTRUNE_SERVICE_URL); the environment variable of the same name overrides
// it at run time, for development and tests, and otherwise the address last
// used at sign-in is taken.
namespace ServiceUrl {

// Why an address may not carry passwords.
enum class Problem {
    None,
    Invalid,     // not a URL with a host
    NotOrigin,   // has a path, query, fragment or user name
    NotHttps,    // a scheme other than https and http
    PlainRemote, // plain http to a host that is not loopback
};

// The build-time origin.
QString buildTimeOrigin();

// The environment's origin, normalized; empty when the variable is unset or empty.
QString environmentOrigin();

// The origin in force: the environment override when set and non-empty, else
// the build-time origin. Trailing slashes are removed.
QString origin();

// The origin to start with: the environment's, else `lastUsed` when it is
// acceptable, else the build-time origin.
QString startOrigin(const QString& lastUsed);

// `text` trimmed, without trailing slashes.
QString normalized(const QString& text);

// What keeps `origin` from carrying passwords, Problem::None when nothing does:
// https to any host, or http to a loopback host only (127.0.0.0/8, ::1, localhost).
Problem check(const QString& origin);

// True when `origin` may carry passwords. Otherwise false with a reason in
// English in *reason (when given).
bool isAcceptable(const QString& origin, QString* reason = nullptr);

// True for an acceptable origin that is plain http (to loopback): no TLS.
bool isLocalPlainHttp(const QString& origin);

} // namespace ServiceUrl
