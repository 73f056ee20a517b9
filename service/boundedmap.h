#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace kestrune::service {

// A map from string keys that holds at most `capacity` entries: using an entry
// makes it the newest, and adding one beyond the capacity forgets the entry
// used least recently. Not thread-safe; the owner locks.
template <typename Value> class BoundedMap
{
public:
    explicit BoundedMap(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) { }

    // The entry for key, made newest; a default Value is added when missing.
    Value& touch(const std::string& key)
    {
        auto it = index_.find(key);
        if (it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        if (index_.size() >= capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, Value{});
        index_.emplace(key, order_.begin());
        return order_.front().second;
    }

    // The entry for key without changing the order, or nullptr.
    Value* find(const std::string& key)
    {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second->second;
    }

    void erase(const std::string& key)
    {
        auto it = index_.find(key);
        if (it == index_.end())
            return;
        order_.erase(it->second);
        index_.erase(it);
    }

    // Forgets entries from the least recently used on while stale(value)
    // holds, at most limit of them; how many it forgot.
    template <typename Stale> std::size_t forgetOldest(std::size_t limit, Stale stale)
    {
        std::size_t forgotten = 0;
        while (forgotten < limit && !order_.empty() && stale(order_.back().second)) {
            index_.erase(order_.back().first);
            order_.pop_back();
            ++forgotten;
        }
        return forgotten;
    }

    std::size_t size() const { return index_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    using Entry = std::pair<std::string, Value>;
    std::size_t capacity_;
    std::list<Entry> order_; // newest first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

} // namespace kestrune::service
