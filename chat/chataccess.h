#pragma once

#include "chat/chatcore.h"
#include "chat/texts.h"

#include <QList>
#include <QString>

// What assistive technology reads for the rows of the two lists, and the
// polite announcement of new messages in the open conversation. Computed
// from the rows alone, so that the list items carry their texts however
// the rows are drawn (painted in the history, row widgets in the
// conversation list).
namespace ChatAccess {

// "name, 3 unread, time, preview"; the unread count and the time are left
// out when there are none.
QString conversationText(const ChatCore::ConversationRow& row);

// A message as "author, time, text" (the text is the lock text when the
// envelope did not open); a date separator as its date.
QString historyText(const ChatCore::HistoryRow& row);

// The announcement for a list shown as `before` that becomes `after` in the
// same conversation: the messages of others appended at the end that were
// not shown before. Empty when there are none (an own message, a regrouped
// row or older history above announce nothing). One text for any number.
QString newMessagesAnnouncement(const QList<ChatCore::HistoryRow>& before, const QList<ChatCore::HistoryRow>& after,
                                Language language);

} // namespace ChatAccess
