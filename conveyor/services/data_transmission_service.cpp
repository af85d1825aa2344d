#include "conveyor/services/data_transmission_service.h"

int Data_Transmission_Service::init(int argc, char** argv) {
  KX_LOG_DEBUG(class_logger(), "init");
  if (!read_args_and_list(argc, argv, class_logger())) return -1;
  // This build has neither the block cache nor the P2P acceptor: there is nothing to open.
  return 0;
}

int Data_Transmission_Service::fini() {
  KX_LOG_DEBUG(class_logger(), "fini");
  return 0;
}
