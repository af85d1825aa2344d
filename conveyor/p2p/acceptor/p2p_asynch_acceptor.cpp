#include "conveyor/p2p/acceptor/p2p_asynch_acceptor.h"

#include "platform/proactor/proactor.h"

#include <cerrno>
#include <new>

namespace {

// One loop accepts while peers connect by the thousand within a millisecond. A connection that
// finds the kernel's listen queue full has its SYN dropped and waits out the retransmissions
// (1, 3, 7, 15, 31 s), so a short queue turns a burst into peers that get no answer for half a
// minute instead of an answer or a refusal at once. The queue takes the system's maximum
// (the kernel caps the value at net.core.somaxconn).
constexpr int listen_backlog = 65535;
// Accepts outstanding at once; each completed one issues the next, so the loop drains the
// whole queue in a turn whatever this is.
constexpr int initial_accepts = 5;

}  // namespace

P2P_Asynch_Acceptor::P2P_Asynch_Acceptor(Block_Cache& cache, Config config, Session_Stat_Sink session_stat_sink,
                                         proactor::Proactor* loop, Upload_Window& window)
    : cache_(cache), config_(std::move(config)), session_stat_sink_(std::move(session_stat_sink)), window_(window) {
  proactor(loop);
}

P2P_Asynch_Acceptor::~P2P_Asynch_Acceptor() { stop_check(); }

proactor::Proactor& P2P_Asynch_Acceptor::loop() {
  return proactor() ? *proactor() : *proactor::Proactor::instance();
}

int P2P_Asynch_Acceptor::init(std::uint32_t max_connections) {
  KX_LOG_INFO(class_logger(), "init. max_connection_count=" << max_connections);
  try {
    handlers_.reserve(max_connections);
    for (std::uint32_t i = 0; i < max_connections; ++i) {
      handlers_.push_back(std::make_unique<P2P_Session_Handler>(cache_, config_.session, window_));
      handlers_.back()->on_drained([this, i] { reclaim(i); });
      idle_.push_back(i);
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  counted_.assign(handlers_.size(), false);
  source_.assign(handlers_.size(), std::nullopt);
  timer_ = loop().schedule_timer(*this, nullptr, config_.check_interval, config_.check_interval);
  zero_stat();
  return 0;
}

int P2P_Asynch_Acceptor::open(std::uint16_t port) {
  const ACE_INET_Addr any(port, static_cast<ACE_UINT32>(INADDR_ANY));
  return Acceptor_Base::open(any, 0, false, listen_backlog, 1, &loop(), true, 1, initial_accepts);
}

int P2P_Asynch_Acceptor::fini() {
  KX_LOG_INFO(class_logger(), "fini");
  stop_check();
  return 0;
}

void P2P_Asynch_Acceptor::stop_check() {
  if (timer_ == -1) return;
  loop().cancel_timer(timer_);
  timer_ = -1;
}

std::optional<std::uint32_t> P2P_Asynch_Acceptor::capped_source(const ACE_INET_Addr& remote,
                                                                 const ACE_INET_Addr& local) {
  if (remote.get_type() != AF_INET) return std::nullopt;
  const std::uint32_t source = remote.get_ip_address();
  // The kernel drops packets from one of the host's own addresses that arrive from outside, so
  // such a source is this machine: the console's probe, a local tool.
  if (local.get_type() == AF_INET && source == local.get_ip_address()) return std::nullopt;
  return source;
}

int P2P_Asynch_Acceptor::validate_connection(const proactor::Accept_Result&, const ACE_INET_Addr& remote,
                                             const ACE_INET_Addr& local) {
  KX_LOG_DEBUG(class_logger(), "validate_connection. active.size=" << active_.size() << " idle.size=" << idle_.size());
  // The source cap comes first: a host at its cap is refused for what it holds, never for want
  // of a handler, so its attempts on a full server do not let the cuts close other peers'
  // sessions.
  const std::optional<std::uint32_t> source = capped_source(remote, local);
  if (source && per_source_.held_by(*source) >= config_.max_connections_per_source) {
    ++area_.refuse_connections;
    // One line per thousand: a flood must not flood the log as well.
    if (source_refusals_++ % 1000 == 0) {
      KX_LOG_WARN(class_logger(), "connection refused: its source address holds the most connections allowed. source="
                                      << remote.get_host_addr() << " max_connections_per_source="
                                      << config_.max_connections_per_source << " refused=" << source_refusals_);
    }
    return -1;
  }
  if (idle_.empty()) {
    ++area_.refuse_connections;
    ++full_refusals_;
    return -1;
  }
  admitted_source_ = source;
  return 0;
}

proactor::Service_Handler* P2P_Asynch_Acceptor::make_service_handler() {
  if (idle_.empty()) return nullptr;
  const std::size_t index = idle_.front();
  idle_.pop_front();
  active_.insert(index);
  counted_[index] = false;
  source_[index] = admitted_source_;
  if (admitted_source_) per_source_.add(*admitted_source_);
  admitted_source_.reset();
  ++area_.new_connections;
  KX_LOG_DEBUG(class_logger(), "make_handler. active.size=" << active_.size() << " idle.size=" << idle_.size());
  return handlers_[index].get();
}

void P2P_Asynch_Acceptor::handle_time_out(const ACE_Time_Value&, const void*) { check(); }

void P2P_Asynch_Acceptor::note_new_session(std::size_t index) {
  if (counted_[index] || handlers_[index]->lifetime_record().recv_cmds == 0) return;
  counted_[index] = true;
  ++area_.new_sessions;
}

void P2P_Asynch_Acceptor::reclaim(std::size_t index) {
  if (active_.erase(index) == 0) return;
  P2P_Session_Handler& session = *handlers_[index];
  KX_LOG_DEBUG(class_logger(), "session invalid. handler=" << static_cast<const void*>(&session));
  idle_.push_back(index);
  if (source_[index]) per_source_.remove(*source_[index]);
  source_[index].reset();
  note_new_session(index);
  add_period(area_, session.period_record());
  session.period_record() = {};
  if (config_.session_stat && session_stat_sink_) session_stat_sink_(session.update_life_time());
}

void P2P_Asynch_Acceptor::check() {
  area_.current_sessions = 0;
  const std::size_t active_before = active_.size();
  std::uint32_t cut = 0;
  // A copy: reclaiming changes the set while it is walked.
  const std::set<std::size_t> walk = active_;
  for (const std::size_t index : walk) {
    P2P_Session_Handler& session = *handlers_[index];
    // Taken back as its last operation completed; a cut below may have closed it already.
    if (active_.count(index) == 0) continue;
    if (session.closed() && session.outstanding() == 0) {
      reclaim(index);
      continue;
    }
    const Session_Stat_Record& life = session.update_life_time();
    if (!session.closed()) {
      const std::uint64_t avg_speed = life.life_time > 1000 ? life.send_bytes / (life.life_time / 1000) : 0;
      KX_LOG_TRACE(class_logger(), "life_time=" << life.life_time << " send_bytes=" << life.send_bytes
                                                << " avg_speed=" << avg_speed);
      if (area_.cut_slow_connections + area_.cut_high_connections + area_.cut_long_connections < full_refusals_ &&
          apply_cut_rules(session, life.life_time, life.send_bytes, avg_speed)) {
        ++cut;
      }
    }
    if (life.recv_cmds > 0) ++area_.current_sessions;
    note_new_session(index);
  }
  if (area_.current_sessions > area_.max_sessions) area_.max_sessions = area_.current_sessions;
  area_.current_connections = static_cast<std::uint32_t>(active_.size());
  if (area_.current_connections > area_.max_connections) area_.max_connections = area_.current_connections;
  if (cut > 0) {
    KX_LOG_DEBUG(class_logger(), "exec cut strategy. refuse=" << area_.refuse_connections << " cut=" << cut);
  }
  if (active_.size() < active_before) {
    KX_LOG_DEBUG(class_logger(), "remove invalid sessions. count=" << active_before - active_.size()
                                                                    << " active.size=" << active_.size()
                                                                    << " idle.size=" << idle_.size());
  }
}

bool P2P_Asynch_Acceptor::apply_cut_rules(P2P_Session_Handler& session, std::uint32_t life_time,
                                          std::uint32_t send_bytes, std::uint64_t avg_speed) {
  const void* address = &session;
  if (config_.cut_slow && life_time > config_.low_speed_decision_time && avg_speed < config_.low_speed_threshold) {
    KX_LOG_DEBUG(class_logger(), "session speed too low. force close it. handler=" << address << " speed=" << avg_speed);
    ++area_.cut_slow_connections;
  } else if (config_.cut_high && send_bytes > config_.high_data_threshold) {
    KX_LOG_DEBUG(class_logger(), "session data too high. force close it. handler=" << address
                                                                                   << " send_bytes=" << send_bytes);
    ++area_.cut_high_connections;
  } else if (config_.cut_long && life_time > config_.long_time_threshold) {
    KX_LOG_DEBUG(class_logger(), "session time too long. force close it. handler=" << address
                                                                                   << " lifetime=" << life_time);
    ++area_.cut_long_connections;
  } else {
    return false;
  }
  session.close(close_reason::cut, 0);
  return true;
}

const Upload_Stat_Area& P2P_Asynch_Acceptor::get_stat() {
  check();
  for (const std::size_t index : active_) {
    Session_Stat_Record& period = handlers_[index]->period_record();
    add_period(area_, period);
    period = {};
  }
  return area_;
}
