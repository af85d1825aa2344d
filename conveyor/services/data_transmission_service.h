// The service object of the P2P file server, the third that the data transmission service
// starts (after the settings and the logger).
#pragma once

#include "common/service_frame/service_object.h"
#include "platform/logging/log.h"

class Data_Transmission_Service : public Service_Object, public Live_Instance<Data_Transmission_Service> {
 public:
  static constexpr const char* default_service_list = "Data_Transmission_Service.conf";

  Data_Transmission_Service() : Service_Object(default_service_list) {}

  // Reads the arguments and imports the service list (reading no key from it). -1 for a bad
  // argument vector.
  int init(int argc, char** argv) override;
  int fini() override;

 private:
  KX_CLASS_LOGGER("Data_Transmission_Service")
};
