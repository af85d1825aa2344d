// Starts a service program's service objects in a fixed order on the service thread, each with
// the argument vector {"-f", <service list file>}, and stops them in the reverse order.
#pragma once

#include "common/service_frame/service_object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Service_Manager {
 public:
  using Factory = std::function<std::unique_ptr<Service_Object>()>;

  Service_Manager(std::string service_list_file, std::vector<Factory> factories);
  Service_Manager(const Service_Manager&) = delete;
  Service_Manager& operator=(const Service_Manager&) = delete;

  // Makes and initialises the objects in order; -1 at the first that fails. The objects that
  // did start are then not finalised (they are only destroyed with the manager).
  int init();
  // Finalises and destroys the objects, last first. Returns 0.
  int fini();

 private:
  std::string service_list_file_;
  std::vector<Factory> factories_;
  std::vector<std::unique_ptr<Service_Object>> objects_;  // the ones made, in start order
};
