/*
 * Keeps one lazily built settings table behind two locks: a file-level mutex guards creation and
 * removal of the store, and the store's own lock guards each read, write and save. Values pass
 * straight to and from the ConfigReader, and changes reach the file only through save(), which the
 * destructor also calls. A reference from instance() dangles once destroy() has run, so its users
 * must be finished by then; a later instance() call builds a new store.
 */
#include "lookout/core/monitor_settings.h"

#include "lookout/core/app_paths.h"

#include <mutex>

namespace {

std::mutex instance_lock;
std::unique_ptr<CMonitorSettings> instance_store;

}  // namespace

CMonitorSettings& CMonitorSettings::instance() {
  std::lock_guard<std::mutex> hold(instance_lock);
  if (!instance_store) instance_store = std::make_unique<CMonitorSettings>(app_file("../dat/monitor.dat"));
  return *instance_store;
}

void CMonitorSettings::destroy() {
  // Declared outside the block so that the store's destructor, with its file write, runs after
  // instance_lock is released.
  std::unique_ptr<CMonitorSettings> store;
  {
    std::lock_guard<std::mutex> hold(instance_lock);
    store = std::move(instance_store);
  }
}

CMonitorSettings::CMonitorSettings(const std::string& file_name) : reader_(file_name, ConfigReader::console) {}

CMonitorSettings::~CMonitorSettings() { save(); }

std::string CMonitorSettings::get_string(const std::string& key, const std::string& default_value) {
  mutex_guard hold(lock_);
  return reader_.get_string(std::string_view(key), std::string_view(default_value));
}

int CMonitorSettings::get_int(const std::string& key, int default_value) {
  mutex_guard hold(lock_);
  return reader_.get_int(std::string_view(key), default_value);
}

std::int64_t CMonitorSettings::get_int64(const std::string& key, std::int64_t default_value) {
  mutex_guard hold(lock_);
  return reader_.get_int64(key, default_value);
}

bool CMonitorSettings::set_string(const std::string& key, const std::string& value) {
  mutex_guard hold(lock_);
  return reader_.set_string(std::string_view(key), std::string_view(value));
}

bool CMonitorSettings::set_int(const std::string& key, int value) {
  mutex_guard hold(lock_);
  return reader_.set_int(key, value);
}

bool CMonitorSettings::save() {
  mutex_guard hold(lock_);
  return reader_.save();
}

void InitDefaultSettings() {
  CMonitorSettings& store = CMonitorSettings::instance();
  // An absent count falls back to 0, so a missing list is filled like an empty one, while a count
  // of 2 leaves its list untouched.
  if (store.get_int("seedhost.authdomain.config.count", 0) == 0) {
    store.set_int("seedhost.authdomain.config.count", 1);
    store.set_int("seedhost.authdomain.config.0.valid", 1);
    store.set_int("seedhost.authdomain.config.0.type", 1);
    store.set_string("seedhost.authdomain.config.0.domain", "default");
  }
  if (store.get_int("seedhost.ipfilter.config.count", 0) == 0) {
    store.set_int("seedhost.ipfilter.config.count", 1);
    store.set_int("seedhost.ipfilter.config.0.valid", 1);
    store.set_int("seedhost.ipfilter.config.0.type", 1);
    store.set_string("seedhost.ipfilter.config.0.beginip", "default");
    store.set_string("seedhost.ipfilter.config.0.endip", "default");
  }
}
