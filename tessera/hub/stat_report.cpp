/*
 * Creates the process's one Stat_Report on first use and forwards its calls to Stat_Report_Imp.
 */
#include "tessera/hub/stat_report.h"

#include "tessera/core/seed_host_app.h"
#include "tessera/hub/stat_report_imp.h"

#include <mutex>

Stat_Report* Stat_Report::instance() {
  static std::once_flag made;
  static std::unique_ptr<Stat_Report> the_instance;
  std::call_once(made, [] { the_instance.reset(new Stat_Report()); });
  return the_instance.get();
}

Stat_Report::Stat_Report() : imp_(std::make_unique<Stat_Report_Imp>(SeedHostApp::instance())) {}

// Defaulted here because unique_ptr needs the complete Stat_Report_Imp to delete it.
Stat_Report::~Stat_Report() = default;

void Stat_Report::ping() { imp_->ping(); }

void Stat_Report::report_cid_list(std::vector<Cid_List_Entry> entries) { imp_->report_cid_list(std::move(entries)); }
