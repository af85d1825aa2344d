// Website_Refer_Stat_Manager_Imp: records, on a worker thread of its own, one row (referring
// domain, file CID) per answered advert query in a table per local day ("stat_YYYYMMDD") of the
// referral statistics database, which the console reads and totals from its own process.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/id_helpers.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SeedHostApp;

struct Referral_Stat_Settings {
  std::string db_path = "../stat/stat_ref";  // seedhost.stat_ref.file; its folder must exist
  std::string totals_table = "ref_total";    // seedhost.ref_total.file; the console's table
  std::size_t queue_capacity = 4096;
  // How long a statement waits while the console holds the file locked.
  int busy_timeout_ms = 5000;
};

// The keys the service reads from its main settings.
Referral_Stat_Settings referral_stat_settings(const SeedHostApp& app);

class Website_Refer_Stat_Manager_Imp {
 public:
  // A referring host is a DNS name; anything longer is cut to this many bytes.
  static constexpr std::size_t max_domain_length = 255;

  Website_Refer_Stat_Manager_Imp() = default;
  ~Website_Refer_Stat_Manager_Imp();
  Website_Refer_Stat_Manager_Imp(const Website_Refer_Stat_Manager_Imp&) = delete;
  Website_Refer_Stat_Manager_Imp& operator=(const Website_Refer_Stat_Manager_Imp&) = delete;

  // Opens the database (a failure is logged; every later item tries again) and starts the
  // worker. Does nothing while the worker runs.
  void init(const Referral_Stat_Settings& settings = {});
  // Stops taking items, lets the worker finish its current one and joins it; items still
  // queued are discarded. Closes the database. 0, or -1 when no worker ran.
  int uninit();

  // Queues one row for the page's host and the 20-byte CID without ever waiting: the caller is
  // the event loop. 0 when queued, or ignored because the page has no host; -1 when the queue
  // is full (the item is dropped and counted) or stopped.
  int add_stat_item(const std::string& ref_page, const std::uint8_t cid[id_size]);

  // Items refused because the queue was full, since construction.
  std::uint64_t dropped_items() const { return dropped_.load(); }

  // The clock whose local date names the day's table; for tests. Set before init.
  void set_clock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  KX_CLASS_LOGGER("Website_Refer_Stat_Manager_Imp")

  struct Item {
    std::string domain;
    std::array<std::uint8_t, id_size> cid{};
  };

  void svc();
  int record(const Item& item);
  int create_current_stat_table(const std::tm& today);
  int create_table(const std::string& name);
  int insert_record(const Item& item);
  int open_db();
  void close_db();

  Referral_Stat_Settings settings_;
  std::function<std::time_t()> clock_ = [] { return std::time(nullptr); };

  // Worker-thread state: touched only by the worker while it runs, and by init and uninit
  // before it starts and after it ends.
  std::tm current_date_{};
  sqlite3* stat_db_ = nullptr;
  bool is_current_table_create_ = false;
  std::string current_date_text_;
  std::string current_table_name_;

  std::mutex mutex_;  // guards the queue and its flags
  std::condition_variable has_items_;
  std::deque<Item> queue_;
  std::size_t capacity_ = Referral_Stat_Settings{}.queue_capacity;
  bool active_ = true;
  bool dropping_ = false;  // the last item offered was dropped: warn once per run of drops
  std::atomic<std::uint64_t> dropped_{0};
  std::thread worker_;
};
