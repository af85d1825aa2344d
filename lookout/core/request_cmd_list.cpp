/*
 * Hands requests from posting threads to a worker by moving ownership through a locked deque; a
 * null request is dropped without a wake.
 */
#include "lookout/core/request_cmd_list.h"

void RequestCmdList::push(std::unique_ptr<Request> request) {
  if (!request) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(request));
  }
  wake_.set();
}

std::unique_ptr<Request> RequestCmdList::pop() {
  std::lock_guard<std::mutex> hold(lock_);
  if (queue_.empty()) return nullptr;
  std::unique_ptr<Request> front = std::move(queue_.front());
  queue_.pop_front();
  return front;
}
