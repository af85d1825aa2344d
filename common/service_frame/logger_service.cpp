#include "common/service_frame/logger_service.h"

#include "platform/logging/log.h"

#include <ace/Log_Msg.h>
#include <log4cplus/configurator.h>

#include <fstream>

Logger_Service::Logger_Service(std::string default_property_file)
    : Service_Object(default_service_list), property_file_(std::move(default_property_file)) {
  kxlog::get("root").getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
}

int Logger_Service::init(int argc, char** argv) {
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("Logger_Service::init\n")));
  if (!read_args_and_conf(argc, argv, "Logger_Service", property_file_)) return -1;
  // An unreadable file configures nothing; log4cplus is not asked, so that it says nothing
  // either.
  if (std::ifstream(property_file_).good()) log4cplus::PropertyConfigurator::doConfigure(property_file_);
  return 0;
}

int Logger_Service::fini() {
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("Logger_Service::fini\n")));
  // The services before it have stopped: their lines are in the log before the service reports
  // stopped.
  kxlog::flush();
  return 0;
}
