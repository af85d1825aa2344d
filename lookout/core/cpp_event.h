// CppEvent: the console's completions. A delegate takes one int (a request's result: 0 success,
// 1 failure); an event calls its delegates in the order they were added.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace CppEvent {

using delegate = std::function<void(int)>;

class event {
 public:
  void add(delegate d) {
    if (d) delegates_.push_back(std::move(d));
  }
  // Calls every delegate, first added first. An empty event does nothing.
  void fire(int value) const {
    for (const delegate& d : delegates_) d(value);
  }
  bool empty() const { return delegates_.empty(); }

 private:
  std::vector<delegate> delegates_;
};

// A delegate that calls `member` on `object`; the object must outlive every event holding it.
template <class T>
delegate make_delegate(T* object, void (T::*member)(int)) {
  return [object, member](int value) { (object->*member)(value); };
}

}  // namespace CppEvent
