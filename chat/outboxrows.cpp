/*
 * Shows waiting messages within a conversation in two steps: withPending() appends them to the
 * history items, and markPending() later labels the rows built from those items. Both rely on the
 * same `entries` in the same order, since rows are matched by position and not by id.
 */
#include "chat/outboxrows.h"

#include <QSet>

namespace OutboxRows {

QJsonObject listedEnvelope(const QJsonObject& body)
{
    QJsonObject listed = body;
    listed.remove(QStringLiteral("clientMessageId"));
    // Posted as the number 1, listed by the service as a boolean.
    listed.insert(QStringLiteral("encrypted"), true);
    return listed;
}

QJsonArray withPending(const QJsonArray& items, const QList<QJsonObject>& stored, const QList<Outbox::Entry>& entries,
                       const QString& me)
{
    // Ids are compared as strings, so that a number and a string holding the same id count as
    // equal.
    QSet<QString> held;
    for (const QJsonValue& item : items)
        held.insert(item.toObject().value(QLatin1String("id")).toVariant().toString());
    QJsonArray all = items;
    for (const QJsonObject& message : stored) {
        if (!held.contains(message.value(QLatin1String("id")).toVariant().toString()))
            all.append(message);
    }
    for (const Outbox::Entry& entry : entries) {
        QJsonObject item =
            entry.sealed ? listedEnvelope(entry.sealed->envelope)
                         : QJsonObject{{QStringLiteral("text"), entry.text}, {QStringLiteral("encrypted"), false}};
        // These fields are set after the envelope is copied in, so they replace any of the same
        // name it brought.
        item.insert(QStringLiteral("id"), QStringLiteral("pending-") + entry.clientMessageId);
        item.insert(QStringLiteral("from"), me);
        item.insert(QStringLiteral("to"), entry.peer);
        item.insert(QStringLiteral("createdAt"), entry.createdAt.toUTC().toString(Qt::ISODateWithMs));
        all.append(item);
    }
    return all;
}

void markPending(QList<ChatCore::HistoryRow>& rows, const QList<Outbox::Entry>& entries, Language language)
{
    // Walks both lists from the end. With five message rows and two entries, the fifth row gets
    // the second entry and the fourth row the first; rows of other kinds are passed over without
    // using up an entry.
    qsizetype next = entries.size() - 1;
    for (auto row = rows.rbegin(); row != rows.rend() && next >= 0; ++row) {
        if (row->kind != ChatCore::HistoryRow::Kind::Message)
            continue;
        const Outbox::Entry& entry = entries.at(next--);
        row->message.timeText =
            pick(entry.state == Outbox::State::NotSent ? Texts::outboxNotSent : Texts::outboxSending, language);
        // Forced on, so that the state shows even on a row that would have hidden its time.
        row->message.showTime = true;
    }
}

} // namespace OutboxRows
