#include "common/service_frame/service_manager.h"

Service_Manager::Service_Manager(std::string service_list_file, std::vector<Factory> factories)
    : service_list_file_(std::move(service_list_file)), factories_(std::move(factories)) {}

int Service_Manager::init() {
  for (const Factory& make : factories_) {
    // A fresh vector for each object: the option parser reorders the words it reads.
    std::string option = "-f";
    std::string file = service_list_file_;
    char* argv[] = {option.data(), file.data(), nullptr};
    objects_.push_back(make());
    if (objects_.back()->init(2, argv) == -1) return -1;
  }
  return 0;
}

int Service_Manager::fini() {
  while (!objects_.empty()) {
    objects_.back()->fini();
    objects_.pop_back();
  }
  return 0;
}
