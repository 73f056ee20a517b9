#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Unread messages per conversation: for each peer, the newest message this
// user has seen there (the last-read marker) and how many of the peer's
// messages came after it. A value type; the shell feeds it what the
// conversation list and the histories show, and keeps it on disk per account
// (toJson/fromJson) so that counts survive a restart.
class UnreadCounts
{
public:
    struct Message
    {
        QString id;
        QDateTime createdAt;
        QString from;

        bool operator==(const Message& other) const = default;
    };

    // A message item of the service (the conversation list's or a history's):
    // its id, time and author; none without an id or a time that reads.
    static std::optional<Message> messageOf(const QJsonObject& item);
    // Every item of `items` that reads as a message, in their order.
    static QList<Message> messagesOf(const QJsonArray& items);

    // The newest message of the conversation, as the conversation list shows
    // it. A conversation seen for the first time counts as read up to it: old
    // history is not news. True when it is newer than the marker, so the
    // messages after the marker are to be counted (countFrom).
    bool seeNewest(const QString& peer, const Message& newest);
    // A conversation that began while the user was signed in: every message
    // of it is news, so its marker is set before the first one. Nothing
    // changes for a conversation known already.
    void seeStart(const QString& peer);
    bool knows(const QString& peer) const { return entries_.contains(key(peer)); }
    // Counts the peer's messages after the marker among `messages` (which hold
    // at least every message after it); one's own, from any device, never count.
    void countFrom(const QString& peer, const QList<Message>& messages, const QString& ownName);
    // How many of `messages` countFrom would count (a part of them, a page at a time).
    int unreadAmong(const QString& peer, const QList<Message>& messages, const QString& ownName) const;
    // The message is newer than the peer's marker (every message, with no marker).
    bool afterMarker(const QString& peer, const Message& message) const;
    // The count of a known conversation, as the pages after its marker summed up.
    void setCount(const QString& peer, int unread);
    // Everything up to `newest` is read: the count goes to 0 and the marker
    // moves forward (never back).
    void markRead(const QString& peer, const Message& newest);

    int count(const QString& peer) const;
    int total() const;
    // The marker's message id, for asking only what came after it; empty when none.
    QString markerId(const QString& peer) const;

    QByteArray toJson() const;
    // What reads of `json`; an entry that does not read is left out.
    static UnreadCounts fromJson(const QByteArray& json);

    bool operator==(const UnreadCounts& other) const = default;

    // Counts above this show as "99+" on a badge.
    static constexpr int kBadgeMost = 99;
    // A count as a badge shows it: "3", or "99+" above kBadgeMost.
    static QString badgeText(int count);

    // a is newer than b: later, or at the same time with a higher number.
    static bool newer(const Message& a, const Message& b);

private:
    struct Entry
    {
        Message marker;
        int unread = 0;
        bool operator==(const Entry& other) const = default;
    };
    static QString key(const QString& peer);

    QHash<QString, Entry> entries_;
};
