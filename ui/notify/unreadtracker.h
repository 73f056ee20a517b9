#pragma once

#include "chat/notificationpolicy.h"
#include "chat/unreadcounts.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class ApiClient;
class ChatSession;

// The signed-in account's unread messages. It reads every conversation list
// the sidebar polls; a conversation whose newest message is newer than what
// was counted has the messages after its last-read marker asked for (only
// those, from a service that pages) and counted. A conversation the reader
// has in front of them (the window says which) is read up to its newest
// message. The counts are kept in the account's unread file, so that they
// survive a restart. New messages of others become arrivals for the window
// to notify about; the first list after a sign-in only sets where counting
// starts (what came while the client was closed is counted, not notified).
class UnreadTracker : public QObject
{
    Q_OBJECT

public:
    UnreadTracker(ApiClient& api, const ChatSession& session, QObject* parent = nullptr);

    // Whether the reader has `peer`'s conversation in front of them now.
    void setReadingCheck(std::function<bool(const QString&)> reading) { reading_ = std::move(reading); }
    // Where the account files live; the data home unless set (tests set their own).
    void setDirectory(const QString& directory) { directory_ = directory; }

    // The session's account signed in: its counts are read from its file.
    void signIn();
    // Nobody is signed in: nothing is counted or kept in memory any more.
    void signOut();

    int count(const QString& peer) const { return counts_.count(peer); }
    int total() const { return counts_.total(); }

    // The reader may have come to `peer`'s conversation (opened it, came back
    // to the window, scrolled to its end): read up to its newest message when so.
    void seen(const QString& peer);

    void onConversationsLoaded(const QJsonArray& items);
    void onNewMessagesLoaded(const QString& peer, const QJsonArray& items, bool olderLeft);
    void onNewMessagesFailed(const QString& peer);

signals:
    // A count (and so perhaps the total) changed.
    void countsChanged();
    // New messages of others in one conversation, for a notification.
    void arrived(const NotificationPolicy::Arrival& arrival);
    // `peer`'s conversation was read: its notification can go.
    void read(const QString& peer);

private:
    static QString key(const QString& peer) { return peer.trimmed().toLower(); }
    bool isReading(const QString& peer) const { return reading_ && reading_(peer); }
    void markRead(const QString& peer, const UnreadCounts::Message& newest);
    void ask(const QString& peer);
    // The count of an ask is done: set, the freshest message notified.
    void finishCount(const QString& peer);
    // Writes the counts when they changed, and says so.
    void keep();

    ApiClient& api_;
    const ChatSession& session_;
    std::function<bool(const QString&)> reading_;
    QString directory_;
    QString path_;
    bool writable_ = false;
    bool baseline_ = false; // the first list of a sign-in is still to come

    UnreadCounts counts_;
    QByteArray kept_; // the counts as last written (or read)
    // By lower-case peer: the newest message the list showed, the newest one
    // counted, the newest one notified.
    QHash<QString, QString> names_; // as the list spells them
    QHash<QString, UnreadCounts::Message> latest_;
    QHash<QString, UnreadCounts::Message> counted_;
    QHash<QString, UnreadCounts::Message> notified_;
    QSet<QString> asking_;   // a count is on its way
    QSet<QString> askAgain_; // a newer message came meanwhile
    // An ask walks back from the newest page after the marker, one page at a time.
    struct Walk
    {
        QString marker;                                // the marker it counts from
        QString below;                                 // the oldest message of the last page
        int unread = 0;                                // others' messages counted so far
        std::optional<UnreadCounts::Message> freshest; // of others, not notified yet
        QJsonObject freshestItem;
    };
    QHash<QString, Walk> walks_;
};
