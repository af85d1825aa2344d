#include "tessera/hub/reachability_check_thread.h"

#include "tessera/hub/check_firewall.h"

#include <memory>
#include <mutex>

namespace {

std::mutex check_thread_mutex;
std::unique_ptr<Reachability_Check_Thread> the_check_thread;

}  // namespace

Reachability_Check_Thread* Reachability_Check_Thread::instance(AdminSvrConf& endpoint) {
  std::lock_guard<std::mutex> lock(check_thread_mutex);
  if (!the_check_thread) the_check_thread = std::make_unique<Reachability_Check_Thread>(endpoint);
  return the_check_thread.get();
}

bool Reachability_Check_Thread::delete_instance() {
  std::lock_guard<std::mutex> lock(check_thread_mutex);
  if (!the_check_thread) return true;
  if (!the_check_thread->terminate()) return false;
  the_check_thread.reset();
  return true;
}

void Reachability_Check_Thread::run() {
  checkFireWall(endpoint_, [this] { return wait_for_stop(0); });
}
