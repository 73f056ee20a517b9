/*
 * Each caller queues its send, then either waits for another caller's commit or becomes the one
 * that commits the whole queue. The mutex is released during the commit, so new sends can queue
 * meanwhile.
 */
#include "service/commitgroup.h"

#include "service/metrics.h"

#include <algorithm>

namespace kestrune::service {

std::optional<StoredSend> CommitGroup::add(const MessageRecord& message)
{
    // Lives on this caller's stack; the queue holds only its address, so add must not return
    // before done.
    Pending mine;
    mine.message = &message;
    std::unique_lock queue(mutex_);
    pending_.push_back(&mine);
    committed_.wait(queue, [&] { return mine.done || !committing_; });
    if (mine.done)
        return mine.stored;
    // No commit is running and this send is still queued: commit the queue.
    committing_ = true;
    std::vector<Pending*> group;
    group.swap(pending_);
    queue.unlock();
    const metrics::CommitTimer timer(group.size());
    commit_(group);
    timer.done(static_cast<std::size_t>(
        std::count_if(group.begin(), group.end(), [](const Pending* p) { return p->stored.has_value(); })));
    queue.lock();
    for (Pending* pending : group)
        pending->done = true;
    committing_ = false;
    committed_.notify_all();
    return mine.stored;
}

} // namespace kestrune::service
