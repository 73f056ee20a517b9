#pragma once

#include <QJsonArray>
#include <QMetaType>
#include <QString>

// A part of a conversation's history to ask the service for: the messages
// with after < id < before, the newest `limit` of them. Everything unset (0)
// is the whole history, which every service answers.
struct HistoryQuery
{
    qint64 after = 0;
    qint64 before = 0;
    int limit = 0;

    bool isWhole() const { return after <= 0 && before <= 0 && limit <= 0; }
    // "?after=12&limit=50", or empty for the whole history.
    QString queryString() const;
    bool operator==(const HistoryQuery&) const = default;
};

// A history answer with what the service said about it. A service that does
// not know the parameters answers with the whole history: `paged` false.
struct HistoryAnswer
{
    HistoryQuery query; // what was asked
    QJsonArray items;   // oldest first
    bool paged = false;
    // When paged: the messages of the whole conversation, and the older ones
    // of the range that the limit left out (-1 when the service did not say).
    qint64 count = -1;
    qint64 older = -1;
};

Q_DECLARE_METATYPE(HistoryAnswer)
