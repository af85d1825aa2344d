// What the monitor request handlers use of the rest of the publish service, one small interface
// per service: the seed-file catalogue, the scan statistics, the file-list updater, the
// publisher and the result channel to the service thread; plus the application object and the
// start-up's two port flags. The service wires its real objects in through thin adapters.
#pragma once

#include "common/c2s/c2s_items.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class ConfigAdvCmd;
class SeedHostApp;

// The fields of one catalogue entry that the monitor reports.
struct Monitor_Seed_Record {
  static constexpr std::int32_t k_mid_published = 1;

  std::string path;
  std::uint64_t filesize = 0;  // bytes
  std::string cid_hex;         // 40 upper-case hexadecimal digits
  std::uint32_t vod_length = 0;  // play length in seconds; 0 when not known
  std::int32_t mid = 0;
  std::string buf_adv;
  std::string pause_adv;
  std::string running_adv;
  std::string text_adv;
};

// The live seed-file catalogue. Called on the service thread, which owns it.
class Monitor_Catalogue {
 public:
  virtual ~Monitor_Catalogue() = default;
  // Copies of every entry that is loaded, in catalogue order.
  virtual void get_loaded_files(std::vector<Monitor_Seed_Record>& out) = 0;
  // With is_dir, every entry whose path begins with `path` (plain prefix); without, the entry of
  // exactly that path.
  virtual void get_seed_infos(bool is_dir, const std::string& path, std::vector<Monitor_Seed_Record>& out) = 0;
  // Each gives the number of entries changed; 0 for a path the catalogue does not know.
  virtual int cancel_publish(bool is_dir, const std::string& path) = 0;
  virtual int publish_by_path(bool is_dir, const std::string& path) = 0;
  virtual int delete_file(bool is_dir, const std::string& path) = 0;
  // Rewrites the catalogue file from the live catalogue.
  virtual void save_seedfilelist_to_file() = 0;
  virtual std::uint32_t count_loaded() = 0;
  virtual std::uint32_t count_published() = 0;
  // Writes the per-directory index record of `dir` (ending in '/') inside the record folder;
  // false when it cannot be written.
  virtual bool write_dir_index(const std::string& dir, int mid) = 0;
};

// The scan statistics; shared with worker threads, locked inside.
class Monitor_Scan_Stat {
 public:
  virtual ~Monitor_Scan_Stat() = default;
  // 1 while another state is set changes nothing.
  virtual void set_scan_stat(std::uint32_t stat) = 0;
  virtual void get_scan_stat(std::uint32_t& stat, std::int32_t& filenum, std::int32_t& fileindex,
                             std::string& filepath, std::int32_t& total_block, std::int32_t& cur_block) = 0;
  virtual void get_file_counts(std::uint32_t& total_filenum, std::uint32_t& released) = 0;
  // Hands over the names gathered since the previous call and forgets them.
  virtual void get_file_names(std::list<std::string>& names) = 0;
  virtual void set_scan_filenum_stat(std::uint32_t total, std::uint32_t released) = 0;
};

// The file-list updater thread; each request is queued under its lock and wakes it.
class Monitor_File_List_Updater {
 public:
  virtual ~Monitor_File_List_Updater() = default;
  // `dirs`: one directory or several separated by ";".
  virtual void request_scan_dir(const std::string& dirs, bool at_once) = 0;
  virtual void add_pub_files(const std::vector<std::string>& paths) = 0;
  virtual void delete_pub_files(const std::vector<std::string>& paths) = 0;
  virtual void add_dir_files(const std::vector<PathItem>& items, int mode) = 0;
};

// The publisher task.
class Monitor_Publisher {
 public:
  virtual ~Monitor_Publisher() = default;
  // Queues the new media files of the listed directories and files; false when it refused them.
  virtual bool add_publish_dir(const std::vector<PathItem>& items) = 0;
};

// The result channel to the service thread.
class Monitor_Result_Channel {
 public:
  // The channel's code for an advert configuration request.
  static constexpr int k_config_adv_code = 9;

  virtual ~Monitor_Result_Channel() = default;
  // Posts the request to the service thread, which applies it later and then destroys it.
  // False when it could not be posted.
  virtual bool notify_config_adv(std::unique_ptr<ConfigAdvCmd> request) = 0;
};

// Two bytes of the start-up's state, read by the server-information answer: the upload-port
// flag stays 0; the query-port flag is 1 from just before the advert query listener opens and
// 0 again when that opening failed.
struct Listener_Port_Flags {
  std::uint8_t upload_port_flag = 0;
  std::uint8_t query_port_flag = 0;
};

// Everything the handlers reach, owned elsewhere and outliving the monitor listener.
struct Monitor_Services {
  SeedHostApp& app;
  Monitor_Catalogue& catalogue;
  Monitor_Scan_Stat& scan_stat;
  Monitor_File_List_Updater& updater;
  Monitor_Publisher& publisher;
  Monitor_Result_Channel& result_channel;
  const Listener_Port_Flags& port_flags;
};
