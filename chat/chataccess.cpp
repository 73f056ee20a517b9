// The texts read aloud for list rows and the announcement of new messages.
#include "chat/chataccess.h"

namespace ChatAccess {
namespace {
QString joined(const QStringList& parts)
{
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty())
            present.append(part);
    return present.join(QStringLiteral(", "));
}
} // namespace

QString conversationText(const ChatCore::ConversationRow& row)
{
    return joined({row.peer, row.unreadText, row.timeText, row.preview});
}

QString historyText(const ChatCore::HistoryRow& row)
{
    if (row.kind != ChatCore::HistoryRow::Kind::Message)
        return row.separatorText;
    const ChatCore::HistoryEntry& entry = row.message.entry;
    return joined({entry.from, row.message.timeText, entry.markExplained, entry.text});
}

QString newMessagesAnnouncement(const QList<ChatCore::HistoryRow>& before, const QList<ChatCore::HistoryRow>& after,
                                Language language)
{
    const ChatCore::RowChange change = ChatCore::rowChange(before, after);
    // Only rows that reach the end are new arrivals; older history comes in above.
    if (before.isEmpty() || change.inserted == 0 || change.first + change.inserted != after.size())
        return {};
    // A message that only moved in its group was among the rows given way to.
    QList<ChatCore::HistoryEntry> shownBefore;
    for (qsizetype i = change.first; i < change.first + change.removed; ++i)
        if (before.at(i).kind == ChatCore::HistoryRow::Kind::Message)
            shownBefore.append(before.at(i).message.entry);
    QList<ChatCore::HistoryEntry> arrived;
    for (qsizetype i = change.first; i < after.size(); ++i) {
        const ChatCore::HistoryRow& row = after.at(i);
        if (row.kind == ChatCore::HistoryRow::Kind::Message && !row.message.entry.mine
            && !shownBefore.contains(row.message.entry))
            arrived.append(row.message.entry);
    }
    if (arrived.isEmpty())
        return {};
    if (arrived.size() == 1)
        return pick(Texts::a11yNewMessage, language).arg(arrived.first().from, arrived.first().text);
    return pick(Texts::a11yNewMessages, language).arg(arrived.size()).arg(arrived.last().from);
}

} // namespace ChatAccess
