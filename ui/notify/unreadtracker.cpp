#include "ui/notify/unreadtracker.h"

#include "api/apiclient.h"
#include "chat/chatsession.h"
#include "chat/unreadfile.h"

#include <QJsonObject>

UnreadTracker::UnreadTracker(ApiClient& client, const ChatSession& chatSession, QObject* parent)
    : QObject(parent), api_(client), session_(chatSession)
{
    // The conversation list is the sidebar's request; the messages after a
    // marker are this tracker's own.
    connect(&api_, &ApiClient::conversationsLoaded, this, &UnreadTracker::onConversationsLoaded);
    connect(&api_, &ApiClient::newMessagesLoaded, this, &UnreadTracker::onNewMessagesLoaded);
    connect(&api_, &ApiClient::newMessagesFailed, this, [this](const QString& peer) { onNewMessagesFailed(peer); });
}

void UnreadTracker::signIn()
{
    signOut();
    baseline_ = true;
    const QString directory = directory_.isEmpty() ? UnreadFile::defaultDirectory() : directory_;
    if (directory.isEmpty() || session_.username().isEmpty())
        return;
    path_ = UnreadFile::path(directory, session_.username());
    UnreadFile::Loaded loaded = UnreadFile::load(path_);
    // A damaged file or a link is left as it is; the counts of this run stay in memory.
    writable_ = AccountFile::writable(loaded.state);
    counts_ = std::move(loaded.counts);
    kept_ = counts_.toJson();
    emit countsChanged();
}

void UnreadTracker::signOut()
{
    const bool hadCounts = counts_.total() > 0;
    counts_ = UnreadCounts();
    kept_.clear();
    path_.clear();
    writable_ = false;
    baseline_ = false;
    latest_.clear();
    counted_.clear();
    notified_.clear();
    names_.clear();
    asking_.clear();
    askAgain_.clear();
    walks_.clear();
    if (hadCounts)
        emit countsChanged();
}

void UnreadTracker::seen(const QString& peer)
{
    const auto newest = latest_.constFind(key(peer));
    if (newest == latest_.constEnd() || !isReading(peer))
        return;
    markRead(peer, *newest);
    keep();
}

void UnreadTracker::onConversationsLoaded(const QJsonArray& items)
{
    if (session_.username().isEmpty())
        return;
    const bool baseline = std::exchange(baseline_, false);
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QString peer = item.value(QStringLiteral("peer")).toString().trimmed();
        const std::optional<UnreadCounts::Message> newest = UnreadCounts::messageOf(item);
        if (peer.isEmpty() || !newest)
            continue;
        const QString name = key(peer);
        names_.insert(name, peer);
        latest_.insert(name, *newest);
        if (baseline)
            notified_.insert(name, *newest);
        if (isReading(peer)) {
            markRead(peer, *newest);
            continue;
        }
        // Old history is not news; a conversation begun since the sign-in is.
        if (!baseline && !counts_.knows(peer))
            counts_.seeStart(peer);
        if (!counts_.seeNewest(peer, *newest))
            continue;
        // Whoever writes in a conversation, here or on another own device, has read it.
        if (newest->from.compare(session_.username(), Qt::CaseInsensitive) == 0) {
            markRead(peer, *newest);
            continue;
        }
        if (counted_.value(name) != *newest)
            ask(peer);
    }
    keep();
}

void UnreadTracker::ask(const QString& peer)
{
    const QString name = key(peer);
    if (asking_.contains(name)) {
        askAgain_.insert(name);
        return;
    }
    asking_.insert(name);
    Walk walk;
    walk.marker = counts_.markerId(peer);
    walks_.insert(name, walk);
    api_.fetchNewMessages(peer, walk.marker);
}

void UnreadTracker::onNewMessagesLoaded(const QString& peer, const QJsonArray& items, bool olderLeft)
{
    const QString name = key(peer);
    const auto found = walks_.find(name);
    if (!asking_.contains(name) || found == walks_.end())
        return; // asked before a sign-out
    if (isReading(peer)) {
        asking_.remove(name);
        walks_.erase(found);
        markRead(peer, latest_.value(name));
        keep();
        if (askAgain_.remove(name))
            ask(peer);
        return;
    }
    if (found->marker != counts_.markerId(peer)) {
        // Read meanwhile: the pages counted so far are from another marker.
        asking_.remove(name);
        walks_.erase(found);
        ask(peer);
        return;
    }
    Walk& walk = *found;
    const QString own = session_.username();
    const QList<UnreadCounts::Message> messages = UnreadCounts::messagesOf(items);
    walk.unread += counts_.unreadAmong(peer, messages, own);
    // The newest message of others not notified yet.
    const auto notified = notified_.constFind(name);
    std::optional<UnreadCounts::Message> oldest;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const std::optional<UnreadCounts::Message> message = UnreadCounts::messageOf(item);
        if (!message)
            continue;
        if (!oldest || UnreadCounts::newer(*oldest, *message))
            oldest = message;
        if (message->from.compare(own, Qt::CaseInsensitive) == 0)
            continue;
        const bool afterNotified = notified == notified_.constEnd() || UnreadCounts::newer(*message, *notified);
        if (afterNotified && (!walk.freshest || UnreadCounts::newer(*message, *walk.freshest))) {
            walk.freshest = message;
            walk.freshestItem = item;
        }
    }
    // A full page may leave older unread messages below it: the next page is
    // asked for, unless the service did not keep to the range it was asked.
    const bool more = olderLeft && oldest && oldest->id != walk.below && counts_.afterMarker(peer, *oldest);
    if (more) {
        walk.below = oldest->id;
        api_.fetchNewMessages(peer, walk.marker, walk.below);
        return;
    }
    finishCount(peer);
}

void UnreadTracker::finishCount(const QString& peer)
{
    const QString name = key(peer);
    const Walk walk = walks_.take(name);
    asking_.remove(name);
    counted_.insert(name, latest_.value(name));
    counts_.setCount(peer, walk.unread);
    if (walk.freshest && counts_.count(peer) > 0) {
        const UnreadCounts::Message& message = *walk.freshest;
        notified_.insert(name, message);
        NotificationPolicy::Arrival arrival;
        arrival.peer = peer;
        arrival.from = message.from;
        arrival.ownName = session_.username();
        arrival.count = counts_.count(peer);
        arrival.text = session_.openedText(walk.freshestItem);
        arrival.proof = session_.previewProof(peer, walk.freshestItem);
        emit arrived(arrival);
    }
    keep();
    if (askAgain_.remove(name))
        ask(peer);
}

void UnreadTracker::onNewMessagesFailed(const QString& peer)
{
    // Asked again at the next list that shows a newer message than was counted.
    asking_.remove(key(peer));
    askAgain_.remove(key(peer));
    walks_.remove(key(peer));
}

void UnreadTracker::markRead(const QString& peer, const UnreadCounts::Message& newest)
{
    const bool hadUnread = counts_.count(peer) > 0;
    counts_.markRead(peer, newest);
    counted_.insert(key(peer), newest);
    if (hadUnread)
        emit read(names_.value(key(peer), peer));
}

void UnreadTracker::keep()
{
    QByteArray now = counts_.toJson();
    if (now == kept_)
        return;
    kept_ = std::move(now);
    if (writable_ && !path_.isEmpty() && !UnreadFile::save(path_, counts_))
        writable_ = false; // the counts of this run stay in memory
    emit countsChanged();
}
