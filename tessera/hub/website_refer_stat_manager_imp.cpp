/*
 * Stores one row per referral, the referring page's host and a CID, in an SQLite table for the
 * current day. add_stat_item only queues the item under mutex_ and wakes the worker; svc takes
 * items one at a time, and record makes the day's table when needed and inserts the row. The
 * database handle and the table state are used without the lock, so init opens the database before
 * the worker starts and uninit closes it only after joining the worker.
 */
#include "tessera/hub/website_refer_stat_manager_imp.h"

#include "common/text_helpers.h"
#include "tessera/core/seed_host_app.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Local time, so a new table begins at local midnight.
std::tm local_date(std::time_t now) {
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

// Compares just the three fields that create_current_stat_table stores.
bool same_day(const std::tm& a, const std::tm& b) {
  return a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

// Finalizes a prepared statement however the function using it ends.
struct Statement {
  // Stays null when the prepare fails, which sqlite3_finalize accepts.
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

}  // namespace

Referral_Stat_Settings referral_stat_settings(const SeedHostApp& app) {
  Referral_Stat_Settings settings;
  // The struct's own values are passed as the fallbacks.
  settings.db_path = app.get_string("seedhost.stat_ref.file", settings.db_path.c_str());
  settings.totals_table = app.get_string("seedhost.ref_total.file", settings.totals_table.c_str());
  return settings;
}

Website_Refer_Stat_Manager_Imp::~Website_Refer_Stat_Manager_Imp() {
  // Destroying a std::thread that is still joinable ends the process, so the worker is joined here
  // if uninit was not called.
  if (worker_.joinable()) uninit();
  close_db();
}

void Website_Refer_Stat_Manager_Imp::init(const Referral_Stat_Settings& settings) {
  // A second init while the worker runs is ignored, its settings included.
  if (worker_.joinable()) return;
  KX_LOG_DEBUG(class_logger(), "init.");
  settings_ = settings;
  is_current_table_create_ = false;
  // A failed open does not stop init: record tries again with each item while there is no
  // database.
  open_db();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
    capacity_ = settings.queue_capacity;
  }
  // Started last: svc returns at once if it finds active_ still false.
  worker_ = std::thread([this] { svc(); });
}

// Items still queued are discarded, while one being recorded is finished, since join waits for it.
// Returns -1 when no worker was running.
int Website_Refer_Stat_Manager_Imp::uninit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    queue_.clear();
  }
  has_items_.notify_all();
  int result = -1;
  if (worker_.joinable()) {
    worker_.join();
    result = 0;
  }
  close_db();
  KX_LOG_DEBUG(class_logger(), "uninit.");
  return result;
}

int Website_Refer_Stat_Manager_Imp::add_stat_item(const std::string& ref_page, const std::uint8_t cid[id_size]) {
  KX_LOG_DEBUG(class_logger(), "add stat item, ref_page=" << ref_page << " cid=" << id_to_hex40(cid));
  Item item;
  item.domain = get_url_host(ref_page);
  // A page without a host is skipped and reported as success.
  if (item.domain.empty()) return 0;
  if (item.domain.size() > max_domain_length) item.domain.resize(max_domain_length);
  std::memcpy(item.cid.data(), cid, id_size);

  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return -1;
    if (queue_.size() < capacity_) {
      queue_.push_back(std::move(item));
      dropping_ = false;
    } else {
      const std::uint64_t dropped = ++dropped_;
      // Only the first drop of a run is logged; the next accepted item arms the warning again.
      // With the counter at 0, two drops in a row log "1" and stay silent for the second; after
      // one item gets in, the next drop logs "3".
      if (!dropping_) {
        KX_LOG_WARN(class_logger(), "stat queue full, dropping items; dropped so far: " << dropped);
      }
      dropping_ = true;
      return -1;
    }
  }
  // Notified after the lock is released, so the woken worker does not run straight into a held
  // mutex.
  has_items_.notify_one();
  return 0;
}

void Website_Refer_Stat_Manager_Imp::svc() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      has_items_.wait(lock, [this] { return !active_ || !queue_.empty(); });
      // Tested before the queue is read, so shutdown wins over waiting items.
      if (!active_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so slow database work does not hold up add_stat_item. An exception
    // leaving the thread function would end the process; caught here, it costs one item.
    try {
      record(item);
    } catch (const std::exception& e) {
      KX_LOG_ERROR(class_logger(), "Thread exception: " << e.what());
    } catch (...) {
      KX_LOG_ERROR(class_logger(), "Unknown exception in thread");
    }
  }
}

int Website_Refer_Stat_Manager_Imp::record(const Item& item) {
  KX_LOG_DEBUG(class_logger(), "insert stat item, domain=" << item.domain << " cid=" << id_to_hex40(item.cid.data()));
  // The date is that of recording, not of queueing: an item queued just before midnight may land
  // in the next day's table.
  const std::tm today = local_date(clock_());
  if (!same_day(today, current_date_)) is_current_table_create_ = false;
  // The flag stays false when the open or the create fails, so the next item tries both again.
  if (!is_current_table_create_) {
    if (stat_db_ == nullptr) open_db();
    if (stat_db_ != nullptr) create_current_stat_table(today);
  }
  if (!is_current_table_create_) return -1;
  if (insert_record(item) != 0) return -1;
  KX_LOG_DEBUG(class_logger(), "stat update complete.");
  return 0;
}

int Website_Refer_Stat_Manager_Imp::create_current_stat_table(const std::tm& today) {
  char date[48];
  // tm_year counts from 1900 and tm_mon from 0: for 5 March 2024 they are 124 and 2, which gives
  // "20240305" and the table "stat_20240305".
  std::snprintf(date, sizeof date, "%04d%02d%02d", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  current_date_text_ = date;
  current_table_name_ = "stat_" + current_date_text_;
  KX_LOG_DEBUG(class_logger(), "create_current_stat_table, name=" << current_table_name_);
  current_date_ = std::tm{};
  current_date_.tm_mday = today.tm_mday;
  current_date_.tm_mon = today.tm_mon;
  current_date_.tm_year = today.tm_year;
  if (create_table(current_table_name_) != 0) return -1;
  is_current_table_create_ = true;
  return 0;
}

// The name is made here from the date alone, never from outside input.
int Website_Refer_Stat_Manager_Imp::create_table(const std::string& name) {
  KX_LOG_DEBUG(class_logger(), "create table, name=" << name);
  // The columns have no declared type, so SQLite keeps the values as they are bound: the domain as
  // text, the CID as a blob.
  const std::string sql = "create table " + name + "( domain, cid );";
  char* error = nullptr;
  if (sqlite3_exec(stat_db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return 0;
  KX_LOG_WARN(class_logger(), "sqlite3_exec failed. errmsg=" << (error != nullptr ? error : "")
                                                               << " code=" << sqlite3_errcode(stat_db_));
  // SQLite allocated the text, so it is freed with sqlite3_free, and only after the log line has
  // used it.
  sqlite3_free(error);

  // Most often the table is there already: the service restarted on the same day.
  Statement count;
  if (sqlite3_prepare_v2(stat_db_, "select count(*) from sqlite_master where tbl_name = ?;", -1, &count.handle,
                         nullptr) != SQLITE_OK ||
      sqlite3_bind_text(count.handle, 1, name.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(count.handle) != SQLITE_ROW) {
    KX_LOG_WARN(class_logger(), "sqlite3_exec failed. errmsg=" << sqlite3_errmsg(stat_db_));
    return -1;
  }
  const int found = sqlite3_column_int(count.handle, 0);
  // Rows already in the table stay, and the new ones are added to them.
  if (found == 1) {
    KX_LOG_DEBUG(class_logger(), "table already exists.");
    return 0;
  }
  KX_LOG_WARN(class_logger(), "table not exists. count=" << found);
  return -1;
}

int Website_Refer_Stat_Manager_Imp::insert_record(const Item& item) {
  KX_LOG_DEBUG(class_logger(), "insert records( " << item.domain << ", " << id_to_hex40(item.cid.data()) << " ) to "
                                                  << current_table_name_);
  // The CID goes in as its 20 raw bytes: the blob that unhex makes of its hex text.
  const std::string sql = "insert into " + current_table_name_ + " (domain, cid) values (?, ?);";
  // SQLite cannot bind a table name, so that is part of the statement's text. The domain and the
  // CID are bound, so their bytes are not parsed as SQL.
  Statement insert;
  if (sqlite3_prepare_v2(stat_db_, sql.c_str(), -1, &insert.handle, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(insert.handle, 1, item.domain.data(), static_cast<int>(item.domain.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_blob(insert.handle, 2, item.cid.data(), static_cast<int>(item.cid.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_step(insert.handle) != SQLITE_DONE) {
    // A lock held by another process for longer than the busy timeout ends here too. The item is
    // not tried again.
    KX_LOG_WARN(class_logger(), "sqlite3_exec failed. errmsg=" << sqlite3_errmsg(stat_db_));
    return -1;
  }
  return 0;
}

int Website_Refer_Stat_Manager_Imp::open_db() {
  if (sqlite3_open(settings_.db_path.c_str(), &stat_db_) != SQLITE_OK) {
    KX_LOG_WARN(class_logger(), "sqlite3_open failed. errmsg=" << sqlite3_errmsg(stat_db_));
    // sqlite3_open normally yields a handle even when it fails: the error text is read from it,
    // and it must still be closed. The null afterwards tells record to open again.
    sqlite3_close(stat_db_);
    stat_db_ = nullptr;
    return -1;
  }
  // The console reads and totals the same file from its own process.
  sqlite3_busy_timeout(stat_db_, settings_.busy_timeout_ms);
  KX_LOG_DEBUG(class_logger(), "database opened. name=" << settings_.db_path);
  return 0;
}

void Website_Refer_Stat_Manager_Imp::close_db() {
  if (stat_db_ == nullptr) return;
  sqlite3_close(stat_db_);
  KX_LOG_DEBUG(class_logger(), "db closed. name=" << settings_.db_path);
  // Lets the destructor call this again after uninit without closing twice.
  stat_db_ = nullptr;
}
