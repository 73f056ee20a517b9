#include "chat/historywindow.h"

#include <QJsonObject>

void HistoryWindow::reset(const QString& peer)
{
    openPeer_ = peer;
    held_ = {};
    paged_ = Paging::Unknown;
    older_ = 0;
    gap_ = false;
}

qint64 HistoryWindow::idOf(const QJsonValue& item)
{
    const QJsonValue id = item.toObject().value(QStringLiteral("id"));
    if (id.isString())
        return id.toString().toLongLong();
    return id.isDouble() ? qint64(id.toDouble()) : 0;
}

qint64 HistoryWindow::oldestId() const { return held_.isEmpty() ? 0 : idOf(held_.first()); }
qint64 HistoryWindow::newestId() const { return held_.isEmpty() ? 0 : idOf(held_.last()); }

HistoryQuery HistoryWindow::nextPoll() const
{
    if (paged_ == Paging::No)
        return {};
    if (held_.isEmpty() || newestId() <= 0)
        return HistoryQuery{0, 0, kPageSize};
    // Everything from the oldest held message up, read again.
    if (gap_)
        return HistoryQuery{oldestId() - 1, 0, 0};
    return HistoryQuery{newestId(), 0, 0};
}

std::optional<HistoryQuery> HistoryWindow::olderPage() const
{
    if (!hasOlder() || oldestId() <= 0)
        return std::nullopt;
    return HistoryQuery{0, oldestId(), kPageSize};
}

HistoryWindow::Change HistoryWindow::take(const HistoryAnswer& answer)
{
    if (!answer.paged) {
        // The whole history (a service that does not page, or asked for it).
        paged_ = answer.query.isWhole() && paged_ == Paging::Yes ? Paging::Yes : Paging::No;
        older_ = 0;
        gap_ = false;
        if (answer.items == held_)
            return Change::None;
        held_ = answer.items;
        return Change::Rows;
    }
    paged_ = Paging::Yes;
    const HistoryQuery& asked = answer.query;
    if (asked.before > 0) {
        // A page before the oldest held: taken only while that is still the oldest.
        if (asked.before != oldestId() || asked.after > 0)
            return Change::None;
        QJsonArray merged;
        for (const QJsonValue& item : answer.items) {
            if (idOf(item) < asked.before)
                merged.append(item);
        }
        // A service that does not count below the page leaves it to the
        // reader: what it held as older, less what just came.
        if (answer.older >= 0)
            older_ = answer.older;
        else
            older_ = merged.isEmpty() ? 0 : qMax<qint64>(0, older_ - merged.size());
        if (merged.isEmpty())
            return Change::None;
        for (const QJsonValue& item : std::as_const(held_))
            merged.append(item);
        held_ = merged;
        return Change::Rows;
    }
    const qint64 count = answer.count;
    if (asked.after <= 0 || (gap_ && asked.after == oldestId() - 1)) {
        // Everything from some message up: the newest page, or the held range read again.
        const bool rereading = asked.after > 0;
        gap_ = false;
        older_ = rereading && count >= 0 ? qMax<qint64>(0, count - answer.items.size()) : qMax<qint64>(0, answer.older);
        if (answer.items == held_)
            return Change::None;
        held_ = answer.items;
        return Change::Rows;
    }
    // What came after a message held: the rows newer than the newest are added.
    const bool fromNewest = asked.after == newestId();
    const qint64 newest = newestId();
    qsizetype added = 0;
    for (const QJsonValue& item : answer.items) {
        if (idOf(item) > newest) {
            held_.append(item);
            ++added;
        }
    }
    // Only an answer from the newest held says whether anything is missing below it.
    if (fromNewest && count >= 0 && held_.size() + older_ != count) {
        gap_ = true;
        return Change::Gap;
    }
    return added > 0 ? Change::Rows : Change::None;
}
