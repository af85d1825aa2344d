// The publish service's application object: the main configuration ("../conf/seedhost.conf"),
// the console's settings file ("../dat/monitor.dat") with the trusted domains, the IP filter
// and the upload address and port, the per-directory dynamic configuration, the external
// address, the program version, a clock refreshed every second and the P2P statistics record.
//
// Threads: the main settings are loaded during start-up and only read afterwards. The monitor
// settings, trusted domains and IP filter are read and replaced on the service thread only.
// The external address and the late-read settings are taken under the object's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/config_reader.h"
#include "common/config/monitor_endpoint.h"
#include "platform/logging/log.h"
#include "common/avg_speed_stat.h"
#include "tessera/core/auth_domain_list.h"
#include "tessera/core/dynamic_configuration.h"
#include "tessera/core/ip_filter.h"
#include "common/setting_number.h"

// Counters of the P2P upload statistics; printed by the status lines and cleared per period.
struct P2P_Stat_Record {
  struct Group {
    std::int32_t sessions_current = 0;
    std::int32_t sessions_previous = 0;
    std::int32_t sessions_period = 0;
    std::uint64_t upload_total = 0;
    std::uint64_t upload_period = 0;
  };
  Group detail;  // the first group, with the per-file and request counters below
  std::int32_t cut_no_slow = 0;
  std::int32_t files_total = 0;
  std::int32_t files_period = 0;
  Group summary;  // the second group
  std::int32_t p2p_sessions_current = 0;
  std::int32_t p2p_sessions_period = 0;
  std::int32_t p2p_sessions_previous = 0;
  std::int32_t request_handle[6] = {};
  std::int32_t virtual_alloc_times = 0;
  std::int32_t virtual_free_times = 0;
  std::int32_t page_count = 0;
  AvgSpeedStat detail_speed{0};
  AvgSpeedStat summary_speed{0};
};

class SeedHostApp {
 public:
  static constexpr const char* monitor_settings_path = "../dat/monitor.dat";
  static constexpr int default_upload_port = 8080;
  static constexpr int monitor_port = Monitor_Endpoint::k_default_port;

  // The process-wide instance.
  static SeedHostApp& instance();

  SeedHostApp();
  ~SeedHostApp();
  SeedHostApp(const SeedHostApp&) = delete;
  SeedHostApp& operator=(const SeedHostApp&) = delete;

  // Main configuration. A null name is ignored.
  void set_config_file_name(const char* name);
  // Loads the main configuration and, when that worked, creates the dynamic configuration;
  // the values kept from it (ports, hosts) take their defaults when it did not. False when
  // there is no name or the file cannot be read.
  bool load_conf();
  std::string get_string(const char* key, const char* default_value = nullptr) const;
  std::string get_string(std::string_view key, std::string_view default_value = {}) const;
  // A numeric setting is taken only when its whole text is a decimal integer in range (the
  // int range, or [low, high]); any other text keeps the default with one WARN naming the key
  // and the text as written.
  int get_int(const char* key, int default_value) const;
  int get_int(std::string_view key, int default_value) const;
  int get_int_in(std::string_view key, int default_value, int low, int high) const;

  // Monitor settings: "../dat/monitor.dat" (a missing file leaves every key at its default),
  // then the trusted domains and the IP filter from it. Always true.
  bool load_monitor_config();
  std::string get_monitor_string(const char* key, const char* default_value = nullptr) const;
  std::string get_monitor_string(std::string_view key, std::string_view default_value = {}) const;
  int get_monitor_int(const char* key, int default_value) const;
  int get_monitor_int(std::string_view key, int default_value) const;
  int get_monitor_int_in(std::string_view key, int default_value, int low, int high) const;
  // In memory only; the service never writes the console's file.
  bool set_monitor_string(const char* key, const char* value);

  // Forwards to the dynamic configuration; without one (main configuration not loaded) the
  // default, or false.
  std::string get_dynamic_string(const char* context, const char* key, const char* default_value);
  int get_dynamic_int(const char* context, const char* key, int default_value);
  bool load_dynamic_config(const std::string& context, bool use_parent);
  bool update_dynamic_config(const std::string& context, bool flag = false);
  // A scan of the publish directories begins: the files it loads look for their folders'
  // settings files as they are now (those read before are not read again).
  void begin_dynamic_config_scan();

  // Settles the upload port (1..65534, since the query port is one above it) and the upload
  // address from the monitor settings, once. Always true.
  bool init_upload_bind();
  int get_upload_port() const { return upload_port_; }
  // Host byte order.
  std::uint32_t get_upload_ip() const { return upload_ip_; }
  const std::string& get_upload_ip_string() const { return upload_ip_text_; }
  int get_query_port() const { return upload_port_ + 1; }
  // The console's monitor listener: `seedhost.monitor.bind.ip` and `seedhost.monitor.port`, read
  // by the rule the console reads them with.
  Monitor_Endpoint get_monitor_endpoint() const { return Monitor_Endpoint::read(main_); }
  int get_monitor_port() const { return get_monitor_endpoint().port; }

  // The address reported to servers, network byte order; 0 when there is none.
  std::uint32_t get_external_ip(int index);

  const std::string& get_report_domain() const { return report_domain_; }
  int get_report_port() const { return report_port_; }
  int get_report_interval() const { return report_interval_; }
  const std::string& get_hauler_ip() const { return hauler_ip_; }
  std::uint16_t get_hauler_port() const { return hauler_port_; }
  std::uint16_t get_transfer_listener_port() const { return transfer_listener_port_; }

  // Read from the main settings until a value is held; then kept for the run.
  std::string get_server_id_key();
  std::string get_repeat_file_dir();
  std::string get_timeout_file_dir();
  std::int16_t get_product_build_number();
  std::uint32_t get_default_url_speed_threshold_kb();

  // Seconds since 1970, refreshed by the clock timer through update_now.
  std::int64_t now() const { return now_.load(std::memory_order_relaxed); }
  void update_now();

  Auth_Domain_List& auth_domains() { return auth_domains_; }
  const Auth_Domain_List& auth_domains() const { return auth_domains_; }
  IP_Filter& ip_filter() { return ip_filter_; }
  const IP_Filter& ip_filter() const { return ip_filter_; }

  // "major.minor.build.revision" of this program, computed once.
  const std::string& get_program_version();
  // The four numbers of a version text, formatted "%d.%d.%d.%d"; "0.0.0.0" when the text is
  // not four numbers of 0..65535 separated by dots.
  static std::string format_version(std::string_view text);

  P2P_Stat_Record& p2p_stat() { return p2p_stat_; }
  std::string p2p_status_line() const;
  std::string p2p_detail_status_line() const;
  // Ends a period of the second group.
  void reset_p2p_period();
  // Ends a period of the first group.
  void reset_p2p_detail_period();

 private:
  KX_CLASS_LOGGER("SeedHostApp")

  // Calls `use` with the key prefix and type of every entry of a monitor-settings list
  // ("<list>.count", "<list>.<i>.valid", "<list>.<i>.type") that is in use.
  void for_each_valid_entry(const std::string& list,
                            const std::function<void(const std::string&, int)>& use) const;
  void load_auth_domains();
  void load_ip_filter();
  int read_int(const ConfigReader& settings, std::string_view key, int default_value, int low, int high) const;
  // The address a setting gives (0 when it is no usable address); none when it is unset.
  std::optional<std::uint32_t> configured_external_ip(const char* key, bool cache);

  mutable Setting_Warnings refused_settings_;
  Auth_Domain_List auth_domains_;
  IP_Filter ip_filter_;
  std::string config_file_name_;
  ConfigReader main_;
  std::unique_ptr<DynamicConfiguration> dynamic_;
  ConfigReader monitor_;
  int upload_port_ = 0;
  std::uint32_t upload_ip_ = 0;
  std::string upload_ip_text_;
  std::string server_id_key_;
  int upload_level_ = 0;
  std::int16_t product_build_number_ = 0;
  bool speed_threshold_read_ = false;
  std::uint32_t speed_threshold_kb_ = 0xFFFFFFFF;
  std::atomic<std::int64_t> now_;
  std::mutex lock_;
  std::vector<std::uint32_t> external_ips_;
  std::string repeat_file_dir_;
  std::string timeout_file_dir_;
  std::string report_domain_;
  int report_port_ = 0;
  int report_interval_ = 0;
  std::string hauler_ip_;
  std::uint16_t hauler_port_ = 0;
  std::uint16_t transfer_listener_port_ = 0;
  std::once_flag version_once_;
  std::string program_version_;
  P2P_Stat_Record p2p_stat_;
};
