#include "service/replycache.h"

#include "service/service.h"

#include <QCryptographicHash>

#include <vector>

namespace kestrune::service {

namespace {

// Changed whenever the service renders these replies differently, so that a
// reader's kept reply of an older build is not taken for the current one.
constexpr const char* kReplyFormat = "kestrune replies 1";
// Bytes of the digest of who asks what kept in a tag: far beyond a collision.
constexpr qsizetype kTagDigestBytes = 12;
// What an entry costs beside its text and key (list node, index slot), so
// that many small replies are bounded as well as a few long ones.
constexpr std::size_t kEntryOverhead = 128;

std::size_t entryBytes(const std::string& key, const QByteArray& body)
{
    return key.size() + static_cast<std::size_t>(body.size()) + kEntryOverhead;
}

QByteArray renderedItems(const std::vector<MessageRecord>& messages)
{
    std::vector<QByteArray> items;
    items.reserve(messages.size());
    for (const MessageRecord& message : messages)
        items.push_back(messageJsonText(message));
    return jsonArrayText(items);
}

// A kept reply of the current version, or of a later snapshot (another
// request kept it meanwhile): sets of messages only grow, so a larger count
// is a later one.
bool isCurrent(const MessagesVersion& kept, const MessagesVersion& current)
{
    return kept == current || kept.count > current.count;
}

// The same reply for both sides of a conversation.
std::string historyKey(const QString& user, const QString& peer)
{
    const QString& first = user < peer ? user : peer;
    const QString& second = user < peer ? peer : user;
    return "h\n" + first.toStdString() + '\n' + second.toStdString();
}

} // namespace

std::optional<ReplyCache::Reply> ReplyCache::history(Storage& storage, const QString& user, const QString& peer,
                                                     const MessagesVersion& current)
{
    const std::string key = historyKey(user, peer);
    const std::optional<Reply> kept = find(key);
    if (kept && isCurrent(kept->version, current))
        return kept;
    if (kept && kept->version.count > 0 && current.count > kept->version.count) {
        // Only the messages after the kept ones; they complete it when the
        // count says no older one appeared meanwhile (ids are handed out before
        // commits, which a database may finish out of order).
        const auto added = storage.historyAfter(user, peer, kept->version.lastId);
        if (!added)
            return std::nullopt;
        const auto count = static_cast<std::int64_t>(added->messages.size());
        if (count > 0 && kept->version.count + count == added->total) {
            const QByteArray items = renderedItems(added->messages);
            Reply reply{MessagesVersion{added->total, added->messages.back().id}, QByteArray()};
            // One copy of the kept text: "[...", ",", "item,...]".
            reply.body.reserve(kept->body.size() + items.size());
            reply.body += QByteArrayView(kept->body).chopped(1);
            reply.body += ',';
            reply.body += QByteArrayView(items).sliced(1);
            keep(key, reply);
            return reply;
        }
    }
    const auto all = storage.historyAfter(user, peer, 0);
    if (!all)
        return std::nullopt;
    Reply reply{MessagesVersion{static_cast<std::int64_t>(all->messages.size()),
                                all->messages.empty() ? 0 : all->messages.back().id},
                renderedItems(all->messages)};
    keep(key, reply);
    return reply;
}

std::optional<ReplyCache::Reply> ReplyCache::conversations(Storage& storage, const QString& user,
                                                           const MessagesVersion& current)
{
    const std::string key = "c\n" + user.toStdString();
    const std::optional<Reply> kept = find(key);
    if (kept && isCurrent(kept->version, current))
        return kept;
    const auto list = storage.conversations(user);
    if (!list)
        return std::nullopt;
    std::vector<QByteArray> items;
    items.reserve(list->items.size());
    for (const auto& [peer, message] : list->items)
        items.push_back(messageJsonText(message, peer));
    Reply reply{list->version, jsonArrayText(items)};
    keep(key, reply);
    return reply;
}

std::size_t ReplyCache::bytes() const
{
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::optional<ReplyCache::Reply> ReplyCache::find(const std::string& key)
{
    const std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end())
        return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void ReplyCache::keep(const std::string& key, const Reply& reply)
{
    const std::size_t size = entryBytes(key, reply.body);
    const std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it != index_.end()) {
        Reply& held = it->second->second;
        // A slower reader of an older snapshot never replaces a newer reply.
        if (held.version.count > reply.version.count)
            return;
        bytes_ -= entryBytes(key, held.body);
        held = reply;
        bytes_ += size;
        order_.splice(order_.begin(), order_, it->second);
    } else if (size <= byteLimit_) {
        order_.emplace_front(key, reply);
        index_.emplace(key, order_.begin());
        bytes_ += size;
    }
    while (bytes_ > byteLimit_ && !order_.empty()) {
        bytes_ -= entryBytes(order_.back().first, order_.back().second.body);
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

std::string replyETag(const char* kind, const QString& user, const QString& peer, const MessagesVersion& version)
{
    // One opaque digest of the answer's own facts: the tag tells a reader
    // whether its copy is current and nothing else (no counts, no ids).
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QByteArray& part : {QByteArray(kReplyFormat), QByteArray(kind), user.toUtf8(), peer.toUtf8(),
                                   QByteArray::number(version.count), QByteArray::number(version.lastId)}) {
        digest.addData(part);
        digest.addData(QByteArrayView("\n", 1));
    }
    return '"' + digest.result().first(kTagDigestBytes).toBase64(QByteArray::Base64UrlEncoding).toStdString() + '"';
}

} // namespace kestrune::service
