/*
 * Keeps the record of one seeded file: its identifiers, block layout, upload window, texts and
 * open descriptor. The constructor derives the layout and, for large files when the setting is on,
 * the window length; check_idle later closes an unused descriptor or moves on a window that has
 * stood too long. Texts objects are immutable and shared between records, so the setters replace
 * them through change_texts. No lock is taken here, so changes to one record must not overlap.
 */
#include "tessera/catalogue/seed_file_info.h"

#include "tessera/core/id_helpers.h"
#include "tessera/core/seed_host_app.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// The usual texts of a record, one copy each for every record: none at all, and the publish
// URL's usual mid with nothing else. Never destroyed: records in static catalogues outlive them.
const std::shared_ptr<const SeedFileInfo::Texts>& shared_no_texts() {
  static const auto* texts = new std::shared_ptr<const SeedFileInfo::Texts>(std::make_shared<const SeedFileInfo::Texts>());
  return *texts;
}

const std::shared_ptr<const SeedFileInfo::Texts>& usual_mid_texts() {
  static const auto* texts = new std::shared_ptr<const SeedFileInfo::Texts>(
      std::make_shared<const SeedFileInfo::Texts>(SeedFileInfo::Texts{"666", {}, {}, {}, {}, {}}));
  return *texts;
}

// Read on first use and kept for the life of the process.
bool big_file_windows_enabled() {
  static const bool enabled =
      SeedHostApp::instance().get_int("seedhost.enable.bigfile.partly.upload.onetime", 0) == 1;
  return enabled;
}

}  // namespace

SeedFileInfo::SeedFileInfo() : texts_(shared_no_texts()) {}

SeedFileInfo::SeedFileInfo(const std::string& url_mid_text, const std::string& file_path,
                           std::uint64_t size, const std::uint8_t* cid_bytes, std::uint32_t cid_len,
                           const std::uint8_t* gcid_bytes, std::uint32_t gcid_len,
                           std::uint32_t unmanaged_flag, std::uint8_t priority_value)
    : path(file_path),
      filesize(size),
      unmanaged(unmanaged_flag),
      priority(priority_value),
      texts_(shared_no_texts()) {
  // texts_ must already point to an object here, because set_url_mid compares with the current
  // text first.
  set_url_mid(url_mid_text);
  // At most 20 bytes are copied, whatever length is passed; a shorter id fills only the front of
  // the array.
  if (cid_bytes != nullptr) std::memcpy(cid.data(), cid_bytes, std::min<std::uint32_t>(cid_len, 20));
  if (gcid_bytes != nullptr) std::memcpy(gcid.data(), gcid_bytes, std::min<std::uint32_t>(gcid_len, 20));
  const std::int64_t now = SeedHostApp::instance().now();
  // An unmanaged file gets no blocks and no window, so reset_block_counters and
  // block_counters_text have nothing to work on.
  if (unmanaged != 0) {
    block_count = 0;
    block_size = 0;
  } else {
    block_geometry(filesize, block_size, block_count);
    if (filesize >= kWindowedFileSize && big_file_windows_enabled()) {
      window_length = upload_window_length(filesize);
    }
  }
  window_start = 0;
  last_activity = static_cast<std::uint64_t>(now);
  KX_LOG_DEBUG(class_logger(), "SeedFileInfo ctor() called, filesize=" << filesize << ", path=" << path
                                   << ", block_size=" << block_size << ", block_count=" << block_count);
}

// Doubles the block size until the count, rounded up, fits kMaxBlocks. The last block may be
// shorter than the others, and an empty file gives a count of 0 with the first block size.
void SeedFileInfo::block_geometry(std::uint64_t filesize, std::uint64_t& block_size_out,
                                  std::uint32_t& block_count_out) {
  std::uint64_t size = kFirstBlockSize;
  std::uint64_t count = (filesize + size - 1) / size;
  while (count > kMaxBlocks) {
    size *= 2;
    count = (filesize + size - 1) / size;
  }
  block_size_out = size;
  block_count_out = static_cast<std::uint32_t>(count);
}

// The added byte makes sixteen windows cover the file despite the rounding: 1600 bytes give 101,
// and 16 * 101 = 1616. If that is below kWindowUnit, the file is split into as many parts as it
// holds whole units, so each window is longer than one unit. A file smaller than one unit keeps
// the sixteenth.
std::uint64_t SeedFileInfo::upload_window_length(std::uint64_t size) {
  std::uint64_t length = size / 16 + 1;
  const std::uint64_t units = size / kWindowUnit;
  if (length < kWindowUnit && units > 0) length = size / units + 1;
  return length;
}

const SeedFileInfo::Texts& SeedFileInfo::no_texts() { return *shared_no_texts(); }

std::string SeedFileInfo::cid_hex() const { return id_to_hex40(cid.data()); }

// Works on a copy, since other records may share the current object. A result equal to one of the
// two common forms goes back to the shared object, so setting the mid "666" on a record without
// other texts keeps no separate copy.
template <class Change>
void SeedFileInfo::change_texts(Change change) {
  Texts texts = this->texts();
  change(texts);
  const bool no_others = texts.vod_url.empty() && texts.buf_adv.empty() && texts.pause_adv.empty() &&
                         texts.running_adv.empty() && texts.text_adv.empty();
  if (no_others && texts.url_mid.empty()) {
    texts_ = shared_no_texts();
  } else if (no_others && texts.url_mid == usual_mid_texts()->url_mid) {
    texts_ = usual_mid_texts();
  } else {
    texts_ = std::make_shared<const Texts>(std::move(texts));
  }
}

void SeedFileInfo::set_url_mid(const std::string& text) {
  // The comparison avoids building a new object when nothing changes; the other setters do the
  // same.
  if (text != url_mid()) change_texts([&](Texts& t) { t.url_mid = text; });
}

void SeedFileInfo::set_vod_url(const std::string& text) {
  if (text != vod_url()) change_texts([&](Texts& t) { t.vod_url = text; });
}

void SeedFileInfo::set_adverts(const std::string& buf, const std::string& pause, const std::string& running,
                               const std::string& text) {
  if (buf == buf_adv() && pause == pause_adv() && running == running_adv() && text == text_adv()) {
    return;
  }
  change_texts([&](Texts& t) {
    t.buf_adv = buf;
    t.pause_adv = pause;
    t.running_adv = running;
    t.text_adv = text;
  });
}

// Compares what identifies the file; counters, window, texts and priority play no part.
bool SeedFileInfo::operator==(const SeedFileInfo& other) const {
  return filesize == other.filesize && cid == other.cid && gcid == other.gcid &&
         path == other.path && mid == other.mid;
}

void SeedFileInfo::advance_upload_window() {
  if (window_length == 0) return;
  const std::uint64_t next = window_start + window_length;
  // Wraps to the start once the next window would begin at or past the end: with 1600 bytes and
  // length 101, the window at 1515 is followed by 0 because 1616 is too far.
  window_start = next < filesize ? next : 0;
  last_activity = static_cast<std::uint64_t>(SeedHostApp::instance().now());
}

std::int32_t SeedFileInfo::bandwidth_score() const { return bandwidth_score(SeedHostApp::instance().now()); }

// Multiplies a size factor, a priority factor of at least 1 and an age factor that favours files
// in service for less than a day. A 500000000-byte file (2) with priority_level 2 (3) that started
// 100000 seconds ago (2) scores 12. A start time of 0 counts as unknown and gives age factor 1.
std::int32_t SeedFileInfo::bandwidth_score(std::int64_t now) const {
  const std::int32_t s = filesize <= 104857600 ? 1 : filesize <= 1073741824 ? 2 : 3;
  const std::int32_t p = std::max<std::int32_t>(static_cast<std::int32_t>(priority_level) + 1, 1);
  std::int32_t t = 1;
  if (service_start_time != 0) {
    const std::int64_t age = now - static_cast<std::int64_t>(service_start_time);
    t = age < 86400 ? 3 : age < 172800 ? 2 : 1;
  }
  const std::int32_t score = s * p * t;
  KX_LOG_DEBUG(class_logger(), "seedfile '" << path << "' bandwith priority score is " << score << " ("
                                            << s << " * " << p << " * " << t << ").");
  return score;
}

// Clears the first count entries, then frees the array if nothing non-zero remains. Counters past
// count are kept, and so is the array when one of them is set.
void SeedFileInfo::Block_Counters::reset(std::uint32_t count) {
  if (!counters_) return;
  for (std::uint32_t i = 0; i < count && i < counters_->size(); ++i) (*counters_)[i] = Block_Counter{};
  const bool all_zero = std::all_of(counters_->begin(), counters_->end(),
                                    [](const Block_Counter& c) { return c.first == 0 && c.second == 0; });
  if (all_zero) counters_.reset();
}

void SeedFileInfo::reset_block_counters() {
  block_counters.reset(block_count);
  block_counter_total = 0;
}

std::string SeedFileInfo::block_counters_text() const {
  if (block_count == 0) return "[]";
  // The divisor is at most block_count, so the step is at least 1 and the loop ends. With 20
  // blocks the step is 20 / 8 = 2 and ten counters are shown, from 0 to 18; the leading number is
  // the average per block.
  const std::uint32_t step = block_count / std::min(block_count, 8u);
  std::string text = "[" + std::to_string(static_cast<std::int32_t>(block_counter_total / block_count)) + " - ";
  for (std::uint32_t i = 0; i < block_count && i < kMaxBlocks; i += step) {
    text += std::to_string(static_cast<std::int32_t>(block_counters[i].second)) + "(" + std::to_string(i) + ") ";
  }
  return text + "]";
}

void SeedFileInfo::set_online_peers(std::int32_t count) {
  // A negative count leaves both the last known number and its time as they were; 0 is a valid
  // count.
  if (count < 0) return;
  online_peers = count;
  online_peers_time = static_cast<std::uint32_t>(std::time(nullptr));
}

void SeedFileInfo::check_idle() {
  const bool idle =
      stat.current_connections() == 0 && stat.recent_new_connections(5) == 0 && stat.pending_uploads() == 0;
  if (idle) {
    if (file_handle < 0) return;
    KX_LOG_WARN(class_logger(), "seedfile '" << path << "' have no activity for a while, so close it now.");
    if (::close(file_handle) != 0) {
      // errno is saved first because the logging below may change it.
      const int error = errno;
      KX_LOG_WARN(class_logger(), "error occurred when close seedfile '" << path << "', errno=" << error
                                      << "(" << std::strerror(error) << ").");
    }
    // Cleared even when close fails: on Linux the descriptor is released anyway, and a second
    // close could hit one that another thread has just opened.
    file_handle = -1;
    return;
  }
  const std::int64_t now = SeedHostApp::instance().now();
  // Reached only while the file is in use. Moves the window on after 300 seconds without a change
  // of last_activity; the move sets that time anew, so the next one is again at least 300 seconds
  // away.
  if (window_length > 0 && now >= static_cast<std::int64_t>(last_activity) + 300) advance_upload_window();
}

// Closes the descriptor at once, whatever the activity. A second call does nothing, since the
// handle is then -1.
void SeedFileInfo::close_file() {
  if (file_handle < 0) return;
  if (::close(file_handle) != 0) {
    KX_LOG_WARN(class_logger(), "close file '" << path << "' failed on opened fd " << file_handle
                                               << ", errno=" << errno);
  }
  file_handle = -1;
}
