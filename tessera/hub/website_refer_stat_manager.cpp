#include "tessera/hub/website_refer_stat_manager.h"

Website_Refer_Stat_Manager& Website_Refer_Stat_Manager::instance() {
  static Website_Refer_Stat_Manager manager;
  return manager;
}
