/*
 * Creates the process-wide manager on first use and starts it with the application's settings.
 */
#include "tessera/hub/website_refer_stat_manager.h"

#include "tessera/core/seed_host_app.h"

Website_Refer_Stat_Manager& Website_Refer_Stat_Manager::instance() {
  static Website_Refer_Stat_Manager manager;
  return manager;
}

void Website_Refer_Stat_Manager::init() { init(referral_stat_settings(SeedHostApp::instance())); }
