// Bounded least-recently-used list: a lookup or an insert makes an entry the most recent, and
// an insert into a full list drops the least recent entry.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

template <typename Key, typename Value>
class LRU_List {
 public:
  explicit LRU_List(std::uint32_t capacity) : capacity_(capacity) {}

  // Inserts or replaces the value of `key`; false when the capacity is 0.
  bool put(const Key& key, Value value) {
    if (capacity_ == 0) return false;
    auto found = index_.find(key);
    if (found != index_.end()) {
      found->second->second = std::move(value);
      entries_.splice(entries_.begin(), entries_, found->second);
      return true;
    }
    if (entries_.size() >= capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    entries_.emplace_front(key, std::move(value));
    index_.emplace(key, entries_.begin());
    return true;
  }

  // The value of `key`, made the most recent; null when absent. Counts hits and misses.
  Value* get(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) {
      ++misses_;
      return nullptr;
    }
    ++hits_;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->second;
  }

  bool erase(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    entries_.erase(found->second);
    index_.erase(found);
    return true;
  }

  std::size_t size() const { return entries_.size(); }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t hits() const { return hits_; }
  std::uint32_t misses() const { return misses_; }

 private:
  using Entries = std::list<std::pair<Key, Value>>;

  std::uint32_t capacity_;
  std::uint32_t hits_ = 0;
  std::uint32_t misses_ = 0;
  Entries entries_;  // most recent first
  std::unordered_map<Key, typename Entries::iterator> index_;
};
