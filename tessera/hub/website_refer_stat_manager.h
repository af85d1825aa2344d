// Website_Refer_Stat_Manager: the process-wide front of the referral statistics; start-up calls
// init, the query listener add_stat_item for each answered advert query, shutdown uninit.
#pragma once

#include "tessera/hub/website_refer_stat_manager_imp.h"

#include <memory>

class Website_Refer_Stat_Manager {
 public:
  static Website_Refer_Stat_Manager& instance();

  // With the settings of the application's main configuration.
  void init();
  void init(const Referral_Stat_Settings& settings) { imp_->init(settings); }
  int uninit() { return imp_->uninit(); }
  // Never waits: safe on the event loop (see Website_Refer_Stat_Manager_Imp::add_stat_item).
  int add_stat_item(const std::string& ref_page, const std::uint8_t cid[id_size]) {
    return imp_->add_stat_item(ref_page, cid);
  }
  std::uint64_t dropped_items() const { return imp_->dropped_items(); }

 private:
  Website_Refer_Stat_Manager() : imp_(std::make_unique<Website_Refer_Stat_Manager_Imp>()) {}

  std::unique_ptr<Website_Refer_Stat_Manager_Imp> imp_;
};
