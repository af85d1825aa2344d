// Hand_Over_Store: values that one thread leaves for another under a file's path, each taken
// once (a later value for the same path takes the place of one not taken yet).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

template <class Value>
class Hand_Over_Store {
 public:
  void put(const std::string& path, Value value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_.insert_or_assign(path, std::move(value));
  }

  std::optional<Value> take(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    auto at = values_.find(path);
    if (at == values_.end()) return std::nullopt;
    Value value = std::move(at->second);
    values_.erase(at);
    return value;
  }

  void forget(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& path : paths) values_.erase(path);
  }

  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    values_.clear();
  }

 private:
  std::mutex lock_;
  std::map<std::string, Value> values_;
};
