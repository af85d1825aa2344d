// CIDDownTimesHandler: the download-count worker. The catalogue registers each published file by
// CID and size, unregisters it when it leaves and asks for its down-times every few minutes;
// each query appends a line to the daily down-times file. The same thread asks the movie-union
// server to drop the movie id of a file that leaves the catalogue, retrying a failed drop without
// limit, with pauses that double up to a ceiling; one drop per movie id waits at a time.
//
// Callers (the catalogue, on the service thread) only push actions onto the bounded queue and
// never wait. The registered-file list, the statistics file and the movie-union calls belong to
// the handler thread alone.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/kx_queue.h"
#include "tessera/core/kx_thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

class SeedHostApp;

class CIDDownTimesHandler : public KXThread {
 public:
  enum Action_Type : std::uint32_t { register_cid = 0, unregister_cid = 1, query_cid = 2, cancel_movie_id = 4 };

  struct CIDDownTimesCmd {
    std::uint32_t type = 0;
    std::uint8_t cid[id_size] = {};
    std::uint64_t filesize = 0;
    std::uint64_t uploaded = 0;      // bytes uploaded since the last query (query)
    std::uint32_t counters[5] = {};  // further counters of a query; not used here
    std::uint32_t mid = 0;           // the movie id to drop (cancel movie)
  };

  // Milliseconds since 1970.
  using Clock = std::function<std::int64_t()>;

  // The process-wide handler, made on first use from the process-wide application object.
  static CIDDownTimesHandler* instance();
  // Ends the process-wide handler's thread and deletes it; false (and kept) when the thread
  // would not end in time.
  static bool delete_instance();

  // Reads its settings from `app`'s main configuration.
  explicit CIDDownTimesHandler(SeedHostApp& app);
  ~CIDDownTimesHandler() override;

  // Queue an action without waiting; the first three only while download counting is enabled.
  // A CID must be 20 bytes.
  void register_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize);
  void unregister_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize);
  void query_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize,
                           std::uint64_t uploaded, const std::uint32_t counters[5]);
  void cancel_movie(std::uint32_t mid);

  // Seconds since 1970 of the thread's latest queue poll; 0 before the first.
  std::uint64_t last_active_time() const { return last_active_.load(); }

  // One action, as the thread carries it out.
  void handle_action(const CIDDownTimesCmd& cmd);

  // Replaces the wall clock (before the thread starts); it also times the drop retries.
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // Drops whose pause is over are tried again; the thread calls it before each pop.
  void run_due_retries();
  // Movie ids waiting for another drop attempt.
  std::size_t pending_drops() const { return retries_.size(); }

 protected:
  void run() override;

 private:
  KX_CLASS_LOGGER("CIDDownTimesHandler")

  using Key = std::pair<std::uint64_t, std::array<std::uint8_t, id_size>>;  // size first, then CID bytes
  struct Retry {
    CIDDownTimesCmd cmd;
    int attempts;  // drops tried so far
  };

  // A command about one file, the CID's first 20 bytes copied.
  static CIDDownTimesCmd file_command(std::uint32_t type, const std::uint8_t* cid, std::uint64_t filesize);
  bool push(const CIDDownTimesCmd& cmd, const char* failure_text);
  static bool valid(const std::uint8_t* cid, std::size_t length, const char* function_name);
  static Key key_of(const CIDDownTimesCmd& cmd);

  void handle_register(const CIDDownTimesCmd& cmd);
  void handle_unregister(const CIDDownTimesCmd& cmd);
  void handle_query(const CIDDownTimesCmd& cmd);
  void handle_cancel_movie(const CIDDownTimesCmd& cmd, int attempts);
  void write_stat_line(const CIDDownTimesCmd& cmd, std::int64_t interval_seconds, std::int64_t now_ms);
  // How long the next pop may wait: the pop wait, or less when a retry falls due sooner.
  std::int32_t next_pop_wait() const;
  void refresh_stat_hub();

  SeedHostApp& app_;
  KXQueue<CIDDownTimesCmd> queue_;
  bool stat_enabled_;
  int pop_wait_setting_;
  std::int32_t pop_wait_ms_;  // what a pop waits at most: 1..1000 ms, so that a stop is seen soon
  std::string stat_file_prefix_;
  bool peer_query_enabled_;
  std::chrono::milliseconds retry_delay_;
  Clock clock_;
  std::atomic<std::uint64_t> last_active_{0};

  // Thread-only state.
  std::map<Key, std::int64_t> registered_;  // time of the latest query, ms since 1970
  std::map<std::uint32_t, std::int64_t> retry_due_;  // movie id -> when it is due (clock ms)
  std::multimap<std::int64_t, Retry> retries_;        // by when it is due
  std::string stat_hub_address_;
  int stat_hub_port_ = 0;
};
