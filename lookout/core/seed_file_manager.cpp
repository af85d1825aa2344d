#include "lookout/core/seed_file_manager.h"

#include "common/config/config_reader.h"
#include "common/record_name.h"
#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/console_utility.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/request.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

std::mutex instance_lock;
std::unique_ptr<CSeedFileManager> instance_manager;
std::atomic<CSeedFileManager*> instance_pointer{nullptr};

// The recount hook: calls hold the lock shared, so setting it waits for them to end.
struct Hook_Slot {
  std::shared_mutex lock;
  CSeedFileManager::Recount_Hook hook;
};

Hook_Slot& hook_slot() {
  static Hook_Slot slot;
  return slot;
}

void run_recount_hook(CSeedFileManager& manager) {
  Hook_Slot& slot = hook_slot();
  std::shared_lock<std::shared_mutex> hold(slot.lock);
  if (slot.hook) slot.hook(manager);
}

std::uint64_t non_negative(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

// What a lookup does with a record and the ".idx" record read for it.
void apply_idx(SeedFileRecord& record, const CSeedFileManager::Idx_Record& idx) {
  // Divided in unsigned 64 bits: a negative length is a divisor above any size, rate 0. A file
  // not found on disk has no size to divide (all ones would show a wild rate): its rate stays.
  if (idx.vod_length != 0 && record.size != SeedFileRecord::k_unknown_size) {
    record.bitrate = static_cast<std::uint32_t>((record.size * 8) / static_cast<std::uint64_t>(idx.vod_length));
  }
  record.last_modify_time = non_negative(idx.last_modify_time);
  record.state = idx.mid == 1 ? 2 : 0;
  record.buf_adv = idx.buf_adv;
  record.pause_adv = idx.pause_adv;
  record.running_adv = idx.running_adv;
  record.text_adv = idx.text_adv;
  record.quma_url = idx.quma_url;
}

}  // namespace

CSeedFileManager& CSeedFileManager::instance() {
  std::lock_guard<std::mutex> hold(instance_lock);
  if (!instance_manager) {
    instance_manager = std::make_unique<CSeedFileManager>();
    instance_pointer.store(instance_manager.get(), std::memory_order_release);
  }
  return *instance_manager;
}

void CSeedFileManager::destroy() {
  std::unique_ptr<CSeedFileManager> manager;
  {
    std::lock_guard<std::mutex> hold(instance_lock);
    instance_pointer.store(nullptr, std::memory_order_release);
    manager = std::move(instance_manager);
  }
}

CSeedFileManager* CSeedFileManager::existing() { return instance_pointer.load(std::memory_order_acquire); }

void CSeedFileManager::set_recount_hook(Recount_Hook hook) {
  Hook_Slot& slot = hook_slot();
  Recount_Hook old;
  {
    std::unique_lock<std::shared_mutex> hold(slot.lock);
    old = std::exchange(slot.hook, std::move(hook));
  }
}

CSeedFileManager::CSeedFileManager() { KX_LOG_TRACE(class_logger(), "create"); }

CSeedFileManager::~CSeedFileManager() { KX_LOG_TRACE(class_logger(), "delete"); }

void CSeedFileManager::attach_worker(CMonitorCmdHandler& worker) {
  worker.set_seed_info_consumer([this](CmdGetSeedResp& response) { update_seed_file_info(response); });
  worker_.store(&worker, std::memory_order_release);
}

std::string CSeedFileManager::idx_path(const std::string& media_path) {
  // Found as the publish service finds it: another path may hold the plain record name.
  return media_record_path(app_paths().binPath + "../sysfile/", media_path, ".idx");
}

bool CSeedFileManager::read_idx_record(const std::string& media_path, Idx_Record& out) {
  ConfigReader reader(ConfigReader::console);
  if (!reader.load(idx_path(media_path))) return false;
  out.mid = reader.get_int("mid", 0);
  out.vod_length = reader.get_int64("vod_length", 0);
  // 64-bit seconds, as the publish service writes them: a 32-bit read ends in 2038.
  out.last_modify_time = reader.get_int64("last_modify_time", 0);
  out.buf_adv = reader.get_string("buf_adv");
  out.pause_adv = reader.get_string("pause_adv");
  out.running_adv = reader.get_string("running_adv");
  out.text_adv = reader.get_string("text_adv");
  out.quma_url = reader.get_string("quma_url");
  KX_LOG_DEBUG(class_logger(), "filepath=" << media_path << ", mid=" << out.mid);
  return true;
}

bool CSeedFileManager::read_last_modify_time(const std::string& media_path, std::uint64_t& out) {
  ConfigReader reader(ConfigReader::console);
  if (!reader.load(idx_path(media_path))) return false;
  out = non_negative(reader.get_int64("last_modify_time", 0));
  return true;
}

SeedFileRecord CSeedFileManager::get_seed_file_info(const std::string& path) {
  Idx_Record idx;
  const bool have_idx = read_idx_record(path, idx);
  bool known;
  {
    mutex_guard hold(lock_);
    known = records_.count(path) != 0;
  }
  // Only a new record takes its size from the disk.
  const std::uint64_t size = known ? 0 : get_file_size(path);

  mutex_guard hold(lock_);
  auto at = records_.find(path);
  if (at != records_.end()) {
    KX_LOG_DEBUG(class_logger(), "get_seed_file_info--find:" << path);
    if (have_idx) {
      apply_idx(at->second, idx);
    } else {
      at->second.state = 0;
    }
    ++version_;
    return at->second;
  }
  KX_LOG_DEBUG(class_logger(), "get_seed_file_info--not find:" << path);
  SeedFileRecord record;
  record.path = path;
  // Dropped by a full update since it was looked at: its size was not read above.
  record.size = known ? get_file_size(path) : size;
  KX_LOG_DEBUG(class_logger(), "file_size=" << record.size);
  if (have_idx) apply_idx(record, idx);
  ++version_;
  return records_.emplace(path, std::move(record)).first->second;
}

void CSeedFileManager::update_seed_file_info(CmdGetSeedResp& response) {
  KX_LOG_INFO(class_logger(), "update_seed_file_info(). seed list count: " << response.m_seeds.size());
  // The new set is built without the lock (one ".idx" read per file) and swapped in.
  std::map<std::string, SeedFileRecord> fresh;
  for (SeedInfoItem& seed : response.m_seeds) {
    KX_LOG_DEBUG(class_logger(), "RECORD: " << seed.filepath << ", " << seed.filesize << ", bitrate:" << seed.bitrate
                                            << ", state:" << seed.status << ", " << seed.quma_url
                                            << ", buf_adv:" << seed.buf_adv << ", " << seed.pause_adv << ", "
                                            << seed.running_adv << ", " << seed.text_adv);
    // The list usually comes in path order: then each record goes at the end without a search.
    SeedFileRecord* record;
    if (fresh.empty() || fresh.rbegin()->first < seed.filepath) {
      record = &fresh.emplace_hint(fresh.end(), seed.filepath, SeedFileRecord{})->second;
    } else {
      record = &fresh.try_emplace(seed.filepath).first->second;
    }
    record->path = seed.filepath;
    record->size = seed.filesize;
    record->bitrate = seed.bitrate;
    std::uint64_t last_modify_time = 0;
    read_last_modify_time(seed.filepath, last_modify_time);
    record->last_modify_time = last_modify_time;
    if (seed.status == 1) {
      record->state = 2;
    } else if (seed.status == 0) {
      record->state = 0;
    }
    record->quma_url = std::move(seed.quma_url);
    record->buf_adv = std::move(seed.buf_adv);
    record->pause_adv = std::move(seed.pause_adv);
    record->running_adv = std::move(seed.running_adv);
    record->text_adv = std::move(seed.text_adv);
  }
  {
    mutex_guard hold(lock_);
    records_.swap(fresh);
    ++version_;
  }
  fresh.clear();  // the old records go here, outside the lock
  after_change();
}

void CSeedFileManager::update_seed_file_info(const std::string& path) {
  KX_LOG_INFO(class_logger(), "update_seed_file_info(). filepath: " << path);
  Idx_Record idx;
  const bool have_idx = read_idx_record(path, idx);
  const std::uint64_t size = get_file_size(path);
  {
    mutex_guard hold(lock_);
    auto at = records_.find(path);
    if (at != records_.end()) {
      KX_LOG_DEBUG(class_logger(), "get_seed_file_info--find:" << path);
    } else {
      KX_LOG_DEBUG(class_logger(), "get_seed_file_info--not find:" << path);
      at = records_.emplace(path, SeedFileRecord{}).first;
      at->second.path = path;
    }
    SeedFileRecord& record = at->second;
    record.size = size;
    // Applied as a lookup applies it: a file whose record no longer says published (its
    // publishing was cancelled), or that has no record, shows as not published.
    if (have_idx) {
      apply_idx(record, idx);
    } else {
      record.state = 0;
    }
    ++version_;
  }
  after_change();
}

void CSeedFileManager::remove_records_under(const std::string& dir) {
  std::map<std::string, SeedFileRecord> removed;
  if (!dir.empty()) {
    mutex_guard hold(lock_);
    // Every path below the folder begins with it and a '/': one range of the ordered map.
    const std::string prefix = dir.back() == '/' ? dir : dir + '/';
    auto at = records_.lower_bound(prefix);
    while (at != records_.end() && at->first.compare(0, prefix.size(), prefix) == 0) {
      if (is_sub_path(dir, at->first)) {
        auto next = std::next(at);
        removed.insert(records_.extract(at));
        ++version_;
        at = next;
      } else {
        ++at;
      }
    }
  }
  removed.clear();
  after_change();
}

void CSeedFileManager::request_seed_info() {
  RequestCmdList* worker = worker_.load(std::memory_order_acquire);
  if (worker == nullptr) {
    KX_LOG_WARN(class_logger(), "no command worker: the seed information is not requested");
    return;
  }
  auto request = std::make_unique<Request>(8, 1);
  try {
    request->param.writer().write_u8(1);  // all files
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "cannot write the seed-information request: " << e.what());
    return;
  }
  request->completion.add([this](int) { notify_listeners(); });
  worker->push(std::move(request));
}

void CSeedFileManager::notify_listeners() {
  listeners_.notify([](SeedFileManagerEvent& listener) { listener.OnSeedFileInfoUpdate(); });
}

std::uint64_t CSeedFileManager::for_each_record(const std::function<void(const SeedFileRecord&)>& visit) const {
  mutex_guard hold(lock_);
  for (const auto& [path, record] : records_) visit(record);
  return version_;
}

std::size_t CSeedFileManager::record_count() const {
  mutex_guard hold(lock_);
  return records_.size();
}

void CSeedFileManager::after_change() {
  run_recount_hook(*this);
  notify_listeners();
}
