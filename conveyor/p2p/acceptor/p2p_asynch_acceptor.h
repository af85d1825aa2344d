// P2P_Asynch_Acceptor: listens on the P2P port and serves at most max_connections peers with
// that many session handlers, made once at init and reused. A connection whose source address
// holds max_connections_per_source handlers already, or (checked after that) that finds no idle
// handler, is refused at once, before a handler is taken: one host cannot take every handler. A connection this
// machine makes to itself (its source is the address it reached) is not counted against the
// cap; no remote peer can come from one of the host's own addresses.
//
// A session that has closed goes back to the idle handlers the moment its last operation has
// completed (its record to the session statistics when that is on), so that peers that come
// and go fast find a handler. Every half second it checks all sessions: while fewer sessions
// have been cut than connections refused for want of an idle handler since the area was last
// zeroed, open sessions that are too slow, too heavy or too long are cut, one for each such
// refusal (a refusal by the source cap cuts nothing, also while the server is full: a flood
// from one host must not cut the sessions of others). It also sums the sessions' traffic for the upload statistics.
//
// The area's new_sessions counts sessions whose first command came since the area was last
// zeroed: each connection once, in the window in which its first command was seen.
// Event-loop thread only.
#pragma once

#include "common/source_counts.h"
#include "conveyor/p2p/acceptor/upload_stat_area.h"
#include "conveyor/p2p/session/p2p_session_handler.h"
#include "platform/logging/log.h"
#include "platform/proactor/asynch_acceptor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class P2P_Asynch_Acceptor : public proactor::Acceptor_Base {
 public:
  // Copies of the settings taken at construction.
  struct Config {
    std::uint32_t low_speed_threshold = 10240;       // bytes per second
    std::uint32_t high_data_threshold = 20971520;    // bytes
    std::uint32_t long_time_threshold = 300000;      // milliseconds
    std::uint32_t low_speed_decision_time = 20000;   // milliseconds
    bool cut_slow = false;
    bool cut_high = false;
    bool cut_long = false;
    bool session_stat = false;
    std::uint32_t max_connections_per_source = 100;
    ACE_Time_Value check_interval{0, 500000};
    P2P_Session_Handler::Config session;
  };
  // Takes the lifetime record of each reclaimed session when session_stat is on.
  using Session_Stat_Sink = std::function<void(const Session_Stat_Record&)>;

  P2P_Asynch_Acceptor(Block_Cache& cache, Config config, Session_Stat_Sink session_stat_sink,
                      proactor::Proactor* loop = nullptr, Upload_Window& window = Upload_Window::instance());
  ~P2P_Asynch_Acceptor() override;

  // Makes max_connections handlers, all idle, schedules the check and zeroes the area. -1
  // (ENOMEM) when the handlers cannot be made; no check runs then.
  int init(std::uint32_t max_connections);
  // Listens on every local IPv4 address at port: the system's largest listen queue, address
  // reuse, every connection validated, accepts re-issued. 0, or -1 with errno.
  int open(std::uint16_t port);
  // Cancels the check; logs "fini".
  int fini();

  // Runs the check, then folds every active session's period record into the area (zeroing the
  // record, so no traffic is counted twice) and returns the area.
  const Upload_Stat_Area& get_stat();
  void zero_stat() {
    area_ = {};
    full_refusals_ = 0;
  }
  const Upload_Stat_Area& area() const { return area_; }

  // The session check of the timer.
  void check();

  int validate_connection(const proactor::Accept_Result& result, const ACE_INET_Addr& remote,
                          const ACE_INET_Addr& local) override;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

  std::size_t active_count() const { return active_.size(); }
  std::size_t idle_count() const { return idle_.size(); }
  // The n-th handler made at init (tests look at sessions through it).
  P2P_Session_Handler& handler(std::size_t n) { return *handlers_.at(n); }

 protected:
  proactor::Service_Handler* make_service_handler() override;

 private:
  KX_CLASS_LOGGER("P2P_Asynch_Acceptor")

  proactor::Proactor& loop();
  void stop_check();
  // Counts the session's first command into new_sessions, once per connection.
  void note_new_session(std::size_t index);
  // Takes a closed handler whose operations have all completed back into the idle queue.
  void reclaim(std::size_t index);
  // The address a connection is counted under for the source cap; none for the machine's own.
  static std::optional<std::uint32_t> capped_source(const ACE_INET_Addr& remote, const ACE_INET_Addr& local);
  // True when a cut rule closed the session.
  bool apply_cut_rules(P2P_Session_Handler& session, std::uint32_t life_time, std::uint32_t send_bytes,
                       std::uint64_t avg_speed);

  Block_Cache& cache_;
  Config config_;
  Session_Stat_Sink session_stat_sink_;
  Upload_Window& window_;
  std::vector<std::unique_ptr<P2P_Session_Handler>> handlers_;
  std::vector<bool> counted_;      // per handler: its connection is in new_sessions already
  std::vector<std::optional<std::uint32_t>> source_;  // per active handler: its capped source
  std::set<std::size_t> active_;   // handler indexes, so "first" is the lowest index
  std::deque<std::size_t> idle_;
  Source_Counts per_source_;       // active handlers per capped source address
  std::optional<std::uint32_t> admitted_source_;  // from validate_connection to make_service_handler
  std::uint64_t source_refusals_ = 0;             // refused by the source cap, for the log
  Upload_Stat_Area area_;
  std::uint32_t full_refusals_ = 0;  // refused for want of an idle handler since the area was zeroed
  long timer_ = -1;
};
