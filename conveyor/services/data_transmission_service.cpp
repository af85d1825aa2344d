/*
 * Builds the file server from the loaded settings: a block cache over the published files, a sink
 * for session records, and an acceptor that uses both. init works from the cache upwards and opens
 * the port last, so no connection meets a half-built server. fini goes the other way, because the
 * acceptor holds references to what was built before it.
 */
#include "conveyor/services/data_transmission_service.h"

#include "conveyor/file_system/file_manager.h"
#include "conveyor/file_system/file_system.h"
#include "conveyor/hub/rera_reporters.h"
#include "conveyor/p2p/acceptor/p2p_asynch_acceptor.h"
#include "conveyor/settings/settings.h"
#include "conveyor/statistics/session_stat_database_proxy.h"

#include <sys/resource.h>

#include <cerrno>
#include <limits>

namespace {

// Takes the values over once, when the acceptor is built. A limit of -1 becomes 4294967295 in the
// 32-bit field.
P2P_Asynch_Acceptor::Config acceptor_config(const Settings& s) {
  P2P_Asynch_Acceptor::Config c;
  c.low_speed_threshold = s.low_speed_threshold;
  c.high_data_threshold = s.high_data_threshold;
  c.long_time_threshold = s.long_time_threshold;
  c.low_speed_decision_time = s.low_speed_decision_time;
  c.cut_slow = s.cut_slow;
  c.cut_high = s.cut_high;
  c.cut_long = s.cut_long;
  c.session_stat = s.session_stat;
  c.max_connections_per_source = s.max_connections_per_source;
  // The setting's -1 (no limit) reads as the largest 32-bit value.
  c.session.max_upload_speed = static_cast<std::uint32_t>(s.max_upload_speed);
  c.session.max_request_length = s.max_request_length;
  return c;
}

}  // namespace

Data_Transmission_Service::Data_Transmission_Service() : Service_Object(default_service_list) {}

// Covers an object destroyed without a stop; after an earlier fini the pointers are null and the
// call does nothing.
Data_Transmission_Service::~Data_Transmission_Service() { fini(); }

int Data_Transmission_Service::init(int argc, char** argv) {
  KX_LOG_DEBUG(class_logger(), "init");
  if (!read_args_and_list(argc, argv, class_logger())) return -1;
  const Settings& settings = Settings::instance();

  // The block cache makes its file manager on "../dat/published", which reports its list to the
  // rera hubs of the Hubs settings. A cache that cannot be built could serve no file: the
  // service does not start without it.
  auto manager = std::make_unique<conveyor::File_Manager>(settings.dual_line ? 1 : 0,
                                                          conveyor::make_rera_reporters(settings));
  conveyor::File_System* cache = conveyor::File_System::instance();
  // The file manager is moved in, so the local pointer is empty from here on.
  if (cache->open(settings.io_count, settings.block_count, settings.block_size, settings.elimination_percents,
                  std::move(manager)) != 0) {
    KX_LOG_ERROR(class_logger(), "open block cache failed. err=" << errno);
    return -1;
  }
  block_cache_ = std::make_unique<File_System_Block_Cache>(*cache);

  session_stat_ = std::make_unique<conveyor::Session_Stat_Database_Proxy>("../stat/session_stat");
  // The acceptor's callback captures this reference, so the proxy has to outlive the acceptor;
  // fini resets them in that order.
  conveyor::Session_Stat_Database_Proxy& session_stat = *session_stat_;
  acceptor_ = std::make_unique<P2P_Asynch_Acceptor>(
      *block_cache_, acceptor_config(settings),
      [&session_stat](const Session_Stat_Record& record) { session_stat.add_stat(record); });
  // Without handlers nothing would be served and nothing reclaimed: the service does not run.
  if (acceptor_->init(settings.max_connections) != 0) {
    KX_LOG_ERROR(class_logger(), "P2P acceptor init failed. err=" << errno);
    return -1;
  }
  // Raising comes before checking, so that the warning judges the limit really in force. Neither
  // step can stop the start.
  raise_open_file_limit();
  check_open_file_limit();
  if (acceptor_->open(settings.port) != 0) {
    KX_LOG_ERROR(class_logger(), "P2P acceptor open failed. port=" << settings.port << " err=" << errno);
    return -1;
  }
  return 0;
}

// Lifts the soft limit to the hard one, which needs no privilege: 1024 of 4096 becomes 4096. A
// failure is not reported here, but the check that follows reads the limit afresh.
void Data_Transmission_Service::raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Compares the limit with one descriptor per connection and per published file, plus 64 spare.
// With 400 connections and 1000 files the need is 1464, so a limit of 1024 is logged as too low.
void Data_Transmission_Service::check_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  std::uint64_t files = 0;
  conveyor::File_System* cache = conveyor::File_System::instance();
  if (cache->file_manager()) files = cache->file_manager()->resources().size();
  // Widened to 64 bits first, so that the sum cannot wrap.
  const std::uint64_t need = std::uint64_t(Settings::instance().max_connections) + files + 64;
  // Remembering the need last warned about keeps a repeated call from logging the same shortage
  // again; a changed need is logged anew.
  if (limit.rlim_cur >= need || need == warned_need_) return;
  warned_need_ = need;
  KX_LOG_WARN(class_logger(), "open file limit " << limit.rlim_cur << " is below max_connections + published files + 64 = "
                                                 << need);
}

// Can be called repeatedly: once the three pointers are null it returns at once.
int Data_Transmission_Service::fini() {
  if (!block_cache_ && !acceptor_ && !session_stat_) return 0;
  KX_LOG_DEBUG(class_logger(), "fini");
  if (acceptor_) acceptor_->fini();
  acceptor_.reset();
  session_stat_.reset();
  block_cache_.reset();
  // Comes after the reset of block_cache_, which was built on a reference to this object.
  conveyor::File_System::instance()->close();
  conveyor::File_System::destroy();
  return 0;
}
