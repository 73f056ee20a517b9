#pragma once

#include "service/storage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrune::service {

// The rendered JSON of history and conversation-list replies, kept with the
// version of the messages each was made from, so that a read of something
// unchanged is not rendered again and one with new messages renders only
// those. Whatever the storage holds now is asked first: a kept reply is used
// only when its version is still current (several processes may write to one
// database). Bounded in bytes (texts, keys and a share for each entry),
// least recently used first out. Thread-safe.
class ReplyCache
{
public:
    static constexpr std::size_t kDefaultByteLimit = 64 * 1024 * 1024;

    struct Reply
    {
        MessagesVersion version;
        QByteArray body;
    };

    explicit ReplyCache(std::size_t byteLimit = kDefaultByteLimit) : byteLimit_(byteLimit) { }

    // The history between user and peer (its version may be newer than current).
    std::optional<Reply> history(Storage& storage, const QString& user, const QString& peer,
                                 const MessagesVersion& current);
    // The user's conversation list (its version may be newer than current).
    std::optional<Reply> conversations(Storage& storage, const QString& user, const MessagesVersion& current);

    std::size_t bytes() const;

private:
    using Order = std::list<std::pair<std::string, Reply>>;

    std::optional<Reply> find(const std::string& key);
    void keep(const std::string& key, const Reply& reply);

    std::size_t byteLimit_;
    mutable std::mutex mutex_;
    Order order_; // newest first
    std::unordered_map<std::string, Order::iterator> index_;
    std::size_t bytes_ = 0;
};

// The entity tag of a reply of `kind` ("history", "conversations") to user
// about peer at `version`: another account, another peer, another kind or
// another version gives another tag.
std::string replyETag(const char* kind, const QString& user, const QString& peer, const MessagesVersion& version);

} // namespace kestrune::service
