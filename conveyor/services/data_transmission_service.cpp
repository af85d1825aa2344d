#include "conveyor/services/data_transmission_service.h"

#include "conveyor/file_system/file_manager.h"
#include "conveyor/file_system/file_system.h"
#include "conveyor/settings/settings.h"

#include <cerrno>
#include <memory>

int Data_Transmission_Service::init(int argc, char** argv) {
  KX_LOG_DEBUG(class_logger(), "init");
  if (!read_args_and_list(argc, argv, class_logger())) return -1;
  const Settings& settings = Settings::instance();
  // The block cache makes its file manager on "../dat/published"; the hubs it reports to come
  // with the rera client.
  auto manager = std::make_unique<conveyor::File_Manager>(settings.dual_line ? 1 : 0);
  // A cache that cannot be built could serve no file: the service does not start without it.
  if (conveyor::File_System::instance()->open(settings.io_count, settings.block_count, settings.block_size,
                                              settings.elimination_percents, std::move(manager)) != 0) {
    KX_LOG_ERROR(class_logger(), "open block cache failed. err=" << errno);
    return -1;
  }
  return 0;
}

int Data_Transmission_Service::fini() {
  KX_LOG_DEBUG(class_logger(), "fini");
  conveyor::File_System::instance()->close();
  conveyor::File_System::destroy();
  return 0;
}
