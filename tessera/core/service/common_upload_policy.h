// The upload policy's settings, read through the application object. The publish service
// builds one at start-up and never consults it.
#pragma once

class SeedHostApp;

// A fixed snapshot of the settings: no member changes after construction, so a policy with newer
// values needs a new object.
class CommonUploadPolicy {
 public:
  // The application object is used only during the call; no reference to it is kept.
  explicit CommonUploadPolicy(const SeedHostApp& app);

  int max_connections() const { return max_connections_; }
  int p2p50_max_upload_percent() const { return p2p50_max_upload_percent_; }
  int p2p40_max_upload_percent() const { return p2p40_max_upload_percent_; }
  int little_file_ubound_kb() const { return little_file_ubound_kb_; }
  int small_file_ubound_kb() const { return small_file_ubound_kb_; }
  int medium_file_ubound_kb() const { return medium_file_ubound_kb_; }
  // In MB, while the three bounds above are in KB: the defaults 2048, 5120 and 15360 KB are 2, 5
  // and 15 MB, against 50 MB here.
  int big_file_lbound_mb() const { return big_file_lbound_mb_; }
  int nat2nonat_percent() const { return nat2nonat_percent_; }
  int p2p_old2new_percent() const { return p2p_old2new_percent_; }
  bool speedup_mode_enabled() const { return speedup_mode_enabled_; }

 private:
  int max_connections_;
  int p2p50_max_upload_percent_;
  int p2p40_max_upload_percent_;
  int little_file_ubound_kb_;
  int small_file_ubound_kb_;
  int medium_file_ubound_kb_;
  int big_file_lbound_mb_;
  int nat2nonat_percent_;
  int p2p_old2new_percent_;
  bool speedup_mode_enabled_;
};
