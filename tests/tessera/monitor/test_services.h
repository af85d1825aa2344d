// Small stand-ins for the services the monitor handlers call, for as long as the real catalogue,
// scan statistics, file-list updater, publisher and result channel are not part of the build.
// Each keeps what it was asked and behaves as the real one is documented to. Used on the event
// loop's thread only (tests read them through the fixture's on_loop).
#pragma once

#include "common/c2s/config_adv_cmd.h"
#include "tessera/listeners/monitor_services.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace monitortest {

// The braces fill the record by position, so the parameters must keep the order of its fields.
inline Monitor_Seed_Record seed(std::string path, std::uint64_t size, std::string cid, std::uint32_t vod_length,
                                std::int32_t mid, std::string buf = "", std::string pause = "",
                                std::string running = "", std::string text = "") {
  return {std::move(path), size, std::move(cid), vod_length, mid, std::move(buf), std::move(pause),
          std::move(running), std::move(text)};
}

// Keeps the catalogue as one plain vector that tests fill and inspect directly. The mid field
// carries a record's state: 1 counts as published, -1 as withdrawn, and -2 keeps the record out of
// the loaded files. Cancelling and publishing move records between 1 and -1 only.
class Test_Catalogue : public Monitor_Catalogue {
 public:
  void get_loaded_files(std::vector<Monitor_Seed_Record>& out) override {
    ++loaded_files_calls;
    out.clear();
    for (const auto& r : records) {
      if (r.mid != -2) out.push_back(r);
    }
  }
  // Unlike get_loaded_files, this does not skip records whose mid is -2.
  void get_seed_infos(bool is_dir, const std::string& path, std::vector<Monitor_Seed_Record>& out) override {
    out.clear();
    for (const auto& r : records) {
      if (matches(is_dir, path, r)) out.push_back(r);
    }
  }
  int cancel_publish(bool is_dir, const std::string& path) override {
    // The operation returns whether it changed the record, so the result counts real changes:
    // cancelling the same path twice gives 1, then 0 for a single published file.
    return change(is_dir, path, [](Monitor_Seed_Record& r) { return r.mid == 1 ? (r.mid = -1, true) : false; });
  }
  int publish_by_path(bool is_dir, const std::string& path) override {
    // Takes up only records at -1; one with mid 10 or -2 is left alone and not counted.
    return change(is_dir, path, [](Monitor_Seed_Record& r) { return r.mid == -1 ? (r.mid = 1, true) : false; });
  }
  int delete_file(bool is_dir, const std::string& path) override {
    // remove_if moves the kept records to the front in their old order. The length of the tail is
    // the number deleted, so it has to be taken before erase.
    auto gone = std::remove_if(records.begin(), records.end(),
                               [&](const Monitor_Seed_Record& r) { return matches(is_dir, path, r); });
    int n = static_cast<int>(records.end() - gone);
    records.erase(gone, records.end());
    return n;
  }
  void save_seedfilelist_to_file() override { ++saves; }
  std::uint32_t count_loaded() override {
    return static_cast<std::uint32_t>(std::count_if(records.begin(), records.end(), [](auto& r) { return r.mid != -2; }));
  }
  std::uint32_t count_published() override {
    return static_cast<std::uint32_t>(std::count_if(records.begin(), records.end(), [](auto& r) { return r.mid == 1; }));
  }
  bool write_dir_index(const std::string& dir, int mid) override {
    // The attempt is noted even when dir_index_writable is false, so a test can check both the
    // call and the handling of its failure.
    dir_indexes.emplace_back(dir, mid);
    return dir_index_writable;
  }

  std::vector<Monitor_Seed_Record> records;
  int loaded_files_calls = 0;
  int saves = 0;
  std::vector<std::pair<std::string, int>> dir_indexes;
  bool dir_index_writable = true;

 private:
  static bool matches(bool is_dir, const std::string& path, const Monitor_Seed_Record& r) {
    // With is_dir set, only the first path.size() characters are compared: "/media/" matches
    // "/media/a/b.rm" at any depth, and an empty path matches every record.
    return is_dir ? r.path.compare(0, path.size(), path) == 0 : r.path == path;
  }
  int change(bool is_dir, const std::string& path, const std::function<bool(Monitor_Seed_Record&)>& op) {
    int n = 0;
    for (auto& r : records) {
      // The match is tested first because op modifies the record it is given.
      if (matches(is_dir, path, r) && op(r)) ++n;
    }
    return n;
  }
};

class Test_Scan_Stat : public Monitor_Scan_Stat {
 public:
  void set_scan_stat(std::uint32_t s) override {
    states_set.push_back(s);
    // A request for state 1 takes effect only from state 0: with stat at 2 it stays 2. The request
    // is still in states_set, so a test can tell an ignored one from one never made.
    if (s == 1 && stat != 0) return;
    stat = s;
  }
  void get_scan_stat(std::uint32_t& s, std::int32_t& num, std::int32_t& index, std::string& path,
                     std::int32_t& blocks, std::int32_t& block) override {
    s = stat;
    num = filenum;
    index = fileindex;
    path = filepath;
    blocks = total_block;
    block = cur_block;
  }
  void get_file_counts(std::uint32_t& total, std::uint32_t& released_count) override {
    total = total_filenum;
    released_count = released;
  }
  void get_file_names(std::list<std::string>& out) override {
    out.clear();
    // Hands the names over and leaves the member empty, so a second call yields nothing until a
    // test adds more.
    out.swap(names);
  }
  void set_scan_filenum_stat(std::uint32_t total, std::uint32_t released_count) override {
    // Only recorded: get_file_counts goes on reporting total_filenum and released as the test set
    // them.
    filenum_stats.emplace_back(total, released_count);
  }

  std::vector<std::uint32_t> states_set;
  std::uint32_t stat = 0;
  std::int32_t filenum = -1, fileindex = -1, total_block = -1, cur_block = -1;
  std::string filepath;
  std::uint32_t total_filenum = 0, released = 0;
  std::list<std::string> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> filenum_stats;
};

// Records each piece of work in the list for its kind and then runs on_work. That order lets the
// callback already find the new entry, and lets it play a scan cycle that ends before the
// handler's call returns.
class Test_Updater : public Monitor_File_List_Updater {
 public:
  void request_scan_dir(const std::string& dirs, bool at_once) override {
    scans.emplace_back(dirs, at_once);
    worked();
  }
  void add_pub_files(const std::vector<std::string>& paths) override {
    added.push_back(paths);
    worked();
  }
  void delete_pub_files(const std::vector<std::string>& paths) override {
    deleted.push_back(paths);
    worked();
  }
  void add_dir_files(const std::vector<PathItem>& items, int mode) override {
    refreshed.emplace_back(items, mode);
    worked();
  }

  // Runs as each piece of work is handed over: what a cycle that ends at once does.
  std::function<void()> on_work;
  std::vector<std::pair<std::string, bool>> scans;
  std::vector<std::vector<std::string>> added, deleted;
  std::vector<std::pair<std::vector<PathItem>, int>> refreshed;

 private:
  void worked() {
    // Calling an empty std::function would throw, so tests that need no callback can leave on_work
    // unset.
    if (on_work) on_work();
  }
};

class Test_Publisher : public Monitor_Publisher {
 public:
  bool add_publish_dir(const std::vector<PathItem>& items) override {
    // Kept whether or not the request is accepted, so requests also shows the refused ones.
    requests.push_back(items);
    return accepts;
  }
  std::vector<std::vector<PathItem>> requests;
  bool accepts = true;
};

class Test_Result_Channel : public Monitor_Result_Channel {
 public:
  bool notify_config_adv(std::unique_ptr<ConfigAdvCmd> request) override {
    // A refused request is not kept: it is destroyed with the parameter, and posted holds accepted
    // ones only.
    if (!accepts) return false;
    posted.push_back(std::move(request));
    return true;
  }
  // Owns the accepted requests, so they stay readable after the handler has let go of them.
  std::vector<std::unique_ptr<ConfigAdvCmd>> posted;
  bool accepts = true;
};

}  // namespace monitortest
