#include "commitgroup.h"

namespace kestrune::service {

std::optional<std::int64_t> CommitGroup::add(const MessageRecord& message)
{
    Pending mine;
    mine.message = &message;
    std::unique_lock queue(mutex_);
    pending_.push_back(&mine);
    committed_.wait(queue, [&] { return mine.done || !committing_; });
    if (mine.done)
        return mine.id;
    // No commit is running and this send is still queued: commit the queue.
    committing_ = true;
    std::vector<Pending*> group;
    group.swap(pending_);
    queue.unlock();
    commit_(group);
    queue.lock();
    for (Pending* pending : group)
        pending->done = true;
    committing_ = false;
    committed_.notify_all();
    return mine.id;
}

} // namespace kestrune::service
