// The logger service: configures log4cplus for the whole process from a property file named in
// the service list (section Logger_Service, key "conf"). Until then, and for good when the file
// cannot be read, log4cplus writes nothing: building the service switches the root logger off.
#pragma once

#include "common/service_frame/service_object.h"

class Logger_Service : public Service_Object, public Live_Instance<Logger_Service> {
 public:
  static constexpr const char* default_service_list = "Logger_Service.conf";

  // `default_property_file` stands until the service list names another.
  explicit Logger_Service(std::string default_property_file);

  // "Logger_Service::init" on the ACE log; -1 only for a bad argument vector.
  int init(int argc, char** argv) override;
  // "Logger_Service::fini" on the ACE log; buffered lines go to their files, and the
  // configuration stays in force.
  int fini() override;

  const std::string& property_file() const { return property_file_; }

 private:
  std::string property_file_;
};
