/*
 * Gives the process one place for its settings and P2P statistics. load_conf reads the main
 * configuration and, on success, creates the dynamic one; load_monitor_config reads the monitor
 * configuration and builds the domain and address lists from it. init_upload_bind takes its values
 * from the monitor configuration, so that has to be loaded first. Some settings are copied into
 * fields by load_conf, some are kept at first use under lock_, and the rest are looked up at each
 * call. The status lines only read the statistics; separate resets start a new period.
 */
#include "tessera/core/seed_host_app.h"

#include "common/config/strict_setting.h"
#include "common/program_version.h"
#include "common/text_helpers.h"
#include "tessera/core/id_helpers.h"
#include "common/socket_helpers.h"
#include "tessera/core/time_helpers.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <limits>
#include <ctime>
#include <optional>
#include <set>

namespace {

// The network's report server; a setting, since it belongs to the network the server joins.
constexpr const char* default_report_domain = "report.quma.invalid";

}  // namespace

SeedHostApp& SeedHostApp::instance() {
  static SeedHostApp app;
  return app;
}

// The clock value is set here so that it already holds a real time before the first update_now.
SeedHostApp::SeedHostApp() : now_(static_cast<std::int64_t>(std::time(nullptr))) {}

SeedHostApp::~SeedHostApp() = default;

void SeedHostApp::set_config_file_name(const char* name) {
  if (name != nullptr) config_file_name_ = name;
}

// Without a file name nothing is touched. When the file fails to load, the fields below are still
// assigned, so that they have values, and false is returned.
bool SeedHostApp::load_conf() {
  KX_LOG_DEBUG(class_logger(), "start to load conf");
  if (config_file_name_.empty()) {
    KX_LOG_WARN(class_logger(), "Application config file not specified!!");
    return false;
  }
  bool loaded = main_.load(config_file_name_);
  if (loaded) {
    std::string root = get_string("seedhost.dynamic.conf.file", "../conf/castfiles.conf");
    // Each successful load replaces the dynamic configuration, and what the earlier object held
    // goes with it. After a failed load the earlier one, or none, stays; the dynamic getters then
    // answer with their defaults while there is none.
    dynamic_ = std::make_unique<DynamicConfiguration>(root);
  }
  // The upper limit of 65535 is what lets the uint16_t casts below keep the value.
  auto port_setting = [this](const char* key, int default_port) { return get_int_in(key, default_port, 1, 65535); };
  transfer_listener_port_ = static_cast<std::uint16_t>(port_setting("transfer_listener.port", 2668));
  report_domain_ = get_string("report.domain", default_report_domain);
  report_port_ = port_setting("report.port", 2048);
  report_interval_ = get_int("report.interval", 10800);
  hauler_ip_ = get_string("hauler.ip", "127.0.0.1");
  hauler_port_ = static_cast<std::uint16_t>(port_setting("hauler.port", 19010));
  return loaded;
}

std::string SeedHostApp::get_string(const char* key, const char* default_value) const {
  return main_.get_string(key, default_value);
}

std::string SeedHostApp::get_string(std::string_view key, std::string_view default_value) const {
  return main_.get_string(key, default_value);
}

// The integer getters of the main and the monitor configuration end here and differ only in the
// reader and range they pass. They share refused_settings_ and the logger.
int SeedHostApp::read_int(const ConfigReader& settings, std::string_view key, int default_value, int low,
                          int high) const {
  return read_strict_int(settings, key, default_value, low, high, refused_settings_, class_logger());
}

int SeedHostApp::get_int(const char* key, int default_value) const {
  // The null test comes before the conversion, since a string_view must not be made from a null
  // pointer.
  return key != nullptr ? get_int(std::string_view(key), default_value) : default_value;
}

int SeedHostApp::get_int(std::string_view key, int default_value) const {
  return read_int(main_, key, default_value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

int SeedHostApp::get_int_in(std::string_view key, int default_value, int low, int high) const {
  return read_int(main_, key, default_value, low, high);
}

// The file is loaded before the two lists because both are built from monitor_. The result of the
// load is not passed on: the return value is true either way.
bool SeedHostApp::load_monitor_config() {
  monitor_.load(monitor_settings_path);
  load_auth_domains();
  load_ip_filter();
  return true;
}

std::string SeedHostApp::get_monitor_string(const char* key, const char* default_value) const {
  return monitor_.get_string(key, default_value);
}

std::string SeedHostApp::get_monitor_string(std::string_view key, std::string_view default_value) const {
  return monitor_.get_string(key, default_value);
}

int SeedHostApp::get_monitor_int(const char* key, int default_value) const {
  return key != nullptr ? get_monitor_int(std::string_view(key), default_value) : default_value;
}

int SeedHostApp::get_monitor_int(std::string_view key, int default_value) const {
  return read_int(monitor_, key, default_value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

int SeedHostApp::get_monitor_int_in(std::string_view key, int default_value, int low, int high) const {
  return read_int(monitor_, key, default_value, low, high);
}

bool SeedHostApp::set_monitor_string(const char* key, const char* value) { return monitor_.set_string(key, value); }

// Only an index whose ".valid" key is present can be in use, so the indexes are taken from the
// keys the file holds rather than counted up to "<list>.count": a count of two thousand million
// would otherwise hold up the start for minutes. The result is the same as counting.
void SeedHostApp::for_each_valid_entry(const std::string& list,
                                       const std::function<void(const std::string&, int)>& use) const {
  // With no count the limit is 0, and no index passes the test below.
  const int count = get_monitor_int(list + ".count", 0);
  const std::string head = list + ".";
  constexpr std::string_view tail = ".valid";
  std::set<int> indexes;
  for (const ConfigReader::Entry& entry : monitor_.entries()) {
    std::string_view key = entry.first;
    // The length must exceed head and tail together, so at least one character lies between them
    // and digits.front() is valid. For the list "seedhost.ipfilter.config", the key
    // "seedhost.ipfilter.config.3.valid" leaves "3".
    if (key.size() <= head.size() + tail.size() || compare_nocase(key.substr(0, head.size()), head) != 0 ||
        !ends_with_nocase(key, tail)) {
      continue;
    }
    std::string_view digits = key.substr(head.size(), key.size() - head.size() - tail.size());
    // The decimal text the count loop would build: no sign, no leading zero.
    int index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // With a count of 12, "11" passes, while "12" is too high, "03" has a leading zero, "3x" is
    // not read to its end and a number too large for int sets the error.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '+' ||
        digits.front() == '-' || (digits.size() > 1 && digits.front() == '0') || index >= count) {
      continue;
    }
    indexes.insert(index);
  }
  // The set gives ascending order and one call per index, even when two keys differ only in letter
  // case.
  for (int i : indexes) {
    std::string prefix = head + std::to_string(i);
    // A ".valid" key that is present may still hold 0, which switches the entry off. An entry
    // without a type is passed on as type 0.
    if (get_monitor_int(prefix + ".valid", 0) == 0) continue;
    use(prefix, get_monitor_int(prefix + ".type", 0));
  }
}

void SeedHostApp::load_auth_domains() {
  // Clearing first makes a reload replace the list; entries gone from the file do not linger.
  auth_domains_.clear();
  for_each_valid_entry("seedhost.authdomain.config", [this](const std::string& prefix, int type) {
    std::string domain = get_monitor_string(prefix + ".domain");
    if (domain.empty()) return;
    // The word "default" is not stored as a domain; its type is set as the list's default type.
    // The comparison is exact, so "Default" would be added as a domain.
    if (domain == "default") auth_domains_.set_default_type(type);
    else auth_domains_.add(domain, type);
  });
}

void SeedHostApp::load_ip_filter() {
  ip_filter_.clear();
  for_each_valid_entry("seedhost.ipfilter.config", [this](const std::string& prefix, int type) {
    std::string begin = get_monitor_string(prefix + ".beginip");
    std::string end = get_monitor_string(prefix + ".endip");
    // A range needs both ends; an entry with one of them missing is passed over without a log
    // line.
    if (begin.empty() || end.empty()) return;
    // Both ends have to be the word for the entry to set the default type.
    if (begin == "default" && end == "default") {
      ip_filter_.set_default_type(type);
      KX_LOG_INFO(class_logger(), "default ip filter:" << type);
      return;
    }
    // A text that is no address stands as all ones, as the console's own reader takes it.
    ip_filter_.add_range({ip_from_string(begin), ip_from_string(end), type});
    KX_LOG_INFO(class_logger(), "ipfilter: [" << begin << "-" << end << "] type: " << type);
  });
}

std::string SeedHostApp::get_dynamic_string(const char* context, const char* key, const char* default_value) {
  // A null default becomes empty text, since a std::string must not be made from a null pointer.
  if (!dynamic_) return default_value != nullptr ? default_value : "";
  return dynamic_->get_string_in_context(context, key, default_value);
}

int SeedHostApp::get_dynamic_int(const char* context, const char* key, int default_value) {
  if (!dynamic_) return default_value;
  return dynamic_->get_int_in_context(context, key, default_value);
}

bool SeedHostApp::load_dynamic_config(const std::string& context, bool use_parent) {
  return dynamic_ && dynamic_->load_config_file(context, use_parent);
}

bool SeedHostApp::update_dynamic_config(const std::string& context, bool flag) {
  return dynamic_ && dynamic_->update_config_file(context, flag);
}

void SeedHostApp::begin_dynamic_config_scan() {
  if (dynamic_) dynamic_->begin_scan();
}

// Fills in only what is still unset, with 0 standing for unset: a port or address that is already
// there wins over the settings, and a repeated call does not change it. If no local address is
// found, the address stays 0 and the next call tries again.
bool SeedHostApp::init_upload_bind() {
  if (upload_port_ <= 0) {
    upload_port_ = get_monitor_int_in("seedhost.cdn.bind.port", default_upload_port, 1, 65534);
  }
  if (upload_ip_ == 0) {
    std::string text = get_monitor_string("seedhost.cdn.bind.ip");
    std::uint32_t address = text.empty() ? INADDR_NONE : ip_from_string(text);
    // INADDR_NONE marks a text that is no address, but it is also the value of 255.255.255.255.
    // Only the text tells the two apart, here and in the choice below.
    if (!text.empty() && address == INADDR_NONE && text != "255.255.255.255") {
      KX_LOG_WARN(class_logger(), "seedhost.cdn.bind.ip '" << text << "' is not an address, using the local one");
    }
    if (address != INADDR_NONE || text == "255.255.255.255") {
      upload_ip_ = ntohl(address);
    } else if (!get_local_ip(upload_ip_)) {
      upload_ip_ = 0;
    }
    upload_ip_text_ = ip_to_string(htonl(upload_ip_));
  }
  KX_LOG_INFO(class_logger(), "upload bind IP: " << upload_ip_text_ << "; port: " << upload_port_);
  return true;
}

// Has three outcomes: no value when the setting is absent, empty or "0"; 0 when it is set but
// unusable; otherwise the address as ip_from_string gives it, not turned to host order. With
// `cache` it appends to external_ips_, so the caller must hold lock_.
std::optional<std::uint32_t> SeedHostApp::configured_external_ip(const char* key, bool cache) {
  std::string text = get_string(key, "0");
  if (text.empty() || text == "0") return std::nullopt;
  std::uint32_t address = ip_from_string(text);
  if (address == 0 || address == INADDR_NONE) {
    // Reporting 255.255.255.255 as this server's address would only mislead the servers.
    KX_LOG_WARN(class_logger(), key << " '" << text << "' is not a usable address");
    return 0;
  }
  if (cache) external_ips_.push_back(address);
  return address;
}

std::uint32_t SeedHostApp::get_external_ip(int index) {
  std::lock_guard<std::mutex> guard(lock_);
  int cached = static_cast<int>(external_ips_.size());
  // Past this line an index is either cached or it is 0 with an empty cache. With one cached
  // address, index 0 is answered from the cache and index 1 gives 0.
  if (index < 0 || index > cached || (index > 0 && index == cached)) return 0;
  if (index < cached) return external_ips_[static_cast<std::size_t>(index)];
  // A bind address that is set but unusable ends the search with 0; only an unset one leads on to
  // the next setting.
  if (auto bound = configured_external_ip("seedhost.upload.server.bind.ip", true)) return *bound;
  if (get_int("seedhost.external.ip.number", 1) > 0) {
    // This address is not cached, so the settings are read again at the next call.
    return configured_external_ip("seedhost.external.ip.0", false).value_or(0);
  }
  return 0;
}

std::string SeedHostApp::get_server_id_key() {
  std::lock_guard<std::mutex> guard(lock_);
  // Empty means not read yet, so an unset key is looked up again at each call and one set later is
  // picked up. Once it has a value, that value stays.
  if (server_id_key_.empty()) server_id_key_ = get_string("seedhost.server.id.key", "");
  return server_id_key_;
}

std::string SeedHostApp::get_repeat_file_dir() {
  std::lock_guard<std::mutex> guard(lock_);
  if (repeat_file_dir_.empty()) repeat_file_dir_ = get_string("seedhost.repeat.file.dir", "/data/repeat_file/");
  return repeat_file_dir_;
}

std::string SeedHostApp::get_timeout_file_dir() {
  std::lock_guard<std::mutex> guard(lock_);
  if (timeout_file_dir_.empty()) timeout_file_dir_ = get_string("seedhost.timeout.file.dir", "");
  return timeout_file_dir_;
}

std::int16_t SeedHostApp::get_product_build_number() {
  std::lock_guard<std::mutex> guard(lock_);
  // Values below 1 count as not read yet, so a setting of 0 or less is looked up at each call.
  if (product_build_number_ < 1) {
    product_build_number_ = static_cast<std::int16_t>(get_int("seedhost.product.build.number", 241));
  }
  return product_build_number_;
}

std::uint32_t SeedHostApp::get_default_url_speed_threshold_kb() {
  std::lock_guard<std::mutex> guard(lock_);
  // A flag marks the value as read because 0 can be a real setting here and could not also stand
  // for unread.
  if (!speed_threshold_read_) {
    speed_threshold_kb_ = static_cast<std::uint32_t>(get_int("seedhost.default.url.speed.threshold.kb", 150));
    speed_threshold_read_ = true;
  }
  return speed_threshold_kb_;
}

// Relaxed order is enough for the number itself; it does not make other data written before it
// visible to a reader.
void SeedHostApp::update_now() { now_.store(static_cast<std::int64_t>(std::time(nullptr)), std::memory_order_relaxed); }

std::string SeedHostApp::format_version(std::string_view text) {
  unsigned parts[4] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    auto [next, error] = std::from_chars(p, end, parts[i]);
    // Reading into an unsigned refuses a sign, and each part must fit in 16 bits, so "1.2.3.65536"
    // fails here.
    if (error != std::errc() || next == p || parts[i] > 65535) return "0.0.0.0";
    p = next;
    if (i < 3) {
      // "1.2.3" fails here, as its text ends where the third dot must stand.
      if (p == end || *p != '.') return "0.0.0.0";
      ++p;
    }
  }
  if (p != end) return "0.0.0.0";
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

// The version is given to the build (common/program_version.h), as Linux programs carry no
// version resource.
const std::string& SeedHostApp::get_program_version() {
  // Threads that arrive together wait for the one that does the formatting. The text is not
  // assigned again here, so the returned reference can be kept while the object lives.
  std::call_once(version_once_, [this] { program_version_ = format_version(kxversion::program_version()); });
  return program_version_;
}

namespace {

std::string sessions_text(const P2P_Stat_Record::Group& g) {
  return "(sessions," + std::to_string(g.sessions_current) + "," + std::to_string(g.sessions_previous) + "," +
         std::to_string(g.sessions_period) + ")";
}

std::string upload_text(const P2P_Stat_Record::Group& g) {
  return ", (upload," + size_to_text(g.upload_total) + "," + size_to_text(g.upload_period) + ")";
}

std::string band_text(const AvgSpeedStat& speed, int level) {
  return ", (band=" + std::to_string(speed.get_avg_speed(5, now_ms())) + ", level=" + std::to_string(level) + ")";
}

// Sessions that are still open go on into the next period, so the current count stays and is
// copied. Current 7, previous 4, period 9 become 7, 7 and 0. Both upload sums start again from 0.
void end_period(P2P_Stat_Record::Group& g) {
  g.sessions_previous = g.sessions_current;
  g.sessions_period = 0;
  g.upload_total = 0;
  g.upload_period = 0;
}

}  // namespace

std::string SeedHostApp::p2p_status_line() const {
  const P2P_Stat_Record& s = p2p_stat_;
  return sessions_text(s.summary) + upload_text(s.summary) + band_text(s.summary_speed, upload_level_);
}

// The order and punctuation of the fields are the format of the line, so whoever reads it depends
// on both. The upload level is the same one the summary line shows.
std::string SeedHostApp::p2p_detail_status_line() const {
  const P2P_Stat_Record& s = p2p_stat_;
  std::string line = sessions_text(s.detail) + ", (files," + std::to_string(s.files_total) + "," +
                     std::to_string(s.files_period) + ")" + ", (cut_no_slow," + std::to_string(s.cut_no_slow) + ")" +
                     upload_text(s.detail) + band_text(s.detail_speed, upload_level_) + ", (p2psession," +
                     std::to_string(s.p2p_sessions_current) + "," + std::to_string(s.p2p_sessions_previous) + "," +
                     std::to_string(s.p2p_sessions_period) + ")" + ", (request handle";
  for (std::int32_t n : s.request_handle) line += "," + std::to_string(n);
  line += "),virtualalloctimes(" + std::to_string(s.virtual_alloc_times) + "),virtualfreetimes(" +
          std::to_string(s.virtual_free_times) + "),pagenum(" + std::to_string(s.page_count) + ")";
  return line;
}

// Ends the period of the summary group alone; the detail group keeps counting, so the two lines
// can run on different intervals. Take the status line first, as the ended period's counts are
// lost here.
void SeedHostApp::reset_p2p_period() { end_period(p2p_stat_.summary); }

// The file total, the allocation and free counts and the page count are left alone, so they run on
// across periods.
void SeedHostApp::reset_p2p_detail_period() {
  P2P_Stat_Record& s = p2p_stat_;
  end_period(s.detail);
  s.p2p_sessions_previous = s.p2p_sessions_current;
  s.p2p_sessions_period = 0;
  s.cut_no_slow = 0;
  s.files_period = 0;
  for (std::int32_t& n : s.request_handle) n = 0;
}
