#pragma once

#include "service/storage.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrune::service {

// Group commit of sends for a database with one writer (SQLite): whoever finds no commit running
// takes every send queued so far and commits them together (one transaction,
// one flush to disk); the others wait for theirs. Sends that arrive while a
// commit waits for the disk are thus committed together next.
class CommitGroup
{
public:
    // A send waiting for its commit; the commit sets stored when it is stored.
    struct Pending
    {
        const MessageRecord* message = nullptr;
        std::optional<StoredSend> stored;
        bool done = false;
    };
    // Stores every send of the group or none (all reset).
    using Commit = std::function<void(const std::vector<Pending*>& group)>;

    explicit CommitGroup(Commit commit) : commit_(std::move(commit)) { }

    // The stored message once committed, nothing when it was not stored.
    std::optional<StoredSend> add(const MessageRecord& message);

private:
    Commit commit_;
    std::mutex mutex_;
    std::condition_variable committed_;
    std::vector<Pending*> pending_;
    bool committing_ = false;
};

} // namespace kestrune::service
