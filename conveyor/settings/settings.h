// The tunable values of the data transmission service, read once at start-up from
// "../conf/settings.conf" (registry import format, see common/service_frame/service_list.h)
// before any other service object starts, and only read afterwards, without a lock.
//
// Section and key names match in any letter case (`[p2p_server]`, `"Port"`); of two lines that
// set one key, the later wins. Every value is range-checked as it is read: one outside its
// range, or one that is not a whole number of its form (one to eight hexadecimal digits after
// "dword:", a decimal after '#'), is reported on the ACE log ("invalid <key> setting.",
// LM_WARNING) and the default stays. A missing key, or a key that holds a text where a number
// belongs, silently keeps the default.
// Numbers are read as unsigned 32-bit values, so a negative number is outside every range.
#pragma once

#include <cstdint>
#include <string>

class Settings {
 public:
  // The limit that max_upload_speed holds while the upload is not limited.
  static constexpr std::int64_t no_upload_limit = -1;
  // Block size unit: block_size counts 32 KiB.
  static constexpr std::uint32_t block_unit = 32768;

  // The process's settings, with the defaults until loaded; built on first use.
  static Settings& instance();
  // Deletes the process's settings; a later instance() builds them anew.
  static void close();

  void set_file_name(std::string file_name) { file_name_ = std::move(file_name); }
  const std::string& file_name() const { return file_name_; }

  // Imports the file and reads the sections P2P_Server, File_System, Stats and Hubs. -1 when
  // the file cannot be imported (nothing is read then); a missing section is reported and its
  // defaults stay.
  int load();

  // --- P2P_Server ---
  std::uint16_t port = 8080;                       // TCP port of the P2P server, also sent in the hub ping
  std::uint32_t max_connections = 400;             // P2P connections served at once
  // P2P connections served at once from one source address, so that one host cannot take every
  // handler. A quarter of the default max_connections: at least four addresses fill the server,
  // while a hundred viewers behind one NAT address (a campus, a carrier's shared address) are
  // still served together.
  std::uint32_t max_connections_per_source = 100;
  std::uint32_t low_speed_threshold = 10240;       // bytes per second below which a session is slow
  std::uint32_t high_data_threshold = 20971520;    // bytes sent above which a session is heavy
  std::uint32_t long_time_threshold = 300000;      // milliseconds of session life above which it is long
  std::uint32_t low_speed_decision_time = 20000;   // milliseconds before the slow test applies
  bool dual_line = false;                          // on the telecom and the netcom line: both hub sets
  bool cut_slow = false;
  bool cut_high = false;
  bool cut_long = false;
  std::int64_t max_upload_speed = no_upload_limit;  // bytes per second of all sessions together
  // Bytes one data request may ask for; longer ones are refused, so that one peer cannot pin
  // the whole block cache and starve the other sessions.
  std::uint32_t max_request_length = 16 * 1024 * 1024;

  // --- File_System ---
  std::uint32_t block_size = 4 * block_unit;       // bytes of one cache block
  std::uint32_t block_count = 8000;                // blocks in the cache
  std::uint32_t io_count = 100;                    // file reads that may run at once
  std::uint32_t elimination_percents = 10;         // share of the blocks one eviction frees

  // --- Stats ---
  bool session_stat = false;                       // one record per closed P2P session

  // --- Hubs: the network's hub servers ---
  std::string ping_hub = "ping.hub.invalid";               // the hub ping's target on one line
  std::string ping_hub_telecom = "ping.telecom.hub.invalid";
  std::string ping_hub_netcom = "ping.netcom.hub.invalid";
  std::uint16_t ping_port = 3076;                          // UDP
  std::string probe_host = "probe.hub.invalid";            // the connection that shows the local address
  std::uint16_t probe_port = 3076;                         // TCP
  std::string rera_hub = "rera.hub.invalid";               // where the served files are reported, one line
  std::string rera_hub_telecom = "rera.telecom.hub.invalid";
  std::string rera_hub_netcom = "rera.netcom.hub.invalid";
  std::uint16_t rera_port = 80;                            // TCP

 private:
  std::string file_name_ = "../conf/settings.conf";
};
