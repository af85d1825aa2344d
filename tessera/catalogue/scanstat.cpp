/*
 * Holds the progress of a scan for workers that report it and a reader that polls it. For each
 * file the scan sets the file, then its block total, then the hashing state, and counts blocks
 * from there; the state change logs the fields set before it. Each method takes the one lock,
 * except get_filenum, which reads an atomic.
 */
#include "tessera/catalogue/scanstat.h"

namespace {
// Made during static initialisation, before any thread runs.
scanstat& g_scanstat = scanstat::instance();
}  // namespace

scanstat& scanstat::instance() {
  static scanstat* the_instance = new scanstat();  // never destroyed: threads may outlive exit
  return *the_instance;
}

void scanstat::set_scan_stat(std::uint32_t stat) {
  Critical_Section_Guard guard(lock_);
  KX_LOG_DEBUG(class_logger(), "set_scan_stat:stat:" << stat);
  // Only this setter refuses; set_scan_stat2 changes the state whatever it was.
  if (stat == SCAN_SCANNING && stat_ != SCAN_IDLE) return;
  // Kept so that a state which ends between two polls is still seen by get_scan_stat.
  if (stat != SCAN_IDLE) last_stat_ = stat;
  stat_ = stat;
  if (stat == SCAN_COMPUTING_IDS) {
    next_progress_log_ = std::chrono::steady_clock::now() + progress_log_interval;
    KX_LOG_INFO(class_logger(), "hashing file " << fileindex_ << " of " << filenum_ << ": " << filepath_ << " ("
                                                << total_block_ << " blocks)");
  }
  // The gathered names and the two file totals outlive the end of a run; only reset clears them
  // all.
  if (stat == SCAN_IDLE) {
    filenum_ = -1;
    fileindex_ = total_block_ = cur_block_ = -1;
    filepath_.clear();
  }
}

void scanstat::set_scan_stat2(std::uint32_t stat, std::int32_t filenum) {
  Critical_Section_Guard guard(lock_);
  KX_LOG_DEBUG(class_logger(), "set_scan_stat2:stat:" << stat);
  if (stat != SCAN_IDLE) last_stat_ = stat;
  stat_ = stat;
  filenum_ = filenum;
}

// Both block fields go back to -1, meaning not known yet, until set_total_block is called. The
// path also joins the list that get_file_names empties.
void scanstat::set_scan_file(std::int32_t index, const std::string& path) {
  Critical_Section_Guard guard(lock_);
  KX_LOG_DEBUG(class_logger(), "scan_index=" << index << " scan_file=" << path);
  fileindex_ = index;
  filepath_ = path;
  file_names_.push_back(path);
  total_block_ = cur_block_ = -1;
}

void scanstat::set_total_block(std::int32_t n) {
  Critical_Section_Guard guard(lock_);
  total_block_ = n;
  // Must come before the first inc_cur_block, which would otherwise count up from -1.
  cur_block_ = 0;
}

void scanstat::inc_cur_block() {
  Critical_Section_Guard guard(lock_);
  ++cur_block_;
  const auto now = std::chrono::steady_clock::now();
  if (stat_ != SCAN_COMPUTING_IDS || now < next_progress_log_) return;
  // Counted from now and not from the missed time, so one slow block is followed by one log line
  // and not by a burst. The steady clock keeps changes of the wall clock from affecting this.
  next_progress_log_ = now + progress_log_interval;
  KX_LOG_INFO(class_logger(), "hashing file " << fileindex_ << " of " << filenum_ << ": " << filepath_ << ", block "
                                              << cur_block_ << " of " << total_block_);
}

void scanstat::set_total_filenum_stat(std::uint32_t n) {
  Critical_Section_Guard guard(lock_);
  KX_LOG_DEBUG(class_logger(), "before set_total_filenum_stat,total_num:" << total_filenum_);
  total_filenum_ = n;
  KX_LOG_DEBUG(class_logger(), "after set_total_filenum_stat,total_num:" << total_filenum_);
}

void scanstat::set_scan_filenum_stat(std::uint32_t total, std::uint32_t released) {
  Critical_Section_Guard guard(lock_);
  KX_LOG_DEBUG(class_logger(), "before set_scan_filenum_stat,total_num:"
                                   << total_filenum_ << ",release num:" << released_);
  total_filenum_ = total;
  released_ = released;
  KX_LOG_DEBUG(class_logger(), "after set_scan_filenum_stat,total_num:"
                                   << total_filenum_ << ",release num:" << released_);
}

// Changes the released count alone and keeps the total.
void scanstat::set_scan_filenum_stat(std::uint32_t released) {
  Critical_Section_Guard guard(lock_);
  KX_LOG_DEBUG(class_logger(), "before set_scan_filenum_stat,total_num:"
                                   << total_filenum_ << ",release num:" << released_);
  released_ = released;
  KX_LOG_DEBUG(class_logger(), "after set_scan_filenum_stat,total_num:"
                                   << total_filenum_ << ",release num:" << released_);
}

void scanstat::get_scan_stat(std::uint32_t& stat, std::int32_t& filenum, std::int32_t& fileindex,
                             std::string& filepath, std::int32_t& total_block,
                             std::int32_t& cur_block) {
  Critical_Section_Guard guard(lock_);
  stat = stat_;
  // If hashing (2) ends and the state goes idle, the first call reports 2 and the next 0. The
  // per-file fields are already cleared by then, so that first call can give state 2 with index -1
  // and an empty path.
  if (stat_ == SCAN_IDLE) {
    stat = last_stat_;
    last_stat_ = SCAN_IDLE;
  }
  KX_LOG_DEBUG(class_logger(), "get_scan_stat:stat:" << stat);
  filenum = filenum_;
  fileindex = fileindex_;
  filepath = filepath_;
  total_block = total_block_;
  cur_block = cur_block_;
}

void scanstat::get_file_counts(std::uint32_t& total_filenum, std::uint32_t& released) {
  Critical_Section_Guard guard(lock_);
  total_filenum = total_filenum_;
  released = released_;
}

void scanstat::get_file_names(std::list<std::string>& names) {
  Critical_Section_Guard guard(lock_);
  // Without this the swap would put the caller's old names into the record. The swap itself copies
  // no strings while the lock is held.
  names.clear();
  names.swap(file_names_);
}

std::int32_t scanstat::get_filenum() const {
  // Relaxed order suffices for one number on its own; it says nothing about the other fields at
  // that moment.
  return filenum_.load(std::memory_order_relaxed);
}

void scanstat::reset() {
  Critical_Section_Guard guard(lock_);
  stat_ = last_stat_ = SCAN_IDLE;
  filenum_ = -1;
  fileindex_ = total_block_ = cur_block_ = -1;
  filepath_.clear();
  total_filenum_ = released_ = 0;
  file_names_.clear();
}
