/*
 * Builds the query part of a history request from the positive bounds alone, so zero or negative
 * ones add nothing to it.
 */
#include "api/historyquery.h"

#include <QStringList>

QString HistoryQuery::queryString() const
{
    QStringList parts;
    if (after > 0)
        parts << QStringLiteral("after=%1").arg(after);
    if (before > 0)
        parts << QStringLiteral("before=%1").arg(before);
    if (limit > 0)
        parts << QStringLiteral("limit=%1").arg(limit);
    return parts.isEmpty() ? QString() : QLatin1Char('?') + parts.join(QLatin1Char('&'));
}
