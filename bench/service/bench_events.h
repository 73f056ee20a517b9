#pragma once

#include <QByteArray>

// The event channel's figures beside the polling ones; with a PostgreSQL
// server (database not empty) the wake across two processes too. False when
// a run could not be made.
bool runEventFigures(const QByteArray& database);
