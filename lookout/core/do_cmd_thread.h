// CDoCmdThread: a worker thread over a request queue. It takes the requests one at a time in
// posting order and hands each to `handle_request`; queued requests left at stop are dropped
// with the queue, their completions never fired.
#pragma once

#include "lookout/core/request_cmd_list.h"
#include "lookout/core/thread.h"

class CDoCmdThread : public thread, public RequestCmdList {
 public:
  ~CDoCmdThread() override;
  // Lets a running handler finish, then ends the loop; nothing on a worker never started.
  void stop() override;

 protected:
  void run() override;
  virtual void handle_request(Request& request) = 0;
};
