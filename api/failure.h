#pragma once

#include <QByteArray>
#include <QString>

// What a call to the service that failed reports, whatever it asked for.
struct Failure
{
    int status = 0;        // the HTTP status; 0 when no answer came (refused, cut, timed out)
    QString message;       // the service's own message when it gave one, else the transport's or the client's
    QByteArray retryAfter; // the Retry-After header as sent, seconds or an HTTP date; empty when none
};
