// Reachability_Check_Thread: runs the start-up reachability check on a thread of its own, so that
// neither the lookup of the checker's name nor its connection attempts hold the service thread
// (start-up, the console's requests and a stop go on meanwhile). A stop request ends the wait for
// the lookup at once and the check before its next connection attempt.
#pragma once

#include "tessera/core/kx_thread.h"

class AdminSvrConf;

class Reachability_Check_Thread : public KXThread {
 public:
  explicit Reachability_Check_Thread(AdminSvrConf& endpoint) : endpoint_(endpoint) {}

 protected:
  void run() override;

 private:
  AdminSvrConf& endpoint_;
};
