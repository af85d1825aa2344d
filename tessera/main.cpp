// tessera: the publish service program. With one of "-i", "-r", "-s", "-k" it manages its own
// service; without arguments the service manager runs it as the service.
#include "platform/logging/log.h"
#include "tessera/catalogue/forbid_filelist.h"
#include "tessera/core/service/program_path.h"
#include "tessera/core/service/publish_service.h"
#include "tessera/core/service/publish_service_parts.h"
#include "tessera/core/service/service_command_line.h"
#include "tessera/core/service/service_status.h"
#include "tessera/hub/check_firewall.h"
#include "tessera/hub/resource_report_handler.h"
#include "tessera/hub/website_refer_stat_manager.h"

#include <ace/Init_ACE.h>

#include <unistd.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Every component library that this program links fills its slots here, before the service
// runs (see publish_service_parts.h).
void plug_components(Publish_Service_Parts& parts) {
  parts.load_forbid_filelist = [](const std::string& path) {
    ForbidFilelist::instance().set_file_name(path);
    return ForbidFilelist::instance().load();
  };
  parts.referral_stats.create = [] { Website_Refer_Stat_Manager::instance().init(); };
  parts.referral_stats.destroy = [] { Website_Refer_Stat_Manager::instance().uninit(); };
  parts.resource_report_handler.create = [] { Resource_Report_Handler::instance(); };
  parts.resource_report_handler.destroy = [] { Resource_Report_Handler::close(); };
  parts.check_firewall = [](AdminSvrConf& endpoint) { checkFireWall(endpoint); };
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A service's standard error is /dev/null: sanitizer builds report into the log folder.
  std::string sanitizer_report = publish_service::program_folder() + "/../log/tessera.sanitizer";
  __sanitizer_set_report_path(sanitizer_report.c_str());
#endif
  ACE::init();
  plug_components(publish_service_parts());

  int code = publish_service::run_program(argc, argv, ServiceMain);
  if (publish_service::worker_left_running()) {
    // The stopped state is reported; a thread still runs, so the exit code must not run under it.
    kxlog::shutdown();
    ::_exit(code);
  }
  ACE::fini();
  return code;
}
