/*
 * Keeps a read marker and an unread count for each conversation, and saves both as JSON. Items
 * become messages with an id, a UTC time and a sender; the first sight of a conversation sets its
 * marker, and messages newer than it from someone else are unread. Reading moves the marker
 * forward and clears the count. Counting works only once a marker exists, so seeNewest, seeStart
 * or markRead has to come first.
 */
#include "chat/unreadcounts.h"

#include "chat/historywindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {
constexpr int kVersion = 1;
} // namespace

QString UnreadCounts::key(const QString& peer) { return peer.trimmed().toLower(); }

// The limit itself is still shown as a plain number; one more gives the limit with a plus sign.
QString UnreadCounts::badgeText(int count)
{
    return count > kBadgeMost ? QStringLiteral("%1+").arg(kBadgeMost) : QString::number(count);
}

bool UnreadCounts::newer(const Message& a, const Message& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    bool aNumber = false;
    bool bNumber = false;
    // At equal times, numeric ids are compared as numbers: 10 is newer than 9, though as text "10"
    // sorts before "9". A message is never newer than itself, so the marker's own message is not
    // unread.
    const qint64 aId = a.id.toLongLong(&aNumber);
    const qint64 bId = b.id.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return aId > bId;
    return a.id > b.id;
}

// A positive numeric id wins over the text one. Without an id or a valid time a message cannot be
// ordered, so it is left out.
std::optional<UnreadCounts::Message> UnreadCounts::messageOf(const QJsonObject& item)
{
    const qint64 number = HistoryWindow::idOf(item);
    const QString id = number > 0 ? QString::number(number) : item.value(QStringLiteral("id")).toString().trimmed();
    const QDateTime at =
        QDateTime::fromString(item.value(QStringLiteral("createdAt")).toString().trimmed(), Qt::ISODateWithMs);
    if (id.isEmpty() || !at.isValid())
        return std::nullopt;
    return Message{id, at.toUTC(), item.value(QStringLiteral("from")).toString().trimmed()};
}

QList<UnreadCounts::Message> UnreadCounts::messagesOf(const QJsonArray& items)
{
    QList<Message> messages;
    for (const QJsonValue& item : items) {
        if (const std::optional<Message> message = messageOf(item.toObject()))
            messages.append(*message);
    }
    return messages;
}

// At first sight the newest message becomes the marker, so older history counts as read. Later
// calls change nothing and only tell whether there is something after the marker.
bool UnreadCounts::seeNewest(const QString& peer, const Message& newest)
{
    const QString name = key(peer);
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        entries_.insert(name, Entry{newest, 0});
        return false;
    }
    return newer(newest, found->marker);
}

// Puts the marker before any real message, so that all of a new conversation can count. The id is
// "0" and not empty because markRead takes an empty id for a missing marker.
void UnreadCounts::seeStart(const QString& peer)
{
    const QString name = key(peer);
    if (!entries_.contains(name))
        entries_.insert(
            name, Entry{Message{QStringLiteral("0"), QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()), {}}, 0});
}

// Replaces the count rather than adding to it, so the same messages passed twice give the same
// number.
void UnreadCounts::countFrom(const QString& peer, const QList<Message>& messages, const QString& ownName)
{
    setCount(peer, unreadAmong(peer, messages, ownName));
}

int UnreadCounts::unreadAmong(const QString& peer, const QList<Message>& messages, const QString& ownName) const
{
    const auto found = entries_.constFind(key(peer));
    if (found == entries_.constEnd())
        return 0;
    int unread = 0;
    for (const Message& message : messages) {
        if (newer(message, found->marker) && message.from.compare(ownName, Qt::CaseInsensitive) != 0)
            ++unread;
    }
    return unread;
}

// An unknown conversation gives true here, while unreadAmong gives 0 for it.
bool UnreadCounts::afterMarker(const QString& peer, const Message& message) const
{
    const auto found = entries_.constFind(key(peer));
    return found == entries_.constEnd() || newer(message, found->marker);
}

void UnreadCounts::setCount(const QString& peer, int unread)
{
    const auto found = entries_.find(key(peer));
    if (found != entries_.end())
        found->unread = unread;
}

void UnreadCounts::markRead(const QString& peer, const Message& newest)
{
    // Creates the entry if there is none. The marker never moves back: with it at message 12,
    // reading up to 10 leaves it there but still clears the count.
    Entry& entry = entries_[key(peer)];
    if (entry.marker.id.isEmpty() || newer(newest, entry.marker))
        entry.marker = newest;
    entry.unread = 0;
}

int UnreadCounts::count(const QString& peer) const { return entries_.value(key(peer)).unread; }

int UnreadCounts::total() const
{
    int sum = 0;
    for (const Entry& entry : entries_)
        sum += entry.unread;
    return sum;
}

QString UnreadCounts::markerId(const QString& peer) const { return entries_.value(key(peer)).marker.id; }

QByteArray UnreadCounts::toJson() const
{
    QJsonArray list;
    QStringList names = entries_.keys();
    names.sort(); // one content, one file
    for (const QString& name : names) {
        const Entry& entry = entries_[name];
        list.append(
            QJsonObject{{QStringLiteral("peer"), name},
                        {QStringLiteral("id"), entry.marker.id},
                        {QStringLiteral("createdAt"), entry.marker.createdAt.toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("from"), entry.marker.from},
                        {QStringLiteral("unread"), entry.unread}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), kVersion}, {QStringLiteral("conversations"), list}})
        .toJson();
}

// Has no damaged state: an unreadable text or another version gives no conversations, and a bad
// entry is skipped. A conversation lost this way is met as new, so seeNewest takes its newest
// message as read.
UnreadCounts UnreadCounts::fromJson(const QByteArray& json)
{
    UnreadCounts counts;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    if (root.value(QStringLiteral("version")).toInt() != kVersion)
        return counts;
    for (const QJsonValue& value : root.value(QStringLiteral("conversations")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString peer = key(item.value(QStringLiteral("peer")).toString());
        const QDateTime at =
            QDateTime::fromString(item.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
        const QJsonValue unread = item.value(QStringLiteral("unread"));
        if (peer.isEmpty() || !at.isValid() || !unread.isDouble() || unread.toInt() < 0)
            continue;
        counts.entries_.insert(peer, Entry{Message{item.value(QStringLiteral("id")).toString(), at,
                                                   item.value(QStringLiteral("from")).toString()},
                                           unread.toInt()});
    }
    return counts;
}
