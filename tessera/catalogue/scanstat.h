// The one progress record of scanning and publishing: state, file counts, the file in hand and
// its block progress, and the names of the files scanned since the console last asked.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/critical_section.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <string>

enum ScanState : std::uint32_t {
  SCAN_IDLE = 0,
  SCAN_SCANNING = 1,
  SCAN_COMPUTING_IDS = 2,  // the identifiers of a new file are being computed
  SCAN_IDS_READY = 3,      // a file's identifiers came from its records, or a publish run ended
};

class scanstat {
 public:
  KX_CLASS_LOGGER("scanstat")

  static scanstat& instance();

  // A request for SCAN_SCANNING while another state is set is ignored (a running task is not
  // restarted). Idle clears the per-file fields; the last non-zero state is kept for one read.
  // SCAN_COMPUTING_IDS starts the hash of the file in hand: logged at INFO with its place in
  // the scan ("n of N").
  void set_scan_stat(std::uint32_t stat);
  void set_scan_stat2(std::uint32_t stat, std::int32_t filenum);
  void set_scan_file(std::int32_t index, const std::string& path);
  void set_total_block(std::int32_t n);
  // A block hashed; a hash that runs longer than progress_log_interval logs its progress at
  // INFO at that interval, so that a large file shows it is moving.
  void inc_cur_block();
  static constexpr std::chrono::seconds progress_log_interval{10};
  void set_total_filenum_stat(std::uint32_t n);
  void set_scan_filenum_stat(std::uint32_t total, std::uint32_t released);
  void set_scan_filenum_stat(std::uint32_t released);

  // When the state is idle, reports the last non-zero state instead, once.
  void get_scan_stat(std::uint32_t& stat, std::int32_t& filenum, std::int32_t& fileindex,
                     std::string& filepath, std::int32_t& total_block, std::int32_t& cur_block);
  void get_file_counts(std::uint32_t& total_filenum, std::uint32_t& released);
  // Hands over the names gathered since the last call and forgets them.
  void get_file_names(std::list<std::string>& names);
  std::int32_t get_filenum() const;

  // Back to the state of a fresh record (for tests).
  void reset();

 private:
  scanstat() = default;

  mutable Critical_Section_Mutex lock_;
  std::uint32_t stat_ = SCAN_IDLE;
  std::uint32_t last_stat_ = SCAN_IDLE;
  std::atomic<std::int32_t> filenum_{-1};  // read by get_filenum without the lock
  std::int32_t fileindex_ = -1;
  std::string filepath_;
  std::int32_t total_block_ = -1;
  std::int32_t cur_block_ = -1;
  std::uint32_t total_filenum_ = 0;
  std::uint32_t released_ = 0;
  std::list<std::string> file_names_;
  std::chrono::steady_clock::time_point next_progress_log_;
};
