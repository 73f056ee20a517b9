#pragma once

#include "api/apiclient.h"
#include "chat/texts.h"

#include <QList>
#include <QString>

// The technical facts of the About page: only what this client knows of
// itself and of the connection, and of the service only what the service
// says (its Server header).
namespace AboutFacts {

struct Known
{
    QString qtVersion;
    QString openSslVersion;
    QString serviceAddress;
    ApiClient::ConnectionFacts connection;
};

struct Row
{
    TextPair label;
    QString value;
};

// What this process runs with and talks to now.
Known current(const ApiClient& api);

// The rows in order; the service row only when the service named itself.
QList<Row> rows(const Known& known, Language language);

// "kestrune-service/0.4.0" as "kestrune-service 0.4.0"; a Server header of
// several products keeps them all; empty stays empty.
QString serviceName(const QString& serverHeader);

} // namespace AboutFacts
