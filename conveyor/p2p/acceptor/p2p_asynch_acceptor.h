// P2P_Asynch_Acceptor: listens on the P2P port and serves at most max_connections peers with
// that many session handlers, made once at init and reused. A connection that finds no idle
// handler is refused at once. Every half second it checks all sessions: closed ones whose
// operations have all completed go back to the idle handlers (their record to the session
// statistics when that is on), and while fewer sessions have been cut than connections refused
// since the area was last zeroed, open sessions that are too slow, too heavy or too long are
// cut, one for each refusal. It also sums the sessions' traffic for the upload statistics.
//
// The area's new_sessions counts sessions whose first command came since the area was last
// zeroed: each connection once, in the window in which its first command was seen.
// Event-loop thread only.
#pragma once

#include "conveyor/p2p/acceptor/upload_stat_area.h"
#include "conveyor/p2p/session/p2p_session_handler.h"
#include "platform/logging/log.h"
#include "platform/proactor/asynch_acceptor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
  // Cancels the check.
  int fini();

  // Runs the check, then folds every active session's period record into the area (zeroing the
  // record, so no traffic is counted twice) and returns the area.
  const Upload_Stat_Area& get_stat();
  void zero_stat() { area_ = {}; }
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
  // Counts the session's first command into new_sessions, once per connection.
  void note_new_session(std::size_t index);
  // True when a cut rule closed the session.
  bool apply_cut_rules(P2P_Session_Handler& session, std::uint32_t life_time, std::uint32_t send_bytes,
                       std::uint64_t avg_speed);

  Block_Cache& cache_;
  Config config_;
  Session_Stat_Sink session_stat_sink_;
  Upload_Window& window_;
  std::vector<std::unique_ptr<P2P_Session_Handler>> handlers_;
  std::vector<bool> counted_;      // per handler: its connection is in new_sessions already
  std::set<std::size_t> active_;   // handler indexes, so "first" is the lowest index
  std::deque<std::size_t> idle_;
  Upload_Stat_Area area_;
  long timer_ = -1;
};
