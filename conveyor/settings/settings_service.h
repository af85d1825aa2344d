// The first service object of the data transmission service: loads the settings, so that every
// later service finds them; a missing or broken settings file leaves every default in force.
#pragma once

#include "common/service_frame/service_object.h"

class Settings_Service : public Service_Object, public Live_Instance<Settings_Service> {
 public:
  static constexpr const char* default_service_list = "Settings_Service.conf";

  Settings_Service() : Service_Object(default_service_list) {}

  // The settings file comes from the service list (section Settings_Service, key "conf"), else
  // "../conf/settings.conf". -1 only for a bad argument vector.
  int init(int argc, char** argv) override;
  // Deletes the settings: every service that reads them has stopped before.
  int fini() override;

  const std::string& settings_file() const { return settings_file_; }

 private:
  std::string settings_file_ = "../conf/settings.conf";
};
