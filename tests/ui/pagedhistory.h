#pragma once

#include "chat/historywindow.h"
#include "tests/support/fakehttpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace PagedHistory {

// A history answered as the service answers it: after, before and limit
// honoured (the newest `limit` of what is left), a tag of its own for each
// range and, for a ranged ask, the paging headers. `handed` is set to the
// number of items this answer hands over.
inline FakeHttpServer::Reply reply(const QJsonArray& items, const FakeHttpServer::Request& request, qsizetype* handed)
{
    const QUrlQuery query(QString::fromLatin1(request.query()));
    const qint64 after = query.queryItemValue(QStringLiteral("after")).toLongLong();
    const qint64 before = query.queryItemValue(QStringLiteral("before")).toLongLong();
    const qint64 limit = query.queryItemValue(QStringLiteral("limit")).toLongLong();
    QJsonArray range;
    for (const QJsonValue& item : items) {
        const qint64 id = HistoryWindow::idOf(item);
        if (id > after && (before <= 0 || id < before))
            range.append(item);
    }
    const qsizetype left = limit > 0 ? std::max<qsizetype>(0, range.size() - limit) : 0;
    QJsonArray page;
    for (qsizetype i = left; i < range.size(); ++i)
        page.append(range.at(i));
    *handed = page.size();
    FakeHttpServer::Reply answer = FakeHttpServer::Reply::json(200, QJsonDocument(page));
    answer.withHeader("ETag", "\"" + request.target.toHex() + "\"");
    if (after > 0 || before > 0 || limit > 0) {
        answer.withHeader("X-Kestrune-History", "paged")
            .withHeader("X-Kestrune-History-Count", QByteArray::number(items.size()))
            .withHeader("X-Kestrune-History-Older", QByteArray::number(left));
    }
    return answer;
}

} // namespace PagedHistory
