/*
 * Takes download statistics and movie-id drops off the callers' threads. The public methods copy
 * their arguments into a command and push it on queue_; run() pops the commands one at a time on
 * the worker thread and hands them to handle_action(). The file list and the retry lists are used
 * without a lock by run() and the handlers it calls, so those must stay on that one thread. A
 * failed movie drop is kept with its due time, and run() serves due drops before each pop. Callers
 * learn of no failure; it shows up in the log.
 */
#include "tessera/hub/cid_down_times_handler.h"

#include "tessera/core/seed_host_app.h"
#include "platform/names/host_lookups.h"
#include "tessera/core/time_helpers.h"
#include "tessera/hub/daily_stat_file.h"
#include "tessera/hub/movie_union.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The network's statistics hub; a setting, since it belongs to the network the server joins.
constexpr const char* default_stat_hub = "stathub.quma.invalid";
constexpr int default_capacity = 8192;
// A larger queue would only be a typing error: its storage is allocated in one piece.
constexpr int largest_capacity = 1 << 20;
constexpr int default_pop_wait_ms = 3000;
// The queue cannot be woken by a stop request, so no single pop waits longer than this.
constexpr int longest_pop_ms = 1000;
constexpr std::int64_t stat_hub_refresh_ms = 3600 * 1000;
// The pause before a failed movie drop is tried again doubles up to this length.
constexpr std::chrono::milliseconds longest_retry_delay(600 * 1000);

// Guards the creation and deletion of the instance, not its use: a pointer from instance() must no
// longer be in use when delete_instance() succeeds.
std::mutex instance_mutex;
std::unique_ptr<CIDDownTimesHandler> the_instance;

int capacity_setting(SeedHostApp& app) {
  return app.get_int_in("seedhost.cid.downtimes.action.queue.capacity", default_capacity, 1, largest_capacity);
}

}  // namespace

CIDDownTimesHandler* CIDDownTimesHandler::instance() {
  std::lock_guard<std::mutex> lock(instance_mutex);
  if (!the_instance) the_instance = std::make_unique<CIDDownTimesHandler>(SeedHostApp::instance());
  return the_instance.get();
}

bool CIDDownTimesHandler::delete_instance() {
  std::lock_guard<std::mutex> lock(instance_mutex);
  if (!the_instance) return true;
  // When the thread does not end the object is kept, since destroying it would free the queue and
  // lists under that thread; a later call can try again. instance() blocks meanwhile, as the lock
  // is held during the wait.
  if (!the_instance->terminate()) return false;
  the_instance.reset();
  return true;
}

// The settings read here stay fixed for the object's life, whereas the stat hub, the movie union
// settings and the server key are read again while run() works. pop_wait_ms_ is initialised from
// pop_wait_setting_, which must therefore be declared before it.
CIDDownTimesHandler::CIDDownTimesHandler(SeedHostApp& app)
    : app_(app),
      queue_(capacity_setting(app)),
      stat_enabled_(app.get_int("seedhost.cid.downtimes.stat.enabled", 0) == 1),
      pop_wait_setting_(app.get_int("seedhost.cid.downtimes.action.queue.empty.waitms", default_pop_wait_ms)),
      pop_wait_ms_(pop_wait_setting_),
      stat_file_prefix_(app.get_string("seedhost.cid.downtimes.stat.file", "")),
      peer_query_enabled_(app.get_int("seedhost.query.online.peerrc.count.enabled", 1) == 1),
      retry_delay_(app.get_int("seedhost.movie.union.retry.delay.ms", 5000)),
      clock_(now_ms) {
  if (pop_wait_ms_ < 1) {
    // A pop that waits for ever would never notice a stop request.
    KX_LOG_WARN(class_logger(), "seedhost.cid.downtimes.action.queue.empty.waitms=" << pop_wait_setting_
                                                                                    << " would wait for ever, using "
                                                                                    << default_pop_wait_ms);
    pop_wait_ms_ = default_pop_wait_ms;
  }
  // Even the default of 3000 is cut to 1000 here, so the loop looks for a stop request about once
  // a second when idle.
  pop_wait_ms_ = std::min(pop_wait_ms_, longest_pop_ms);
  // With no pause, a failed drop would be due again at once and run_due_retries() would repeat it
  // without returning to the queue.
  if (retry_delay_.count() < 1) retry_delay_ = std::chrono::milliseconds(5000);
  set_queue_info(&queue_);
}

CIDDownTimesHandler::~CIDDownTimesHandler() = default;

// The public methods test stat_enabled_ first, so with statistics off a bad cid is not even
// logged.
bool CIDDownTimesHandler::valid(const std::uint8_t* cid, std::size_t length, const char* function_name) {
  if (cid != nullptr && length == id_size) return true;
  KX_LOG_WARN(class_logger(), "invalid parameters in " << function_name << "() function!");
  return false;
}

// Copies id_size bytes, so valid() must have accepted the cid before. The command then holds its
// own copy and the caller's buffer may go.
CIDDownTimesHandler::CIDDownTimesCmd CIDDownTimesHandler::file_command(std::uint32_t type, const std::uint8_t* cid,
                                                                      std::uint64_t filesize) {
  CIDDownTimesCmd cmd;
  cmd.type = type;
  std::memcpy(cmd.cid, cid, id_size);
  cmd.filesize = filesize;
  return cmd;
}

bool CIDDownTimesHandler::push(const CIDDownTimesCmd& cmd, const char* failure_text) {
  if (queue_.push(cmd, -1)) return true;
  KX_LOG_WARN(class_logger(), failure_text);
  return false;
}

void CIDDownTimesHandler::register_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize) {
  if (!stat_enabled_ || !valid(cid, length, "register_cid_downtimes")) return;
  push(file_command(register_cid, cid, filesize), "push register_cid_downtimes cmd to queue failed.");
}

void CIDDownTimesHandler::unregister_cid_downtimes(const std::uint8_t* cid, std::size_t length,
                                                   std::uint64_t filesize) {
  if (!stat_enabled_ || !valid(cid, length, "unregister_cid_downtimes")) return;
  if (push(file_command(unregister_cid, cid, filesize), "push unregister_cid_downtimes cmd to queue failed.")) {
    KX_LOG_WARN(class_logger(), "push unregister_cid_downtimes cmd to queue success.");
  }
}

void CIDDownTimesHandler::query_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize,
                                              std::uint64_t uploaded, const std::uint32_t counters[5]) {
  if (!stat_enabled_ || !valid(cid, length, "query_cid_downtimes")) return;
  CIDDownTimesCmd cmd = file_command(query_cid, cid, filesize);
  cmd.uploaded = uploaded;
  // A null pointer leaves the command's own initial counters in place.
  if (counters != nullptr) std::copy(counters, counters + 5, cmd.counters);
  push(cmd, "push query_cid_downtimes cmd to queue failed.");
}

// Does not depend on stat_enabled_: a drop is queued with statistics off too, and needs just a
// running worker thread to be handled.
void CIDDownTimesHandler::cancel_movie(std::uint32_t mid) {
  CIDDownTimesCmd cmd;
  cmd.type = cancel_movie_id;
  cmd.mid = mid;
  push(cmd, "push cancel movie cmd to queue failed.");
}

void CIDDownTimesHandler::run() {
  // Either switch is enough to keep the thread. With both off it ends at once, and run() takes
  // nothing off the queue.
  if (!stat_enabled_ && !peer_query_enabled_) {
    KX_LOG_WARN(class_logger(), "stat-hub processing disabled, so stat-hub handler will not run!");
    return;
  }
  KX_LOG_INFO(class_logger(), "stat-hub handler thread started now.");
  refresh_stat_hub();
  std::int64_t last_refresh = clock_();
  for (;;) {
    // Comes before the pop, so that a drop already due does not sit through another wait.
    run_due_retries();
    CIDDownTimesCmd cmd;
    const bool got = queue_.pop(cmd, next_pop_wait());
    const std::int64_t now = clock_();
    // Updated after idle pops as well, in seconds, so the value moves on even when no commands
    // arrive.
    last_active_.store(static_cast<std::uint64_t>(now / 1000));
    if (!got) {
      // Polls without waiting, as the pop has already supplied the pause.
      if (wait_for_stop(0)) break;
      KX_LOG_TRACE(class_logger(), "get action cmd failed.");
      continue;
    }
    handle_action(cmd);
    // Reached after a handled command only: an idle worker refreshes with the first command that
    // arrives once the hour has passed.
    if (now - last_refresh > stat_hub_refresh_ms) {
      last_refresh = now;
      refresh_stat_hub();
    }
    // A queue that never runs empty must not keep the thread from its stop request.
    if (wait_for_stop(0)) break;
  }
  if (!retries_.empty()) {
    KX_LOG_WARN(class_logger(), retries_.size() << " movie ids waiting for another drop are not dropped.");
  }
  KX_LOG_WARN(class_logger(), "stat-hub handler thread stopped.");
}

void CIDDownTimesHandler::refresh_stat_hub() {
  const std::string host = app_.get_string("seedhost.stat.hub", default_stat_hub);
  // Nothing contacts the stat hub: its address is kept as far as it is known, and never waited
  // for (a lookup that hangs must hold up neither the drops nor a stop).
  names::Host_Answer answer;
  const bool known = names::Host_Lookups::shared().latest(host, answer) && answer.error == 0;
  // Without a usable answer the previous address gives way to an empty string.
  stat_hub_address_ = known ? answer.address.get_host_addr() : "";
  stat_hub_port_ = app_.get_int("seedhost.stat.hub.port", 0);
}

void CIDDownTimesHandler::handle_action(const CIDDownTimesCmd& cmd) {
  switch (cmd.type) {
    case register_cid:
      handle_register(cmd);
      break;
    case unregister_cid:
      handle_unregister(cmd);
      break;
    case query_cid:
      handle_query(cmd);
      break;
    case cancel_movie_id:
      handle_cancel_movie(cmd, 0);
      break;
    default:
      KX_LOG_WARN(class_logger(), "unknown action type: " << cmd.type);
  }
}

// Size and cid together identify a file, so the same cid with another size is a separate entry.
CIDDownTimesHandler::Key CIDDownTimesHandler::key_of(const CIDDownTimesCmd& cmd) {
  Key key{cmd.filesize, {}};
  std::copy(cmd.cid, cmd.cid + id_size, key.second.begin());
  return key;
}

void CIDDownTimesHandler::handle_register(const CIDDownTimesCmd& cmd) {
  const std::string hex = id_to_hex40(cmd.cid);
  KX_LOG_INFO(class_logger(), "begin to handle register cmd: CID=" << hex << ", filesize=" << cmd.filesize);
  // The value is the time of the file's last query in milliseconds, 0 before the first.
  // Registering a file again leaves its entry, and so that time, untouched.
  if (!registered_.emplace(key_of(cmd), 0).second) {
    KX_LOG_WARN(class_logger(), "CID(" << hex << ") already in the list, no need to register.");
    return;
  }
  KX_LOG_INFO(class_logger(), "successfully register CID(" << hex << ") to cid-downtimes list.");
  // The new file gets its first statistics line at once.
  CIDDownTimesCmd query = cmd;
  // The copy keeps cid and size, so the query finds the entry just made unless an unregister is
  // handled before it.
  query.type = query_cid;
  query.uploaded = 0;
  push(query, "push query_cid_downtimes cmd to queue failed.");
}

void CIDDownTimesHandler::handle_unregister(const CIDDownTimesCmd& cmd) {
  const std::string hex = id_to_hex40(cmd.cid);
  KX_LOG_INFO(class_logger(), "begin to handle unregister cmd: CID=" << hex << ", filesize=" << cmd.filesize);
  if (registered_.erase(key_of(cmd)) == 0) {
    KX_LOG_WARN(class_logger(), "CID(" << hex << ") not in the cid-list when try to unregister it.");
  }
}

void CIDDownTimesHandler::handle_query(const CIDDownTimesCmd& cmd) {
  const std::string hex = id_to_hex40(cmd.cid);
  KX_LOG_INFO(class_logger(), "begin to handle query cmd: CID=" << hex << ", filesize=" << cmd.filesize);
  auto it = registered_.find(key_of(cmd));
  if (it == registered_.end()) {
    KX_LOG_WARN(class_logger(), "CID(" << hex << ") not in the cid-list when query CID down-times.");
    return;
  }
  const std::int64_t previous = it->second;
  const std::int64_t now = clock_();
  // Moved on before the line is written, so a failed write still starts a new interval. A previous
  // time of 1000000 and a present one of 1060000 give 60 seconds.
  it->second = now;
  // A first query has no previous time: its interval is the seconds since 1970.
  write_stat_line(cmd, (now - previous) / 1000, now);
}

void CIDDownTimesHandler::write_stat_line(const CIDDownTimesCmd& cmd, std::int64_t interval_seconds,
                                          std::int64_t now_ms) {
  if (stat_file_prefix_.empty()) {
    KX_LOG_WARN(class_logger(), "CID down-times stat filepath is empty, please update configuration.");
    return;
  }
  const std::string hex = id_to_hex40(cmd.cid);
  KX_LOG_DEBUG(class_logger(), "begin to dump down-times stat on CID=" << hex);
  const auto now = static_cast<std::time_t>(now_ms / 1000);
  const int fd = open_daily_stat_file(stat_file_prefix_, now, class_logger());
  if (fd < 0) return;
  char line[256];
  // snprintf returns the untruncated length and write() below sends that many bytes, so the buffer
  // must hold the longest line. Three numbers of up to 20 characters and a 40-digit id stay well
  // under 256.
  const int n = std::snprintf(line, sizeof line, "[%s, %" PRId64 "s][%s, %" PRIu64 "][%" PRIu64 ", %d]\n",
                              time_text_hms(now).c_str(), interval_seconds, hex.c_str(), cmd.filesize, cmd.uploaded, 0);
  const ssize_t written = ::write(fd, line, static_cast<std::size_t>(n));
  if (written != n) {
    KX_LOG_WARN(class_logger(), "write() returns " << written << " of " << n << " bytes, errno=" << errno);
  }
  ::close(fd);
}

// Serves new commands, with attempts 0, and due retries, with the number of failures so far.
void CIDDownTimesHandler::handle_cancel_movie(const CIDDownTimesCmd& cmd, int attempts) {
  const std::string key = app_.get_server_id_key();
  // Nothing is scheduled on this path: without a key the drop is given up, a retry included.
  if (key.empty()) {
    KX_LOG_WARN(class_logger(), "because  server_id_key is null so can not drop_mid_of_movie!");
    return;
  }
  // A new drop of a movie id that already waits for another attempt is that same drop.
  if (attempts == 0 && retry_due_.contains(cmd.mid)) {
    KX_LOG_DEBUG(class_logger(), "movie id " << cmd.mid << " already waits for another drop attempt.");
    return;
  }
  Movie_Union_Settings settings = Movie_Union_Settings::read(app_);
  // Gives the drop a way to notice a stop request, since it runs on the very thread that polls for
  // one.
  settings.stopped = [this] { return wait_for_stop(0); };
  const int result = drop_mid_of_movie(settings, key, cmd.mid);
  KX_LOG_DEBUG(class_logger(), "drop_mid_of_movie ret:" << result);
  // Just a negative result leads to another attempt.
  if (result >= 0) return;
  ++attempts;
  // Ties the waiting drops to the queue's capacity, so that a long outage cannot grow the list
  // without bound.
  if (retries_.size() >= static_cast<std::size_t>(queue_.capacity())) {
    KX_LOG_WARN(class_logger(), "too many movie drops waiting for another attempt; movie id " << cmd.mid
                                                                                            << " is not retried.");
    return;
  }
  // Doubled per failure up to the ceiling: a server that is down for hours is still asked,
  // a few times an hour.
  auto pause = retry_delay_;
  // With 5000 ms the first failure waits 5 s, the second 10 s and the seventh 320 s; the eighth
  // reaches 640 s and is cut to 600 s. Stopping at the ceiling also keeps a high attempt count
  // from overflowing the product.
  for (int i = 1; i < attempts && pause < longest_retry_delay; ++i) pause *= 2;
  // A configured delay above the ceiling is kept: 900000 ms is neither doubled nor cut.
  pause = std::min(pause, std::max(retry_delay_, longest_retry_delay));
  const std::int64_t due = clock_() + pause.count();
  retries_.emplace(due, Retry{cmd, attempts});
  // Must change together with retries_: this entry is what makes a new drop of the same id count
  // as a duplicate.
  retry_due_[cmd.mid] = due;
  KX_LOG_INFO(class_logger(), "movie id " << cmd.mid << " drop failed (attempt " << attempts << "); next attempt in "
                                          << pause.count() << " ms.");
}

void CIDDownTimesHandler::run_due_retries() {
  while (!retries_.empty() && retries_.begin()->first <= clock_()) {
    // Copied and taken out of both lists before the attempt, because handle_cancel_movie() may
    // enter the same id again with a later due time.
    Retry retry = retries_.begin()->second;
    retries_.erase(retries_.begin());
    retry_due_.erase(retry.cmd.mid);
    handle_cancel_movie(retry.cmd, retry.attempts);
    // Looks for a stop after each attempt, so a long run of due drops cannot hold up shutdown;
    // those not reached stay in the list.
    if (wait_for_stop(0)) return;
  }
}

std::int32_t CIDDownTimesHandler::next_pop_wait() const {
  if (retries_.empty()) return pop_wait_ms_;
  const std::int64_t until_due = retries_.begin()->first - clock_();
  // An overdue drop gives zero or less, which must not reach pop() as a wait without end, hence
  // the minimum of 1. With a limit of 1000, a drop due in 400 ms gives 400 and one due in 5000 ms
  // gives 1000. The constructor keeps the limit at 1 or more, as clamp needs.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(until_due, 1, pop_wait_ms_));
}
