#pragma once

#include "chat/chatcore.h"
#include "chat/outbox.h"
#include "chat/texts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The outbox's messages in the rows of a conversation, without widgets.
namespace OutboxRows {

// A sealed send body as the service lists the message.
QJsonObject listedEnvelope(const QJsonObject& body);
// The history `items` with, after them, the messages stored since that the
// history does not hold yet (`stored`, as the service will list them) and the
// messages of `entries` as items of `me`: sealed ones as their envelope,
// others as their text (an item shown here only, never posted so).
QJsonArray withPending(const QJsonArray& items, const QList<QJsonObject>& stored, const QList<Outbox::Entry>& entries,
                       const QString& me);
// The last rows of messages are those of `entries`, in order: each shows
// "Sending…" or "Not sent" where a stored message shows its time.
void markPending(QList<ChatCore::HistoryRow>& rows, const QList<Outbox::Entry>& entries, Language language);

} // namespace OutboxRows
