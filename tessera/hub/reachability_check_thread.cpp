/*
 * Runs the firewall check once, giving it a stop test that does not wait.
 */
#include "tessera/hub/reachability_check_thread.h"

#include "tessera/hub/check_firewall.h"

void Reachability_Check_Thread::run() {
  checkFireWall(endpoint_, [this] { return wait_for_stop(0); });
}
