#include "chat/unreadcounts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kVersion = 1;
} // namespace

QString UnreadCounts::key(const QString& peer) { return peer.trimmed().toLower(); }

bool UnreadCounts::newer(const Message& a, const Message& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    bool aNumber = false;
    bool bNumber = false;
    const qint64 aId = a.id.toLongLong(&aNumber);
    const qint64 bId = b.id.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return aId > bId;
    return a.id > b.id;
}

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

void UnreadCounts::countFrom(const QString& peer, const QList<Message>& messages, const QString& ownName)
{
    const auto found = entries_.find(key(peer));
    if (found == entries_.end())
        return;
    int unread = 0;
    for (const Message& message : messages) {
        if (newer(message, found->marker) && message.from.compare(ownName, Qt::CaseInsensitive) != 0)
            ++unread;
    }
    found->unread = unread;
}

void UnreadCounts::markRead(const QString& peer, const Message& newest)
{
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
