// RequestCmdList: the command worker's queue, first in first out. The lock is held only to
// push and pop; a push sets the wake event after the request is in the queue, so a worker
// that resets the event before draining never misses it.
#pragma once

#include "lookout/core/manual_reset_event.h"
#include "lookout/core/request.h"

#include <deque>
#include <memory>
#include <mutex>

class RequestCmdList {
 public:
  // Any thread; the queue owns the request from now on.
  void push(std::unique_ptr<Request> request);
  // The front request, null when the queue is empty.
  std::unique_ptr<Request> pop();

 protected:
  Manual_Reset_Event wake_;

 private:
  std::mutex lock_;
  std::deque<std::unique_ptr<Request>> queue_;
};
