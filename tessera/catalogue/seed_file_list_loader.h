// SeedFileListLoader: loading and creating seed-file records. This header holds the helpers of
// the records themselves (record names, per-directory index records, size and time texts, the
// ".md5" check, moving a timed-out file with its records).
#pragma once

#include "platform/logging/log.h"

#include <cstdint>
#include <string>
#include <vector>

class SeedFileListLoader {
 public:
  KX_CLASS_LOGGER("SeedFileListLoader")

  // The record folder: `system.file.path`, "../sysfile/" by default.
  static std::string sysfile_folder();
  // The path of a record file: `folder` and the record name of `name` (record_file_path).
  static std::string make_sysfile_path(const std::string& name, const std::string& folder);

  // Writes the per-directory index record of a directory path ending in '/': the directory
  // without that '/', plus ".idx", in the record folder (`system.file.path`), holding the header
  // and "mid=". False for a path without the final '/' or a record that cannot be written.
  static bool write_dir_index(const std::string& dir, int mid);
  // True when the record at `record_path` reads and its mid is above 0.
  static bool read_dir_index(const std::string& record_path);
  // Writes the index record of each directory (mid 1 for one that exists, 0 otherwise).
  static bool write_dir_indexes(const std::vector<std::string>& dirs);

  // "100K" → 102400; units B, K, M, G in either case; a number without a unit as it stands.
  static std::uint64_t parse_size(const std::string& text);
  // "YYYYMMDD" (noon) or "YYYYMMDD hhmm" / "YYYYMMDD hh:mm..." (hour and minute from the digits
  // at 9-10 and 11-12) in local time; 0 for a short text or a zero year, month or day.
  static std::int64_t parse_time(const std::string& text);

  // True when the media file has records beside it, or its ".md5" side file holds its MD5.
  static bool check_md5(const std::string& path);

  // Moves a media file whose service window is over to the timeout folder
  // (`seedhost.timeout.file.dir`), with its two records and its own settings file.
  static bool move_to_timeout_dir(const std::string& path);
};
