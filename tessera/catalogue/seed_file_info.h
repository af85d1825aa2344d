// SeedFileInfo: the in-memory record of one media file loaded for publication, and the writer
// of its persistent mirror, the seed index record (".idx" in the record folder), which the
// console reads. Record format: the header line, then one key=value line each:
//   CID, GCID (40 upper-case hex digits), total_p2p40_uploaded, total_p2p50_uploaded (size
//   texts such as "146K"), down_url, pub_first_time, pub_last_time ("YYYYMMDD hh:mm:ss", or
//   "0000" when unknown), vod_url, quma_url, vod_length (seconds), last_modify_time (seconds
//   since 1970 when written), mid, buf_adv, pause_adv, running_adv, text_adv, filesize.
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/seed_file_stat.h"
#include "tessera/core/copied_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class SeedFileInfo {
 public:
  KX_CLASS_LOGGER("SeedFileInfo")

  static constexpr std::uint32_t kMaxBlocks = 128;
  static constexpr std::uint32_t kFirstBlockSize = 262144;
  static constexpr std::uint64_t kWindowedFileSize = 209715200;  // 200 MiB and more
  static constexpr std::uint64_t kWindowUnit = 104857600;        // 100 MiB
  static constexpr const char* kIndexHeader = "## DO NOT MODIFY THIS FILE!!";

  // Publication state.
  static constexpr std::int32_t MID_BUILDING = 0;
  static constexpr std::int32_t MID_PUBLISHED = 1;
  static constexpr std::int32_t MID_UNPUBLISHED = -1;
  static constexpr std::int32_t MID_NOT_LOADED = -2;

  struct Block_Counter {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
  };
  // The per-block upload counters. Nothing in the publish service counts into them, so a record
  // keeps no room for them (a kilobyte each, in catalogues of 100,000 files) until one is
  // written; unwritten ones read as zero.
  class Block_Counters {
   public:
    Block_Counter& operator[](std::size_t block) { return counters_.made().at(block); }
    const Block_Counter& operator[](std::size_t block) const {
      static const Block_Counter none{};
      return counters_ && block < counters_->size() ? (*counters_)[block] : none;
    }
    // Zeroes the first `count`; the room goes once every counter is zero again.
    void reset(std::uint32_t count);
    bool stored() const { return static_cast<bool>(counters_); }

   private:
    Copied_Ptr<std::array<Block_Counter, kMaxBlocks>> counters_;
  };

  // The texts that nearly every record has alike: the "mid" text of the publish URL (nearly
  // always "666"), the play path and the four adverts (mostly empty). Records with the usual
  // ones share a single unchangeable copy; a change gives the record a copy of its own. Copies
  // of a record share its texts, whatever thread reads them.
  struct Texts {
    std::string url_mid;
    std::string vod_url;
    std::string buf_adv;
    std::string pause_adv;
    std::string running_adv;
    std::string text_adv;
  };

  // A slot that an assignment fills at once: empty texts, size 0, priority 100.
  SeedFileInfo();
  // Builds a record with its block geometry and, unless unmanaged, its upload window. Ids are
  // copied up to 20 bytes.
  SeedFileInfo(const std::string& url_mid, const std::string& path, std::uint64_t filesize,
               const std::uint8_t* cid, std::uint32_t cid_len, const std::uint8_t* gcid,
               std::uint32_t gcid_len, std::uint32_t unmanaged, std::uint8_t priority);

  // Same file, ids, path (exact) and publication state.
  bool operator==(const SeedFileInfo& other) const;

  // Writes the full seed index record (through a temporary file renamed over the old one).
  // An empty path writes nothing; a failure is logged, the record in memory keeps its values
  // and index_stale is set until a later write succeeds. False when the write failed.
  bool save_index() const;
  // The same, to the record's path when the caller has it already (SeedFileListLoader::record_paths).
  bool save_index(const std::string& record) const;
  // The same without a log line: 0, or the errno of the failed write.
  int write_index() const;
  // -1 → 1 and -1 ← 1, each rewriting the record; false ("mid invalid") for any other mid.
  bool do_publish();
  bool cancel_publish();
  // Stores the four adverts and rewrites the record; always true.
  bool update_adv_config(const std::string& buf, const std::string& pause,
                         const std::string& running, const std::string& text);
  void close_file();
  // Deletes the seed index record and the ".qcid" record; failures are ignored.
  void delete_sysfile_records() const;

  // Moves the upload window one length on, back to 0 past the end of the file.
  void advance_upload_window();
  // The bandwidth priority score, 1 to 27: size step × (priority level + 1) × age step of the
  // service window, against the service clock (or `now`, seconds since 1970).
  std::int32_t bandwidth_score() const;
  std::int32_t bandwidth_score(std::int64_t now) const;
  // An idle record (no connections, none opened in the last five minutes, nothing uploaded
  // since the last read) closes its file; a busy windowed one advances its window 300 seconds
  // after the last move.
  void check_idle();

  void reset_block_counters();
  // "[total/count - " then "second(index) " for up to 8 sampled blocks, then "]".
  std::string block_counters_text() const;

  bool is_published() const { return mid == MID_PUBLISHED; }
  bool is_not_to_be_loaded() const { return mid == MID_NOT_LOADED; }
  bool is_whole_file_upload() const { return window_length == 0; }
  std::int32_t get_online_peers() const { return online_peers; }
  // A count of 0 or more is stored with the time; a negative one changes nothing.
  void set_online_peers(std::int32_t count);
  void set_bandwidth_share_kb(std::uint32_t kb) { bandwidth_share_kb = kb; }
  void set_connection_share(std::uint32_t n) { connection_share = n; }

  // Block size and count of a file of this size: 256 KiB doubled until at most 128 blocks.
  static void block_geometry(std::uint64_t filesize, std::uint64_t& block_size, std::uint32_t& block_count);
  // Length of the upload window of a file that has one (200 MiB and more): a sixteenth of the
  // file plus one byte, or the file split into 100 MiB units when that would be smaller.
  static std::uint64_t upload_window_length(std::uint64_t filesize);

  // Appends one "key=value\n" line of a seed index record: line breaks in the value become
  // spaces and the line is cut to what readers take as one line (1023 bytes with its "\n").
  static void add_index_line(std::string& out, const std::string& key, std::string value);
  // The first lines of a media path's seed index record: the header, then the owner line that
  // keeps the record its path's alone (common/record_name.h).
  static std::string index_head(const std::string& path);
  // The name that stands for a media path in its play URL ('\\' becomes '/', ':' becomes '_').
  static std::string play_name(const std::string& path);
  // The file's play URL under the current host and upload port settings.
  std::string play_url() const;
  // The CID as 40 upper-case hexadecimal digits.
  std::string cid_hex() const;

  const std::string& url_mid() const { return texts().url_mid; }  // the "mid" text of the publish URL
  const std::string& vod_url() const { return texts().vod_url; }
  const std::string& buf_adv() const { return texts().buf_adv; }
  const std::string& pause_adv() const { return texts().pause_adv; }
  const std::string& running_adv() const { return texts().running_adv; }
  const std::string& text_adv() const { return texts().text_adv; }
  void set_url_mid(const std::string& text);
  void set_vod_url(const std::string& text);
  // The four adverts, kept in memory only (update_adv_config also rewrites the record).
  void set_adverts(const std::string& buf, const std::string& pause, const std::string& running,
                   const std::string& text);

  std::string path;
  std::uint64_t filesize = 0;
  std::array<std::uint8_t, 20> cid{};
  std::array<std::uint8_t, 20> gcid{};
  Block_Counters block_counters;
  // (The fields go by size, so that a catalogue of many records pays for no gaps.)
  std::uint64_t window_start = 0;
  std::uint64_t window_length = 0;  // 0: the whole file is one window
  std::uint64_t last_activity = 0;  // seconds since 1970
  std::uint64_t service_start_time = 0;
  std::uint64_t pub_first_time = 0;
  std::uint64_t pub_last_time = 0;
  std::uint64_t block_size = kFirstBlockSize;
  SeedFileStat stat;
  std::uint32_t block_counter_total = 0;
  std::uint32_t priority_level = 0;  // 0..2
  std::uint32_t bandwidth_share_kb = 0;
  std::uint32_t connection_share = 0;
  std::uint32_t block_count = 0;
  std::uint32_t vod_length = 0;
  std::int32_t mid = MID_BUILDING;
  std::uint32_t unmanaged = 0;
  int file_handle = -1;  // the publish service never keeps a file open here
  std::int32_t online_peers = -1;
  std::uint32_t online_peers_time = 0;
  std::uint8_t priority = 100;
  std::uint8_t valid = 1;
  // The seed index record on the disk lags behind this record (its last rewrite failed).
  mutable bool index_stale = false;
  // A record posted to the service thread whose seed index record the loader has just written
  // as it is: adding it to the catalogue as a new path need not write the record again.
  bool index_current = false;

 private:
  std::string index_text() const;
  // Writes the record to `record`, setting or clearing index_stale: 0, or the errno.
  int write_index_to(const std::string& record) const;
  // Takes texts changed by `change`: the shared usual ones when they are those.
  template <class Change>
  void change_texts(Change change);
  // A moved-from record reads as one without texts.
  const Texts& texts() const { return texts_ ? *texts_ : no_texts(); }
  static const Texts& no_texts();

  std::shared_ptr<const Texts> texts_;
};
